// Xvfb, openbox and XTest for the tests of real windows.
#include "xserver.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>
#ifdef PM_TEST_XFIXES
#include <X11/extensions/Xfixes.h>
#endif
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

// Runs a headless X server and its helper programs as child processes, then drives and inspects
// them through one Xlib connection. start() has to succeed first: it sets the display name given
// to later children, the connection, and the screen height used to convert coordinates. Callers
// count y upwards from the lower left while X counts rows down from the top, so points and
// rectangles are flipped here. Other clients react in their own time, so their effects are awaited
// by polling a condition until it holds or a limit passes.
extern char** environ;

namespace pmtest {
namespace {

// Returns the child's pid, or 0 when it could not be launched. An inherited DISPLAY is always
// dropped; an empty `display` leaves the child without one, as for Xvfb itself. A negative keepFd
// means that no extra descriptor is passed on.
pid_t spawn(const std::vector<std::string>& argv, const std::string& display, int keepFd) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
  if (!display.empty()) env.push_back("DISPLAY=" + display);
  // The pointers are taken only once env is complete, because growing the vector could move its
  // strings.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  posix_spawn_file_actions_adddup2(&fa, devnull, 1);
  posix_spawn_file_actions_adddup2(&fa, devnull, 2);
  if (keepFd >= 0) posix_spawn_file_actions_adddup2(&fa, keepFd, keepFd);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, so only 0 means success.
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(devnull);
  return rc == 0 ? pid : 0;
}

// Ends and reaps a child: SIGTERM, about a second of grace (100 polls of 10 ms), then SIGKILL. The
// pid is set to 0, so calling it again, as the destructor does after an explicit stop, does
// nothing.
void stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    // With WNOHANG the result is 0 while the child still runs and its pid once it has been reaped.
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = 0;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = 0;
}

// Xlib's default handler ends the process on a protocol error. Windows being inspected can vanish
// between two requests, so errors are dropped here and callers go by the return values instead.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// The condition is tested before the clock, so it runs at least once even with ms = 0, and once
// more after the last sleep. `ctx` is the caller's own predicate object, used only during the
// call.
bool waitForImpl(bool (*pred)(void*), void* ctx, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (pred(ctx)) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

XServer::~XServer() {
  // Clients go before the server, and the connection is closed while the server still runs: Xlib
  // ends the whole process when it finds its connection broken.
  stopWindowManager();
  stop(settings_);
  if (!settingsFile_.empty()) std::remove(settingsFile_.c_str());
  if (dpy_) XCloseDisplay(dpy_);
  stop(xvfb_);
}

bool XServer::start(int cx, int cy, std::string* why, const std::vector<std::string>& extra) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *why = "pipe failed";
    return false;
  }
  // Depth 24 gives the 0xRRGGBB pixels that pixel() and savePng() mask out.
  std::string geometry = std::to_string(cx) + "x" + std::to_string(cy) + "x24";
  // The write end must survive exec: spawn dups it onto itself, which clears CLOEXEC.
  std::vector<std::string> argv{"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                "-screen",   "0",          geometry,
                                "-nolisten", "tcp",        "-noreset",
                                "-ac"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  xvfb_ = spawn(argv, "", fds[1]);
  ::close(fds[1]);
  if (!xvfb_) {
    ::close(fds[0]);
    *why = "Xvfb could not be started (is the xvfb package installed?)";
    return false;
  }
  std::string number;
  pollfd pfd{fds[0], POLLIN, 0};
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The number may arrive in pieces, and only the newline marks it as complete: "1" followed by
  // "02\n" is display 102, not 1.
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    if (poll(&pfd, 1, 100) > 0) {
      char buf[16];
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      // The parent has closed its own write end, so end of file arrives when Xvfb exits early, and
      // the wait need not last the full 20 seconds.
      if (n <= 0) break;
      number.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    *why = "Xvfb did not report its display";
    stop(xvfb_);
    return false;
  }
  name_ = ":" + number.substr(0, number.find('\n'));
  dpy_ = XOpenDisplay(name_.c_str());
  if (!dpy_) {
    *why = "cannot connect to " + name_;
    stop(xvfb_);
    return false;
  }
  // The handler belongs to the process, not to this connection, so it also covers other displays
  // the test opens.
  XSetErrorHandler(ignoreErrors);
  int ev, err, maj, min;
  if (!XTestQueryExtension(dpy_, &ev, &err, &maj, &min)) {
    *why = "no XTest extension";
    return false;
  }
  cx_ = cx;
  cy_ = cy;
  return true;
}

