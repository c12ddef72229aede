// The X11 back end on its own, against a private Xvfb: placement as outer
// rectangles (with and without a window manager), window properties, input from real
// XTest events, close requests, painting and screenshots, the stacking order as seen
// by the drag, the bell, and that no grab outlives a drag.
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "pm/backend/x11/x11_backend.h"
#include "pm/base/state.h"
#include "pm/base/trace.h"
#include "pm/pmwin.h"
#include "test_helpers.h"
#include "xserver.h"

namespace {

using pm::backend::Event;
using pm::backend::EventKind;
using pm::backend::NativeStyle;
using pm::backend::Rect;
using pm::backend::x11::X11Backend;
using pmtest::XServer;

// The trace test looks for 0x1001 in the output as text, so a new value for kLeft has to be
// changed there too.
constexpr HWND kLeft = 0x1001;
constexpr HWND kRight = 0x1002;

// With taskList false the window must carry the skip-taskbar state, which WindowProperties checks;
// the other tests keep the default.
NativeStyle frameStyle(bool taskList = true) {
  NativeStyle s;
  s.titleBar = s.sysMenu = s.sizeBorder = s.minButton = s.maxButton = true;
  s.taskList = taskList;
  return s;
}

// Each test gets a server and a back end of its own. The test acts as the user, or as another
// program, through server_, and looks at backend_ for the result. The two use separate X
// connections, so a request made on one is not ordered against the other unless the test flushes
// or syncs in between.
class X11BackendTest : public ::testing::Test {
 protected:
  void SetUp() override { startServer(false); }

  // The skip and assert macros return from this function only. After SetUp, gtest itself leaves
  // out the test body, but a test that calls this again must check IsSkipped() and
  // HasFatalFailure() before it touches backend_.
  void startServer(bool wm) {
    std::string why;
    server_ = std::make_unique<XServer>();
    if (!server_->start(1024, 768, &why)) GTEST_SKIP() << why;
    if (wm && !server_->startWindowManager(&why)) GTEST_SKIP() << why;
    // open() takes no argument and finds the server through DISPLAY, so the variable must be set
    // first.
    setenv("DISPLAY", server_->displayName().c_str(), 1);
    backend_ = X11Backend::open();
    ASSERT_TRUE(backend_);
  }

  // The back end goes first: Xlib ends the whole process when a connection it still uses loses its
  // server. Tests also call this in mid-body to change servers; a second call finds both pointers
  // null and does nothing.
  void TearDown() override {
    backend_.reset();
    server_.reset();
  }

  // Next event of one of the kinds, handling the others, within ms.
  bool next(Event& e, std::initializer_list<EventKind> kinds, int ms = 10000) {
    // Events of other kinds are taken from the queue and lost, so a test that needs two kinds must
    // ask for them in the order they arrive. On failure, e holds whatever was read last.
    return pmtest::waitFor(
        [&] {
          while (backend_->nextEvent(e, 20))
            for (EventKind k : kinds)
              if (e.kind == k) return true;
          return false;
        },
        ms);
  }

  // The title is how the test's connection finds the window, so it should be unique within a test.
  // The window is placed before it is shown, so that it is mapped with its rectangle already set.
  // A failed assertion leaves only this helper; the caller's topLevelsNamed(...).at(0) then throws
  // if there is still no such window.
  void showAt(HWND hwnd, const Rect& r, const std::string& title, bool taskList = true) {
    backend_->createTopLevel(hwnd, frameStyle(taskList));
    backend_->setTitle(hwnd, title);
    backend_->place(hwnd, r);
    backend_->show(hwnd, true);
    ASSERT_TRUE(pmtest::waitFor([&] { return !server_->topLevelsNamed(title).empty(); }, 20000));
  }

  void paintSolid(HWND hwnd, double r, double g, double b) {
    auto* cr = static_cast<cairo_t*>(backend_->beginPaint(hwnd));
    ASSERT_NE(cr, nullptr);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    // Larger than any window here, so the whole picture counts as painted without asking for the
    // window's size.
    const pm::backend::Rect all{0, 0, 100000, 100000};
    backend_->endPaint(hwnd, {&all, 1});
    // The pixels go on the back end's own connection: once it has had its answer,
    // the server has drawn them, whatever the test's connection asks next.
    XSync(backend_->display(), False);
    server_->sync();
  }

