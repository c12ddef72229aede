// The connection to the X server: opening it, the atoms the back end speaks, whether
// a window manager runs, the server's clock against the monotonic one, the table of
// native windows, and the connection's loss.
//
// A broken connection (the server ended or was killed) reaches Xlib's I/O error
// handler inside whichever Xlib call met it. Xlib's default prints and calls exit(),
// which would run the process's exit handlers from inside that call, with the X
// library and everything built on it half-way through a request. Here the handler
// returns instead, and so does the per-display exit handler (XSetIOErrorExitHandler,
// libX11 1.7 and later), which only marks the back end lost: the Xlib call returns
// with a failure, the back end starts no Xlib call again, and the core ends the
// session in its own order when nextEvent reports the loss. No longjmp out of Xlib:
// it would skip the unwinding of the back end's and the core's frames.
#include <X11/Xatom.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "pm/backend/x11/x11_backend.h"
#include "pm/backend/x11/x11_property.h"
#include "pm/backend/x11/x11_trace.h"
#include "pm/draw/text_layouts.h"
#include "pm/draw/theme.h"

namespace pm::backend::x11 {
namespace {

// Errors of requests that race with the window manager (focus on a window it has not
// mapped yet, a window it destroyed) are expected and harmless; none ends the process.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Returning lets Xlib go on to the display's exit handler (onConnectionLost).
int ignoreIOError(Display*) { return 0; }

// What lost connections leave behind: Xlib's display and the cairo surfaces drawn on
// it. Freeing either would talk to the server; they stay, reachable, until the end
// of the process, which frees them all at once.
struct Abandoned {
  std::vector<Display*> displays;
  std::vector<cairo_surface_t*> surfaces;
};
Abandoned& abandoned() {
  static auto& a = *new Abandoned();
  return a;
}

}  // namespace

std::unique_ptr<X11Backend> X11Backend::open() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  // The fonts are read while the display is opened and the windows are made.
  draw::text::startFonts();
  Display* dpy = XOpenDisplay(name);
  if (!dpy) return nullptr;
  return std::unique_ptr<X11Backend>(new X11Backend(dpy));
}