bool XServer::startWindowManager(std::string* why) {
  wm_ = spawn({"openbox", "--sm-disable"}, name_, -1);
  if (!wm_) {
    *why = "openbox could not be started";
    return false;
  }
  Atom check = XInternAtom(dpy_, "_NET_SUPPORTING_WM_CHECK", False);
  Window root = DefaultRootWindow(dpy_);
  bool ok = waitFor(
      [&] {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        bool found = XGetWindowProperty(dpy_, root, check, 0, 1, False, XA_WINDOW, &type, &format,
                                        &n, &after, &data) == Success &&
                     data && n == 1;
        if (data) XFree(data);
        return found;
      },
      10000);
  if (!ok) {
    *why = "openbox did not take the screen";
    return false;
  }
  // It claims the screen before it has read its configuration and theme, and drops
  // what was sent to it meanwhile; it answers a request for a new window's frame
  // extents only from its event loop, once it is ready to manage windows. The
  // request is repeated until the answer comes.
  Window probe = XCreateSimpleWindow(dpy_, root, 0, 0, 10, 10, 0, 0, 0);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = probe;
  ev.xclient.message_type = XInternAtom(dpy_, "_NET_REQUEST_FRAME_EXTENTS", False);
  ev.xclient.format = 32;
  int polls = 0;
  ok = waitFor(
      [&] {
        // Sent on the first pass and every tenth after it, roughly each 100 ms, while the answer
        // is looked for on every pass.
        if (polls++ % 10 == 0) {
          // The event goes to the root with the substructure masks because that is where a window
          // manager listens; the probe it asks about is named in the event and is never mapped.
          XSendEvent(dpy_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
          sync();
        }
        return property(probe, "_NET_FRAME_EXTENTS").size() == 4;
      },
      20000);
  XDestroyWindow(dpy_, probe);
  sync();
  if (!ok) *why = "openbox did not start managing windows";
  return ok;
}

void XServer::stopWindowManager() { stop(wm_); }

// Finds the manager as the owner of the settings selection and returns the raw property bytes,
// which are compared but never parsed. Empty when there is no owner or no property.
std::vector<unsigned char> XServer::publishedSettings() const {
  std::vector<unsigned char> out;
  Window owner = XGetSelectionOwner(dpy_, XInternAtom(dpy_, "_XSETTINGS_S0", False));
  if (!owner) return out;
  Atom prop = XInternAtom(dpy_, "_XSETTINGS_SETTINGS", False);
  Atom type;
  int format;
  unsigned long n = 0, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy_, owner, prop, 0, 1 << 16, False, prop, &type, &format, &n, &after,
                         &data) == Success &&
      data)
    out.assign(data, data + n);
  if (data) XFree(data);
  return out;
}

bool XServer::startSettingsManager(const std::string& config, std::string* why) {
  // Process id and display number keep the name apart from other runs: pid 1234 on ":99" gives
  // "/tmp/pm_xsettingsd_123499.conf".
  settingsFile_ = "/tmp/pm_xsettingsd_" + std::to_string(getpid()) + name_.substr(1) + ".conf";
  {
    std::FILE* f = std::fopen(settingsFile_.c_str(), "w");
    if (!f) {
      *why = "cannot write " + settingsFile_;
      return false;
    }
    std::fputs(config.c_str(), f);
    // Closing flushes the buffered text, so it is in the file before xsettingsd starts to read it.
    std::fclose(f);
  }
  settings_ = spawn({"xsettingsd", "-c", settingsFile_}, name_, -1);
  if (!settings_) {
    *why = "xsettingsd could not be started (is the xsettingsd package installed?)";
    return false;
  }
  if (!waitFor([&] { return !publishedSettings().empty(); }, 10000)) {
    *why = "xsettingsd did not publish its settings";
    return false;
  }
  return true;
}