  // Members are destroyed in reverse order, so the back end would go before its server even
  // without TearDown.
  std::unique_ptr<XServer> server_;
  std::unique_ptr<X11Backend> backend_;
};

TEST_F(X11BackendTest, NoDisplayMeansNoBackend) {
  // The fixture's own back end is already connected and does not notice the change; the next SetUp
  // sets DISPLAY again.
  setenv("DISPLAY", ":9999", 1);
  EXPECT_EQ(X11Backend::open(), nullptr);
  unsetenv("DISPLAY");
  EXPECT_EQ(X11Backend::open(), nullptr);
}

TEST_F(X11BackendTest, ScreenSizeAndPlacementWithoutWindowManager) {
  EXPECT_EQ(backend_->screenSize().x, 1024);
  EXPECT_EQ(backend_->screenSize().y, 768);
  showAt(kLeft, {0, 0, 512, 384}, "left");
  showAt(kRight, {512, 0, 512, 384}, "right");
  auto l = server_->outerRect(server_->topLevelsNamed("left").at(0));
  auto r = server_->outerRect(server_->topLevelsNamed("right").at(0));
  EXPECT_EQ((std::array{l.x, l.y, l.cx, l.cy}), (std::array{0L, 0L, 512L, 384L}));
  EXPECT_EQ((std::array{r.x, r.y, r.cx, r.cy}), (std::array{512L, 0L, 512L, 384L}));
  // Without a window manager there is no frame, so the outer rectangle and the window's own are
  // the same.
  EXPECT_EQ(backend_->frameInsets(kLeft).top, 0);
}

TEST_F(X11BackendTest, PlacementIsTheOuterRectangleUnderAWindowManager) {
  TearDown();
  startServer(true);
  // startServer may have skipped or failed, and its macros did not leave this body; without this
  // check the next line could use a null backend_.
  if (IsSkipped() || HasFatalFailure()) return;
  showAt(kLeft, {0, 0, 512, 384}, "left");
  showAt(kRight, {512, 0, 512, 384}, "right");
  Window lw = server_->topLevelsNamed("left").at(0);
  Window rw = server_->topLevelsNamed("right").at(0);
  // The window manager reparents and settles asynchronously.
  pmtest::waitFor(
      [&] {
        Event e;
        // The events themselves do not matter. Reading them lets the back end handle what the
        // window manager did to its windows, and nothing else in the test does that.
        while (backend_->nextEvent(e, 10)) {
        }
        auto l = server_->outerRect(lw);
        auto r = server_->outerRect(rw);
        return l.x == 0 && l.y == 0 && l.cx == 512 && l.cy == 384 && r.x == 512 && r.y == 0;
      },
      20000);
  // The result of the wait is not checked; the rectangles are read afresh, so that after a timeout
  // the expectations below print the actual numbers.
  auto l = server_->outerRect(lw);
  auto r = server_->outerRect(rw);
  auto c = server_->clientRect(lw);
  EXPECT_EQ((std::array{l.x, l.y, l.cx, l.cy}), (std::array{0L, 0L, 512L, 384L}));
  EXPECT_EQ((std::array{r.x, r.y, r.cx, r.cy}), (std::array{512L, 0L, 512L, 384L}));
  EXPECT_LT(c.cy, 384) << "the window manager's title bar lies inside the outer rectangle";
  auto in = backend_->frameInsets(kLeft);
  EXPECT_GT(in.top, 0);
  // The frame is taken out of the height asked for: with insets of 20 above and 4 below, the
  // client area would be 360 high.
  EXPECT_EQ(c.cy, 384 - in.top - in.bottom);
}

// A window manager that tells the frame only when it maps the window, and moves the
// window into the frame before it sets the frame's extents: the window configured
// while its frame was unknown is placed again, so that the outer rectangle is the
// one asked for. The test is that manager: it redirects the root's children.
TEST_F(X11BackendTest, AFrameFirstSeenAfterMappingKeepsTheOuterRectangle) {
  Display* d = server_->dpy();
  // From here on, other clients' requests to map or configure children of the root do not take
  // effect but arrive on this connection as events, until manage() carries them out. The server
  // lets only one client at a time select this mask, so the test needs the server without a window
  // manager.
  XSelectInput(d, DefaultRootWindow(d), SubstructureRedirectMask);
  server_->sync();
  const long left = 4, right = 4, top = 20, bottom = 4;
  bool managed = false;
  Window client = 0;
  // Answers the requests waiting now and returns without blocking. Before the window is mapped, a
  // configure request is granted as it stands; afterwards the position is taken as the frame's
  // corner and the client is put inside it. For the final placement, the frame's top is at X row
  // 768 - 384 = 384, so the client starts at 384 + 20 = 404 and, being 360 high, ends at 764,
  // which is 4 above the screen's lower edge.
  auto manage = [&] {
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == ConfigureRequest) {
        const XConfigureRequestEvent& c = ev.xconfigurerequest;
        XWindowChanges wc{};
        wc.x = c.x + static_cast<int>(managed ? left : 0);
        wc.y = c.y + static_cast<int>(managed ? top : 0);
        wc.width = c.width;
        wc.height = c.height;
        // The mask passes on only the fields that were asked for, and of those only position and
        // size; the zeros in the rest of wc are never applied. Requests from the redirecting
        // client itself are not redirected again, so this one takes effect.
        XConfigureWindow(d, c.window, c.value_mask & (CWX | CWY | CWWidth | CWHeight), &wc);
      } else if (ev.type == MapRequest) {
        client = ev.xmaprequest.window;
        XWindowAttributes wa;
        XGetWindowAttributes(d, client, &wa);
        XMoveWindow(d, client, wa.x + static_cast<int>(left), wa.y + static_cast<int>(top));
        // Xlib takes 32-bit property items as C longs, whatever the size of a long, so this must
        // not become an array of int. The order left, right, top, bottom is the property's own.
        long extents[] = {left, right, top, bottom};
        XChangeProperty(d, client, XInternAtom(d, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(extents), 4);
        XMapWindow(d, client);
        managed = true;
      }
    }
    server_->sync();
  };
  // The steps of showAt without its wait: the window cannot be mapped until manage() has answered,
  // and that runs on this same thread.
  backend_->createTopLevel(kLeft, frameStyle());
  backend_->setTitle(kLeft, "left");
  backend_->place(kLeft, {0, 0, 512, 384});
  backend_->show(kLeft, true);
  backend_->flush();
  server_->sync();
  manage();
  auto framed = [&] {
    if (!client) return false;
    auto c = server_->clientRect(client);
    // clientRect counts from the lower left, so the y of the client is the frame's bottom extent,
    // not its top: 4, 4, 504 by 360.
    return c.x == left && c.y == bottom && c.cx == 512 - left - right && c.cy == 384 - top - bottom;
  };
  EXPECT_TRUE(pmtest::waitFor(
      [&] {
        Event e;
        while (backend_->nextEvent(e, 10)) {
        }
        manage();
        return framed();
      },
      10000));
  auto c = server_->clientRect(client);
  EXPECT_EQ((std::array{c.x, c.y, c.cx, c.cy}),
            (std::array{left, bottom, 512 - left - right, 384 - top - bottom}));
  // Ends the redirection, so that later requests take effect without manage().
  XSelectInput(d, DefaultRootWindow(d), NoEventMask);
}