X11Backend::X11Backend(Display* dpy) : dpy_(dpy) {
  previousErrorHandler_ = XSetErrorHandler(ignoreErrors);
  previousIOErrorHandler_ = XSetIOErrorHandler(ignoreIOError);
  XSetIOErrorExitHandler(dpy_, onConnectionLost, this);
  screen_ = DefaultScreen(dpy_);
  root_ = RootWindow(dpy_, screen_);
  struct Named {
    Atom* atom;
    const char* name;
  } names[] = {
      {&atoms_.wmProtocols, "WM_PROTOCOLS"},
      {&atoms_.wmDeleteWindow, "WM_DELETE_WINDOW"},
      {&atoms_.wmState, "WM_STATE"},
      {&atoms_.netWmPing, "_NET_WM_PING"},
      {&atoms_.netWmName, "_NET_WM_NAME"},
      {&atoms_.netWmIcon, "_NET_WM_ICON"},
      {&atoms_.utf8String, "UTF8_STRING"},
      {&atoms_.netWmState, "_NET_WM_STATE"},
      {&atoms_.netWmStateSkipTaskbar, "_NET_WM_STATE_SKIP_TASKBAR"},
      {&atoms_.netWmStateMaxVert, "_NET_WM_STATE_MAXIMIZED_VERT"},
      {&atoms_.netWmStateMaxHorz, "_NET_WM_STATE_MAXIMIZED_HORZ"},
      {&atoms_.netWmStateHidden, "_NET_WM_STATE_HIDDEN"},
      {&atoms_.netFrameExtents, "_NET_FRAME_EXTENTS"},
      {&atoms_.netRequestFrameExtents, "_NET_REQUEST_FRAME_EXTENTS"},
      {&atoms_.netActiveWindow, "_NET_ACTIVE_WINDOW"},
      {&atoms_.netWmWindowType, "_NET_WM_WINDOW_TYPE"},
      {&atoms_.netWmWindowTypeNormal, "_NET_WM_WINDOW_TYPE_NORMAL"},
      {&atoms_.netWmWindowTypeDialog, "_NET_WM_WINDOW_TYPE_DIALOG"},
      {&atoms_.netWmWindowTypeDnd, "_NET_WM_WINDOW_TYPE_DND"},
      {&atoms_.netWmPid, "_NET_WM_PID"},
      {&atoms_.netSupportingWmCheck, "_NET_SUPPORTING_WM_CHECK"},
      {&atoms_.motifWmHints, "_MOTIF_WM_HINTS"},
      {&atoms_.pmWindow, "_PM_WINDOW"},
      {&atoms_.pmDragEndpoint, "_PM_DRAG_ENDPOINT"},
      {&atoms_.netWmUserTime, "_NET_WM_USER_TIME"},
      {&atoms_.netWmStateModal, "_NET_WM_STATE_MODAL"},
      {&atoms_.wmWindowRole, "WM_WINDOW_ROLE"},
      {&atoms_.xdndAware, "XdndAware"},
      {&atoms_.xdndProxy, "XdndProxy"},
      {&atoms_.xdndEnter, "XdndEnter"},
      {&atoms_.xdndPosition, "XdndPosition"},
      {&atoms_.xdndStatus, "XdndStatus"},
      {&atoms_.xdndLeave, "XdndLeave"},
      {&atoms_.xdndDrop, "XdndDrop"},
      {&atoms_.xdndFinished, "XdndFinished"},
      {&atoms_.xdndSelection, "XdndSelection"},
      {&atoms_.xdndTypeList, "XdndTypeList"},
      {&atoms_.xdndActionCopy, "XdndActionCopy"},
      {&atoms_.xdndDirectSave0, "XdndDirectSave0"},
      {&atoms_.textPlain, "text/plain"},
      {&atoms_.atomPair, "ATOM_PAIR"},
      {&atoms_.multiple, "MULTIPLE"},
      {&atoms_.textUriList, "text/uri-list"},
      {&atoms_.pmXdndData, "PM_XDND_DATA"},
      {&atoms_.incr, "INCR"},
      {&atoms_.textPlainUtf8, "text/plain;charset=utf-8"},
      {&atoms_.octetStream, "application/octet-stream"},
      {&atoms_.xdndActionList, "XdndActionList"},
      {&atoms_.xdndActionDescription, "XdndActionDescription"},
      {&atoms_.xsettingsSettings, "_XSETTINGS_SETTINGS"},
      {&atoms_.manager, "MANAGER"},
      {&atoms_.clipboard, "CLIPBOARD"},
      {&atoms_.targets, "TARGETS"},
      {&atoms_.text, "TEXT"},
      {&atoms_.pmClock, "_PM_CLOCK"},
      {&atoms_.netSupported, "_NET_SUPPORTED"},
  };
  // All in one round trip.
  const std::string selection = "_XSETTINGS_S" + std::to_string(screen_);
  constexpr size_t kNamed = sizeof names / sizeof names[0];
  char* asked[kNamed + 1];
  Atom answers[kNamed + 1] = {};
  for (size_t i = 0; i < kNamed; ++i) asked[i] = const_cast<char*>(names[i].name);
  asked[kNamed] = const_cast<char*>(selection.c_str());
  XInternAtoms(dpy_, asked, static_cast<int>(kNamed + 1), False, answers);
  for (size_t i = 0; i < kNamed; ++i) *names[i].atom = answers[i];
  atoms_.xsettingsSelection = answers[kNamed];
  // Property changes for the window manager's and the resources' properties;
  // structure events for the MANAGER messages of a new settings manager.
  XSelectInput(dpy_, root_, PropertyChangeMask | StructureNotifyMask);
  registerHandlers();
  startSettings();
  wmRunning_ = detectWindowManager();
  syncClock();
  const draw::Color c = draw::theme::kWindow;
  auto byte = [](double v) { return static_cast<unsigned long>(v * 255 + 0.5); };
  watchdog_ = Watchdog::start(DisplayString(dpy_), byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b));
}