// Needs a running manager, since kill() with pid 0 signals the caller's own process group. If the
// published bytes stay identical, the wait runs its 10 seconds and the result is false.
bool XServer::changeSettings(const std::string& config) {
  std::vector<unsigned char> before = publishedSettings();
  std::FILE* f = std::fopen(settingsFile_.c_str(), "w");
  if (!f) return false;
  std::fputs(config.c_str(), f);
  std::fclose(f);
  ::kill(settings_, SIGHUP);
  return waitFor([&] { return publishedSettings() != before; }, 10000);
}

bool XServer::stopSettingsManager() {
  stop(settings_);
  Atom selection = XInternAtom(dpy_, "_XSETTINGS_S0", False);
  // The process is already reaped, but the server gives up the selection only when it handles the
  // closed connection, hence the wait.
  return waitFor([&] { return XGetSelectionOwner(dpy_, selection) == None; }, 10000);
}

void XServer::setResources(const std::string& text) {
  Window root = DefaultRootWindow(dpy_);
  if (text.empty())
    XDeleteProperty(dpy_, root, XA_RESOURCE_MANAGER);
  else
    XChangeProperty(dpy_, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
  // The round trip makes sure that a program started right after this call finds the new value.
  XSync(dpy_, False);
}

// Clears dpy_ and xvfb_ so that the destructor skips both; it still stops the window and settings
// managers.
void XServer::kill() {
  if (dpy_) XCloseDisplay(dpy_);
  dpy_ = nullptr;
  if (xvfb_ > 0) {
    ::kill(xvfb_, SIGKILL);
    waitpid(xvfb_, nullptr, 0);
    xvfb_ = 0;
  }
}

// Waits until the server has processed everything sent so far; False keeps queued events.
void XServer::sync() { XSync(dpy_, False); }

void XServer::moveTo(int x, int y) {
  // On a screen 600 high, y = 0 becomes row 599 and y = 599 becomes row 0.
  XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), x, cy_ - 1 - y, CurrentTime);
  sync();
}

void XServer::button(int xButton, bool down) {
  XTestFakeButtonEvent(dpy_, static_cast<unsigned>(xButton), down, CurrentTime);
  sync();
}

void XServer::click(int x, int y, int xButton) {
  // A button event happens wherever the pointer is, so the move has to come first.
  moveTo(x, y);
  button(xButton, true);
  button(xButton, false);
}

// Presses the physical key that carries the keysym, without modifiers: for a capital letter the
// caller must hold Shift with a key() call of its own.
void XServer::key(unsigned long keysym, bool down) {
  KeyCode code = XKeysymToKeycode(dpy_, keysym);
  XTestFakeKeyEvent(dpy_, code, down, CurrentTime);
  sync();
}

void XServer::tap(unsigned long keysym) {
  key(keysym, true);
  key(keysym, false);
}

std::string XServer::title(Window w) const {
  Atom utf8 = XInternAtom(dpy_, "UTF8_STRING", False);
  Atom name = XInternAtom(dpy_, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::string result;
  if (XGetWindowProperty(dpy_, w, name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) ==
          Success &&
      data)
    result.assign(reinterpret_cast<char*>(data), n);
  if (data) XFree(data);
  return result;
}

// Searches the whole tree, since a window manager puts client windows inside frames of its own.
// The children of a match are not searched.
std::vector<Window> XServer::topLevelsNamed(const std::string& wanted) const {
  std::vector<Window> found;
  std::vector<Window> todo{DefaultRootWindow(dpy_)};
  while (!todo.empty()) {
    Window w = todo.back();
    todo.pop_back();
    Window r, p, *children = nullptr;
    unsigned n = 0;
    // A window can be destroyed after it was listed; it is then passed over.
    if (!XQueryTree(dpy_, w, &r, &p, &children, &n)) continue;
    for (unsigned i = 0; i < n; ++i) {
      if (title(children[i]) == wanted) {
        XWindowAttributes wa;
        // Viewable means that the window and all its ancestors are mapped, so hidden matches are
        // left out.
        if (XGetWindowAttributes(dpy_, children[i], &wa) && wa.map_state == IsViewable)
          found.push_back(children[i]);
      } else {
        todo.push_back(children[i]);
      }
    }
    if (children) XFree(children);
  }
  return found;
}

// Position is translated to the root because the attributes give it relative to the parent, which
// may be a frame. With a screen 600 high, a client 200 high whose top is at row 100 gets y = 300.
// All zeros if the window is gone.
XServer::Rect XServer::clientRect(Window w) const {
  XWindowAttributes wa;
  if (!XGetWindowAttributes(dpy_, w, &wa)) return {};
  int rx = 0, ry = 0;
  Window child;
  XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &rx, &ry, &child);
  return {rx, cy_ - (ry + wa.height), wa.width, wa.height};
}