// Minimizing and maximizing go through the window manager; placing a minimized
// window again restores it.
TEST_F(X11BackendTest, MinimizeAndMaximizeThroughTheWindowManager) {
  TearDown();
  startServer(true);
  if (IsSkipped() || HasFatalFailure()) return;
  showAt(kLeft, {0, 0, 512, 384}, "left");
  Window w = server_->topLevelsNamed("left").at(0);
  auto pump = [&] {
    Event e;
    while (backend_->nextEvent(e, 10)) {
    }
  };
  // The window manager writes this property. -1 stands for not there yet and differs from each
  // real state, withdrawn (0) included.
  auto wmState = [&] {
    auto st = server_->property(w, "WM_STATE");
    return st.empty() ? -1L : static_cast<long>(st[0]);
  };
  auto netState = [&](const char* atom) {
    auto st = server_->property(w, "_NET_WM_STATE");
    return std::find(st.begin(), st.end(), server_->atom(atom)) != st.end();
  };
  // The comma runs pump() at each poll and then yields the comparison. Waiting for the normal
  // state first makes sure that the window manager has taken the window on before it is asked to
  // minimize it.
  ASSERT_TRUE(pmtest::waitFor([&] { return pump(), wmState() == NormalState; }, 10000));
  backend_->minimize(kLeft);
  EXPECT_TRUE(pmtest::waitFor([&] { return pump(), wmState() == IconicState; }, 10000));
  // The rectangle is the one the window already has, so the restoring must come from the call
  // itself and not from a change of size or place.
  backend_->place(kLeft, {0, 0, 512, 384});
  EXPECT_TRUE(pmtest::waitFor([&] { return pump(), wmState() == NormalState; }, 10000));
  backend_->maximize(kLeft, true);
  EXPECT_TRUE(
      pmtest::waitFor([&] { return pump(), netState("_NET_WM_STATE_MAXIMIZED_VERT"); }, 10000));
  backend_->maximize(kLeft, false);
  EXPECT_TRUE(
      pmtest::waitFor([&] { return pump(), !netState("_NET_WM_STATE_MAXIMIZED_VERT"); }, 10000));
}