// Xlib frees only the events it has discarded when the display closes: one that
// arrives while XCloseDisplay runs its extensions' close hooks (a window manager's
// answer to our windows going away, a root property it changes) stays in the queue
// and is lost with it. So nothing is selected any more before the last round trip,
// which discards what came before.
X11Backend::~X11Backend() {
  if (watchdog_) watchdog_->stop(lost_);
  if (lost_) {
    endAllTransfers();  // only our descriptors: nothing talks to the server
    for (auto& [hwnd, w] : windows_) releaseBuffers(*w);
    abandoned().displays.push_back(dpy_);
    XSetErrorHandler(previousErrorHandler_);
    XSetIOErrorHandler(previousIOErrorHandler_);
    return;
  }
  ungrabPointer();
  directSaveEnd();
  xdndEnd();
  endAllTransfers();
  XSelectInput(dpy_, root_, NoEventMask);
  while (!windows_.empty()) destroyTopLevel(windows_.begin()->first);
  startup_.finish(dpy_);
  if (selectionWindow_) XDestroyWindow(dpy_, selectionWindow_);
  if (noDropCursor_) XFreeCursor(dpy_, noDropCursor_);
  if (arrowCursor_) XFreeCursor(dpy_, arrowCursor_);
  XSync(dpy_, True);
  XCloseDisplay(dpy_);
  XSetErrorHandler(previousErrorHandler_);
  XSetIOErrorHandler(previousIOErrorHandler_);
}

void X11Backend::onConnectionLost(Display*, void* self) {
  auto* b = static_cast<X11Backend*>(self);
  b->lost_ = true;
  b->wake();
}

void X11Backend::releaseBuffers(NativeWindow& w) {
  if (watchdog_) watchdog_->forget(w.win);
  if (w.paint) cairo_destroy(w.paint);
  if (w.back) cairo_surface_destroy(w.back);
  releaseShared(w);
  if (w.front) {
    if (lost_)
      abandoned().surfaces.push_back(w.front);
    else
      cairo_surface_destroy(w.front);
  }
  w.paint = nullptr;
  w.back = w.front = nullptr;
}

// The server's clock against the monotonic one: a property change on the root window is
// answered with an event that carries the server's time.
void X11Backend::syncClock() {
  XChangeProperty(dpy_, root_, atoms_.pmClock, XA_CARDINAL, 32, PropModeAppend, nullptr, 0);
  XSync(dpy_, False);
  XEvent ev;
  while (XCheckTypedWindowEvent(dpy_, root_, PropertyNotify, &ev)) {
    traceXEvent(ev, nullptr);  // read for its time only
    if (ev.xproperty.atom == atoms_.pmClock) eventTime(ev.xproperty.time);
  }
}

bool X11Backend::detectWindowManager() {
  bool found = false;
  auto check = readProperty(dpy_, root_, atoms_.netSupportingWmCheck,
                            {.type = XA_WINDOW, .format = 32, .maxItems = 1, .cut = true});
  if (check && check->count() == 1) {
    Window win = check->items32()[0];
    XWindowAttributes wa;
    found = win != 0 && XGetWindowAttributes(dpy_, win, &wa) != 0;
  }
  // Whether it tells a window's frame before mapping it (_NET_REQUEST_FRAME_EXTENTS).
  wmTellsExtents_ = false;
  if (!found) return false;
  auto supported = readProperty(dpy_, root_, atoms_.netSupported,
                                {.type = XA_ATOM, .format = 32, .maxItems = 4096, .cut = true});
  if (supported)
    for (unsigned long a : supported->items32())
      wmTellsExtents_ |= a == atoms_.netRequestFrameExtents;
  return found;
}

Point X11Backend::screenSize() const {
  return {DisplayWidth(dpy_, screen_), DisplayHeight(dpy_, screen_)};
}

NativeWindow* X11Backend::find(HWND hwnd) const {
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? nullptr : it->second.get();
}

NativeWindow* X11Backend::findX(Window win) const {
  auto it = byX_.find(win);
  return it == byX_.end() ? nullptr : it->second;
}

Window X11Backend::xWindow(HWND hwnd) const {
  NativeWindow* w = find(hwnd);
  return w ? w->win : 0;
}

}  // namespace pm::backend::x11