XServer::Rect XServer::outerRect(Window w) const {
  Rect r = clientRect(w);
  Atom extents = XInternAtom(dpy_, "_NET_FRAME_EXTENTS", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy_, w, extents, 0, 4, False, XA_CARDINAL, &type, &format, &n, &after,
                         &data) == Success &&
      data && n == 4) {
    // The order is left, right, top, bottom. As y points up, the bottom border lowers y and the
    // top one only adds height: {100, 300, 400, 200} with extents 1, 1, 20, 5 becomes {99, 295,
    // 402, 225}.
    const long* e = reinterpret_cast<const long*>(data);
    r.x -= e[0];
    r.cx += e[0] + e[1];
    r.y -= e[3];
    r.cy += e[2] + e[3];
  }
  if (data) XFree(data);
  return r;
}

std::vector<unsigned long> XServer::property(Window w, const char* name) const {
  Atom type;
  int format;
  unsigned long n = 0, after;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, name, False), 0, 1 << 20, False,
                         AnyPropertyType, &type, &format, &n, &after, &data) == Success &&
      data && format == 32) {
    // Xlib hands out format 32 items as longs, which take 8 bytes each on 64-bit systems, so they
    // must not be read as 32-bit integers.
    const long* v = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < n; ++i) out.push_back(static_cast<unsigned long>(v[i]));
  }
  if (data) XFree(data);
  return out;
}

unsigned long XServer::atom(const char* name) const { return XInternAtom(dpy_, name, False); }

// Copies the bytes whatever the property's type, without converting an encoding; zero bytes inside
// are kept.
std::string XServer::text(Window w, const char* name) const {
  Atom type;
  int format;
  unsigned long n = 0, after;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, name, False), 0, 1 << 16, False,
                         AnyPropertyType, &type, &format, &n, &after, &data) == Success &&
      data && format == 8)
    out.assign(reinterpret_cast<const char*>(data), n);
  if (data) XFree(data);
  return out;
}

// Only asks: the client may refuse or take its time, so the window can still exist on return.
void XServer::requestClose(Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy_, w, False, NoEventMask, &ev);
  sync();
}

unsigned long XServer::pixel(int x, int y) const {
  XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), x, cy_ - 1 - y, 1, 1, AllPlanes, ZPixmap);
  // Real pixels are masked to 24 bits, so this value cannot be mistaken for one, not even white
  // (0xFFFFFF).
  if (!img) return 0xFFFFFFFF;
  unsigned long p = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  return p & 0xFFFFFF;
}

// Useful for comparing two calls to see whether the pointer shape changed. Built without
// PM_TEST_XFIXES it always returns 0, so equal values then prove nothing.
unsigned long XServer::cursorSerial() const {
#ifdef PM_TEST_XFIXES
  XFixesCursorImage* img = XFixesGetCursorImage(dpy_);
  if (!img) return 0;
  unsigned long serial = img->cursor_serial;
  XFree(img);
  return serial;
#else
  return 0;
#endif
}

bool XServer::savePng(const std::string& path, bool lowerHalf) const {
  // With an odd height the middle row is left out: 601 rows give top = 301 and h = 300.
  int top = lowerHalf ? cy_ - cy_ / 2 : 0;
  int h = cy_ - top;
  XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), 0, top, static_cast<unsigned>(cx_),
                          static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!img) return false;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cx_, h);
  for (int y = 0; y < h; ++y) {
    // Rows are located by cairo's stride, which may be larger than the width times 4.
    auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                            y * cairo_image_surface_get_stride(s));
    for (int x = 0; x < cx_; ++x) row[x] = static_cast<uint32_t>(XGetPixel(img, x, y) & 0xFFFFFF);
  }
  // Cairo must be told that its pixels were written directly before it reads the surface again.
  cairo_surface_mark_dirty(s);
  bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  XDestroyImage(img);
  return ok;
}

}  // namespace pmtest