TEST_F(X11BackendTest, WindowProperties) {
  showAt(kLeft, {100, 100, 400, 200}, "Tabelle \xC3\xBC", false);
  Window w = server_->topLevelsNamed("Tabelle \xC3\xBC").at(0);
  EXPECT_EQ(server_->title(w), "Tabelle \xC3\xBC");
  XClassHint ch{};
  ASSERT_TRUE(XGetClassHint(server_->dpy(), w, &ch));
  EXPECT_STRNE(ch.res_name, "");
  XFree(ch.res_name);
  XFree(ch.res_class);
  Atom state = XInternAtom(server_->dpy(), "_NET_WM_STATE", False);
  Atom skip = XInternAtom(server_->dpy(), "_NET_WM_STATE_SKIP_TASKBAR", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(server_->dpy(), w, state, 0, 8, False, XA_ATOM, &type, &format, &n,
                               &after, &data),
            Success);
  // Exactly one state: taskList was false, and nothing else may be set on a plain window. Items of
  // format 32 come back as longs, which is why the data can be read as Atom.
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(reinterpret_cast<Atom*>(data)[0], skip);
  XFree(data);
  Atom protocols = XInternAtom(server_->dpy(), "WM_PROTOCOLS", False);
  Atom* list = nullptr;
  int count = 0;
  ASSERT_TRUE(XGetWMProtocols(server_->dpy(), w, &list, &count));
  // A window manager sends its close message only to windows that list this protocol; others it
  // may simply disconnect.
  bool hasDelete = false;
  for (int i = 0; i < count; ++i)
    hasDelete |= list[i] == XInternAtom(server_->dpy(), "WM_DELETE_WINDOW", False);
  XFree(list);
  EXPECT_TRUE(hasDelete) << protocols;
}

// Moved or resized from outside (as a window manager does), the window reports its
// new outer rectangle in platform coordinates and asks to be painted at its new size.
TEST_F(X11BackendTest, MovedFromOutsideReportsTheNewRectangle) {
  showAt(kLeft, {0, 0, 300, 200}, "left");
  Event e;
  // Clears out the events from showing the window, so that the Configured event below can only
  // come from the move.
  while (backend_->nextEvent(e, 50)) {
  }
  XMoveResizeWindow(server_->dpy(), server_->topLevelsNamed("left").at(0), 100, 168, 400, 300);
  server_->sync();
  ASSERT_TRUE(next(e, {EventKind::Configured}));
  EXPECT_EQ(e.window, kLeft);
  // The request was in X coordinates, with y the top edge: 168 + 300 = 468 is the lower edge, and
  // 768 - 468 = 300 is its height above the bottom of the screen.
  EXPECT_EQ((std::array{e.rect.x, e.rect.y, e.rect.cx, e.rect.cy}),
            (std::array{100L, 768L - 168 - 300, 400L, 300L}));
  // next() throws away other kinds, so this also requires that the Exposed event comes after the
  // Configured one.
  ASSERT_TRUE(next(e, {EventKind::Exposed}));
  auto* cr = static_cast<cairo_t*>(backend_->beginPaint(kLeft));
  ASSERT_NE(cr, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(cairo_get_target(cr)), 400);
  const pm::backend::Rect all{0, 0, 400, 300};
  backend_->endPaint(kLeft, {&all, 1});
}

TEST_F(X11BackendTest, CloseRequestFromTheWindowManagerMessage) {
  showAt(kLeft, {0, 0, 300, 200}, "left");
  server_->requestClose(server_->topLevelsNamed("left").at(0));
  Event e;
  ASSERT_TRUE(next(e, {EventKind::CloseRequest}));
  EXPECT_EQ(e.window, kLeft);
}

// The x11 channel writes a line for each X event: what it became, or that it was
// dropped. A session carries the channel choice; the back end needs nothing else of it.
TEST_F(X11BackendTest, TheTraceNamesEachXEventAndWhatBecameOfIt) {
  // The back end has been open since SetUp, so the channel choice must take effect on a back end
  // that is already running.
  pm::base::openSession().traceChannels = pm::trace::kX11;
  testing::internal::CaptureStderr();
  showAt(kLeft, {0, 0, 300, 200}, "left");
  server_->requestClose(server_->topLevelsNamed("left").at(0));
  Event e;
  // Kept in a variable and asserted later: an assertion here could leave the test with stderr
  // still captured and the session still open for the tests that follow.
  bool closed = next(e, {EventKind::CloseRequest});
  std::string err = testing::internal::GetCapturedStderr();
  pm::base::closeSession();
  ASSERT_TRUE(closed);
  EXPECT_NE(err.find("[x11] pm: MapNotify window 0x"), std::string::npos) << err;
  EXPECT_NE(err.find(": dropped\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[x11] pm: ClientMessage window 0x"), std::string::npos) << err;
  EXPECT_NE(err.find(": CloseRequest 0x1001 time "), std::string::npos) << err;
}

TEST_F(X11BackendTest, PointerInputInScreenCoordinatesFromTheLowerLeft) {
  showAt(kLeft, {0, 0, 512, 384}, "left");
  // moveTo counts y from the bottom, as the back end does, so the numbers below need no
  // conversion. The last motion ends at x = 50 + 19 = 69.
  server_->moveTo(10, 10);
  // Several motions in a row arrive as one, at the last place.
  for (int i = 0; i < 20; ++i) server_->moveTo(50 + i, 60);
  Event e;
  ASSERT_TRUE(pmtest::waitFor(
      [&] { return next(e, {EventKind::Motion}, 50) && e.pt.x == 69 && e.pt.y == 60; }, 10000));
  // Once the last place has been reported, no motion may be left in the queue; unmerged ones would
  // show up here.
  EXPECT_FALSE(backend_->nextEvent(e, 50) && e.kind == EventKind::Motion)
      << "motions should be merged";

  // X counts the middle button as 2 and the right one as 3; the platform has them the other way
  // round, so only button 1 keeps its number.
  struct Case {
    int xButton;
    int platformButton;
  } cases[] = {{1, 1}, {3, 2}, {2, 3}};
  for (const Case& c : cases) {
    server_->button(c.xButton, true);
    ASSERT_TRUE(next(e, {EventKind::ButtonDown}));
    EXPECT_EQ(e.button, c.platformButton);
    EXPECT_EQ(e.pt.x, 69);
    EXPECT_EQ(e.pt.y, 60);
    EXPECT_EQ(e.window, kLeft);
    server_->button(c.xButton, false);
    ASSERT_TRUE(next(e, {EventKind::ButtonUp}));
    EXPECT_EQ(e.button, c.platformButton);
  }

  // X reports wheel steps as presses of buttons 4 and 5. Up must give +1 and down -1; the releases
  // are sent too, so that no button stays held.
  server_->button(4, true);
  server_->button(4, false);
  ASSERT_TRUE(next(e, {EventKind::Wheel}));
  EXPECT_EQ(e.steps, 1);
  server_->button(5, true);
  server_->button(5, false);
  ASSERT_TRUE(next(e, {EventKind::Wheel}));
  EXPECT_EQ(e.steps, -1);
  EXPECT_EQ(backend_->pointer().x, 69);
  EXPECT_EQ(backend_->pointer().y, 60);
}

// The time of a click is when the user made it, not when a busy program got round
// to reading it: two clicks 600 ms apart stay 600 ms apart.
TEST_F(X11BackendTest, ButtonTimesAreWhenTheUserPressed) {
  showAt(kLeft, {0, 0, 512, 384}, "left");
  // Nothing reads the back end's events until both clicks are made. Times taken on reading would
  // be almost equal; the server's own times keep the gap.
  server_->click(100, 100);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  server_->click(100, 100);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Event first, second;
  ASSERT_TRUE(next(first, {EventKind::ButtonDown}));
  ASSERT_TRUE(next(second, {EventKind::ButtonDown}));
  // The range leaves room for a late wake-up from the sleep and for the time the click itself
  // takes.
  EXPECT_GE(second.timeMs - first.timeMs, 550u);
  EXPECT_LE(second.timeMs - first.timeMs, 800u);
}

TEST_F(X11BackendTest, KeysBecomeVirtualKeysWithModifiers) {
  showAt(kLeft, {0, 0, 512, 384}, "left");
  server_->click(100, 100);  // no window manager: the pointer's window has the focus
  // There is no window manager to hand out the focus, so the test sets it, and key events go to
  // this window wherever the pointer is.
  XSetInputFocus(server_->dpy(), server_->topLevelsNamed("left").at(0), RevertToPointerRoot,
                 CurrentTime);
  server_->sync();
  // A plain character has vk 0 and only ch; space has both. Return and the keypad's Enter must
  // stay apart, as VK_NEWLINE and VK_ENTER.
  struct Case {
    unsigned long keysym;
    unsigned vk;
    unsigned ch;
  } cases[] = {
      {XK_F3, VK_F3, 0},
      {XK_Return, VK_NEWLINE, 0},
      {XK_KP_Enter, VK_ENTER, 0},
      {XK_Escape, VK_ESC, 0},
      {XK_space, VK_SPACE, ' '},
      {XK_Up, VK_UP, 0},
      {XK_Down, VK_DOWN, 0},
      {XK_Left, VK_LEFT, 0},
      {XK_Right, VK_RIGHT, 0},
      {XK_Tab, VK_TAB, 0},
      {XK_a, 0, 'a'},
  };
  Event e;
  for (const Case& c : cases) {
    server_->tap(c.keysym);
    ASSERT_TRUE(next(e, {EventKind::KeyDown})) << std::hex << c.keysym;
    EXPECT_EQ(e.vk, c.vk) << std::hex << c.keysym;
    EXPECT_EQ(e.ch, c.ch) << std::hex << c.keysym;
    ASSERT_TRUE(next(e, {EventKind::KeyUp}));
  }
  server_->key(XK_Control_L, true);
  server_->key(XK_Shift_L, true);
  server_->tap(XK_Down);
  server_->key(XK_Shift_L, false);
  server_->key(XK_Control_L, false);
  // Control and Shift may produce key events of their own, so the wait passes over everything up
  // to the Down key. The modifiers are then compared as a whole: a further bit set would fail.
  ASSERT_TRUE(
      pmtest::waitFor([&] { return next(e, {EventKind::KeyDown}, 50) && e.vk == VK_DOWN; }, 10000));
  EXPECT_EQ(e.mods, unsigned{pm::backend::kCtrl | pm::backend::kShift});
}

TEST_F(X11BackendTest, ActivationByTheUserIsReportedButOurOwnIsNot) {
  showAt(kLeft, {0, 0, 512, 384}, "left");
  showAt(kRight, {512, 0, 512, 384}, "right");
  backend_->activate(kRight);
  Event e;
  // Proving that nothing comes takes the full 300 ms. It also empties the queue, so that the event
  // awaited below belongs to the focus change made from the test's connection.
  EXPECT_FALSE(next(e, {EventKind::Activated}, 300));
  XSetInputFocus(server_->dpy(), server_->topLevelsNamed("left").at(0), RevertToPointerRoot,
                 CurrentTime);
  server_->sync();
  ASSERT_TRUE(next(e, {EventKind::Activated}));
  EXPECT_EQ(e.window, kLeft);
}

TEST_F(X11BackendTest, PaintedPixelsReachTheScreenAndTheScreenshot) {
  showAt(kLeft, {0, 0, 512, 384}, "left");
  showAt(kRight, {512, 0, 512, 384}, "right");
  paintSolid(kLeft, 1, 0, 0);
  paintSolid(kRight, 0, 0, 1);
  EXPECT_EQ(server_->pixel(10, 10), 0xFF0000u);
  EXPECT_EQ(server_->pixel(600, 300), 0x0000FFu);

  std::string path = testing::TempDir() + "/x11_shot_" + std::to_string(getpid()) + ".png";
  ASSERT_TRUE(backend_->screenshot(path));
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(png), 1024);
  EXPECT_EQ(cairo_image_surface_get_height(png), 768);
  // Rows are found by the stride in bytes, which may be more than four times the width. The mask
  // drops the top byte, which is not part of the colour.
  auto at = [&](int x, int yFromTop) {
    auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(png) +
                                            yFromTop * cairo_image_surface_get_stride(png));
    return row[x] & 0xFFFFFFu;
  };
  // The picture counts rows from the top, pixel() from the bottom: row 767 is the lowest line, and
  // row 500 is y = 267, inside the 384 high window.
  EXPECT_EQ(at(10, 767), 0xFF0000u);
  EXPECT_EQ(at(600, 500), 0x0000FFu);
  cairo_surface_destroy(png);
  unlink(path.c_str());

  // An expose is served from the back buffer: covering and uncovering the window
  // brings the pixels back without a repaint.
  Event e;
  // Exposed events left over from showing and painting would otherwise be taken for a repaint
  // request caused by the cover.
  while (backend_->nextEvent(e, 50)) {
  }
  Display* d = server_->dpy();
  // In X coordinates the left window takes rows 384 to 767, so the cover lies over its upper left
  // corner.
  Window cover = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 384, 200, 200, 0, 0, 0xFFFFFF);
  XSetWindowAttributes a{};
  a.override_redirect = True;
  XChangeWindowAttributes(d, cover, CWOverrideRedirect, &a);
  XMapRaised(d, cover);
  server_->sync();
  XDestroyWindow(d, cover);
  server_->sync();
  EXPECT_FALSE(next(e, {EventKind::Exposed}, 300));
  EXPECT_EQ(server_->pixel(10, 10), 0xFF0000u);
}

TEST_F(X11BackendTest, WindowUnderThePointerFollowsTheXStackingOrder) {
  showAt(kLeft, {0, 0, 512, 384}, "left");
  showAt(kRight, {512, 0, 512, 384}, "right");
  // Three answers must be told apart: one of our windows, 0 where there is no window, and
  // HWND_DESKTOP where another program's window is on top.
  EXPECT_EQ(backend_->topLevelAt({100, 100}), kLeft);
  EXPECT_EQ(backend_->topLevelAt({700, 100}), kRight);
  EXPECT_EQ(backend_->topLevelAt({100, 700}), 0u) << "nothing there: the core decides";
  // Another program's window above ours hides ours.
  Display* d = server_->dpy();
  // X rows 500 to 699 are y = 68 to 267 from the bottom, so the point (700, 100) is covered, while
  // (900, 100) is to the right of the window and still belongs to kRight.
  Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 600, 500, 200, 200, 0, 0, 0);
  XMapRaised(d, other);
  server_->sync();
  EXPECT_EQ(backend_->topLevelAt({700, 100}), HWND_DESKTOP);
  EXPECT_EQ(backend_->topLevelAt({900, 100}), kRight);
  XDestroyWindow(d, other);
  server_->sync();
}

TEST_F(X11BackendTest, NoGrabOutlivesTheDrag) {
  showAt(kLeft, {0, 0, 512, 384}, "left");
  Display* d = server_->dpy();
  Window root = DefaultRootWindow(d);
  // Tries a grab from the test's connection, which the server refuses while another client holds
  // the pointer. A grab that succeeds is given back at once, and the sync makes sure the server
  // has done so before the back end grabs again.
  auto othersCanGrab = [&] {
    int rc = XGrabPointer(d, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                          CurrentTime);
    if (rc == GrabSuccess) XUngrabPointer(d, CurrentTime);
    server_->sync();
    return rc == GrabSuccess;
  };
  backend_->grabPointer(kLeft);
  // The grab may still sit in the back end's output buffer; without the flush, the attempt on the
  // other connection could reach the server first.
  backend_->flush();
  EXPECT_FALSE(othersCanGrab());
  // No flush follows here or after destroyTopLevel: the release has to reach the server without
  // help from the caller.
  backend_->ungrabPointer();
  EXPECT_TRUE(othersCanGrab());
  // Destroying the window ends its grab; so does closing the back end.
  backend_->grabPointer(kLeft);
  backend_->destroyTopLevel(kLeft);
  EXPECT_TRUE(othersCanGrab());
  showAt(kRight, {0, 0, 512, 384}, "right");
  backend_->grabPointer(kRight);
  // The server drops a client's grabs when its connection closes. TearDown then finds backend_
  // already null.
  backend_.reset();
  EXPECT_TRUE(othersCanGrab());
}

TEST_F(X11BackendTest, BeepRestoresTheBellSettings) {
  // The bell settings belong to the server and are shared by its clients, so they are read from
  // the test's connection, as another program would see them.
  XKeyboardState before, after;
  XGetKeyboardControl(server_->dpy(), &before);
  backend_->beep(1000, 100);
  backend_->bell();
  XGetKeyboardControl(server_->dpy(), &after);
  EXPECT_EQ(after.bell_pitch, before.bell_pitch);
  EXPECT_EQ(after.bell_duration, before.bell_duration);
  EXPECT_EQ(after.bell_percent, before.bell_percent);
}

// The clipboard served to other programs: a text longer than one request to the
// server is cut at a character's start, and requestors that never read what they
// asked for (a thousand requests into a thousand properties) keep the back end
// neither waiting nor growing; a later requestor still gets the text.
TEST_F(X11BackendTest, TheClipboardIsCutWholeAndServedToRequestorsThatNeverRead) {
  // The single first byte puts every two-byte character at an odd offset, so a cut at an even
  // number of bytes falls inside a character and has to move back. The text ends up 1 + 2 * 150000
  // = 300001 bytes long.
  std::string text = "a";
  while (text.size() < 300000) text += "\xC3\xBC";  // ü
  backend_->setClipboard(text);
  Display* d = XOpenDisplay(server_->displayName().c_str());
  ASSERT_TRUE(d);
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  for (int i = 0; i < 1000; ++i)
    XConvertSelection(d, clipboard, utf8, XInternAtom(d, ("P" + std::to_string(i)).c_str(), False),
                      w, CurrentTime);
  XFlush(d);
  Event e;
  // Also runs the back end, which serves requests only while its events are read. Answers for
  // other properties are taken and dropped, so a property can be waited for only until its answer
  // has been seen.
  auto answered = [&](Atom property) {
    XEvent xe;
    while (XCheckTypedWindowEvent(d, w, SelectionNotify, &xe))
      if (xe.xselection.property == property) return true;
    backend_->nextEvent(e, 20);
    return false;
  };
  const Atom last = XInternAtom(d, "P999", False);
  ASSERT_TRUE(pmtest::waitFor([&] { return answered(last); }, 20000)) << "no answer to the last";
  // Measured after the first round, so that memory taken once does not count, only growth during
  // the second.
  const long rss = pmtest::statusKb(getpid(), "VmRSS");
  for (int i = 0; i < 1000; ++i)
    XConvertSelection(d, clipboard, utf8, XInternAtom(d, ("P" + std::to_string(i)).c_str(), False),
                      w, CurrentTime);
  XFlush(d);
  ASSERT_TRUE(pmtest::waitFor([&] { return answered(last); }, 20000));
  // At over 200000 bytes for each answer, a round comes to some 200 MB; keeping even a tenth of it
  // would go past the 16 MB allowed.
  EXPECT_LT(pmtest::statusKb(getpid(), "VmRSS") - rss, 16 * 1024);

  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  // The length is in units of four bytes, so this reads up to 4 MB, more than the whole text.
  ASSERT_EQ(
      XGetWindowProperty(d, w, last, 0, 1 << 20, False, utf8, &type, &format, &n, &after, &data),
      Success);
  ASSERT_TRUE(data);
  const std::string got(reinterpret_cast<char*>(data), n);
  XFree(data);
  // The request size is also in four-byte units. With a limit of 65535 units, at most 262140 of
  // the 300001 bytes fit, and the text has to be cut.
  EXPECT_LE(got.size(), static_cast<size_t>(XMaxRequestSize(d)) * 4);
  EXPECT_GT(got.size(), 200000u);
  EXPECT_EQ(text.compare(0, got.size(), got), 0);
  // The second byte of the character; a text ending in \xC3 would have lost its other half.
  EXPECT_EQ(got.back(), '\xBC') << "cut inside a character";
  XCloseDisplay(d);
}

}  // namespace
