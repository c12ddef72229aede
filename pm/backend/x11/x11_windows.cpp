// The X windows that mirror the platform's top-level windows: their properties for
// the desktop, placement through the window manager as outer rectangles, showing,
// raising, activation, and the window under a point in X's stacking order.
#include <X11/Xatom.h>
#include <cairo-xlib.h>
#include <poll.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "pm/backend/x11/x11_backend.h"
#include "pm/backend/x11/x11_property.h"
#include "pm/backend/x11/x11_trace.h"
#include "pm/draw/controls.h"
#include "pm/pmwin.h"

namespace pm::backend::x11 {
namespace {

const char* programName() {
  return program_invocation_short_name ? program_invocation_short_name : "pm";
}

// WM_CLIENT_MACHINE: the host the program runs on, as the window manager shows it
// for a window of a remote program and as _NET_WM_PID needs it to mean anything.
void setClientMachine(Display* dpy, ::Window win) {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || !*host) return;
  XTextProperty tp{reinterpret_cast<unsigned char*>(host), XA_STRING, 8, std::strlen(host)};
  XSetWMClientMachine(dpy, win, &tp);
}

}  // namespace

void X11Backend::createTopLevel(HWND hwnd, const NativeStyle& style) {
  if (lost_ || find(hwnd)) return;
  auto w = std::make_unique<NativeWindow>();
  w->hwnd = hwnd;
  w->style = style;
  XSetWindowAttributes attrs{};
  attrs.background_pixmap = None;  // no flash of background before the first paint
  attrs.bit_gravity = NorthWestGravity;
  attrs.event_mask = ExposureMask | StructureNotifyMask | FocusChangeMask | PropertyChangeMask |
                     ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                     KeyReleaseMask;
  w->win = XCreateWindow(dpy_, root_, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                         CWBackPixmap | CWBitGravity | CWEventMask, &attrs);

  Atom protocols[] = {atoms_.wmDeleteWindow, atoms_.netWmPing};
  XSetWMProtocols(dpy_, w->win, protocols, 2);
  setXdndAware(w->win);
  std::string resName = programName();
  std::string resClass = resName;
  if (!resClass.empty()) resClass[0] = static_cast<char>(std::toupper(resClass[0]));
  XClassHint ch{resName.data(), resClass.data()};
  XSetClassHint(dpy_, w->win, &ch);
  long pid = getpid();
  XChangeProperty(dpy_, w->win, atoms_.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  long handle = static_cast<long>(hwnd);
  XChangeProperty(dpy_, w->win, atoms_.pmWindow, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&handle), 1);
  if (!dragEndpoint_.empty()) nameDragEndpoint(w->win);
  Atom type = style.dialog ? atoms_.netWmWindowTypeDialog : atoms_.netWmWindowTypeNormal;
  XChangeProperty(dpy_, w->win, atoms_.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);
  XWMHints hints{};
  hints.flags = InputHint | StateHint;
  hints.input = True;
  hints.initial_state = NormalState;
  XSetWMHints(dpy_, w->win, &hints);

  // Which of the window manager's decorations and functions the frame has.
  struct {
    unsigned long flags, functions, decorations;
    long inputMode;
    unsigned long status;
  } motif{3, 1 /* all */, 1 /* all */, 0, 0};
  if (!style.sizeBorder || !style.maxButton || !style.minButton || !style.titleBar) {
    motif.functions = 0x4 /* move */ | 0x20 /* close */;
    if (style.sizeBorder) motif.functions |= 0x2;
    if (style.minButton) motif.functions |= 0x8;
    if (style.maxButton) motif.functions |= 0x10;
    motif.decorations = 0x2 /* border */;
    if (style.sizeBorder) motif.decorations |= 0x4;
    if (style.titleBar) motif.decorations |= 0x8;
    if (style.sysMenu) motif.decorations |= 0x10;
    if (style.minButton) motif.decorations |= 0x20;
    if (style.maxButton) motif.decorations |= 0x40;
  }
  XChangeProperty(dpy_, w->win, atoms_.motifWmHints, atoms_.motifWmHints, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&motif), 5);
  std::vector<Atom> state;
  if (!style.taskList) state.push_back(atoms_.netWmStateSkipTaskbar);
  if (style.dialog) state.push_back(atoms_.netWmStateModal);
  if (!state.empty())
    XChangeProperty(dpy_, w->win, atoms_.netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(state.data()), static_cast<int>(state.size()));
  if (const NativeWindow* owner = find(style.transientFor))
    XSetTransientForHint(dpy_, w->win, owner->win);
  XChangeProperty(dpy_, w->win, atoms_.wmWindowRole, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(style.role.data()),
                  static_cast<int>(style.role.size()));
  setClientMachine(dpy_, w->win);
  startup_.created(dpy_, w->win);
  setIcon(*w);
  w->style.icons.clear();  // the pixels were lent for this call only
  w->front = cairo_xlib_surface_create(dpy_, w->win, DefaultVisual(dpy_, screen_), 1, 1);
  NativeWindow& created = *w;
  byX_[w->win] = w.get();
  windows_[hwnd] = std::move(w);
  // Known from the start, the frame's extents are there when the core first lays
  // out the window's client.
  waitForExtents(created);
}

void X11Backend::destroyTopLevel(HWND hwnd) {
  NativeWindow* w = find(hwnd);
  if (!w) return;
  if (grabbed_ == hwnd) ungrabPointer();
  if (pendingActivate_ == hwnd) pendingActivate_ = 0;
  releaseBuffers(*w);
  if (!lost_) {
    startup_.destroyed(dpy_, w->win);
    XDestroyWindow(dpy_, w->win);
    XFlush(dpy_);
  }
  byX_.erase(w->win);
  windows_.erase(hwnd);
}

void X11Backend::setTitle(HWND hwnd, const std::string& title) {
  NativeWindow* w = find(hwnd);
  if (!w || lost_) return;
  XChangeProperty(dpy_, w->win, atoms_.netWmName, atoms_.utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  XStoreName(dpy_, w->win, title.c_str());
  w->titleCx = draw::titleBarWidth(title);
  if (w->style.sizeBorder) setHints(*w);
  XFlush(dpy_);
}

void X11Backend::setIcon(NativeWindow& w) {
  // Every size the icon comes in; the window manager picks.
  std::vector<long> data;
  for (const Image& px : w.style.icons) {
    // Format 32 property data is an array of long on the client side, whatever its size.
    data.push_back(px.cx);
    data.push_back(px.cy);
    for (long i = 0; i < px.cx * px.cy; ++i)
      data.push_back(static_cast<long>(px.argb[i] & 0xFFFFFFFFu));
  }
  if (data.empty()) return;
  XChangeProperty(dpy_, w.win, atoms_.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
}

void X11Backend::setHints(NativeWindow& w) {
  XSizeHints* sh = XAllocSizeHints();
  sh->flags = USPosition | USSize | PPosition | PSize | PWinGravity;
  sh->x = static_cast<int>(w.outer.x);
  sh->y = static_cast<int>(screenSize().y - (w.outer.y + w.outer.cy));
  sh->width = static_cast<int>(w.cx);
  sh->height = static_cast<int>(w.cy);
  sh->win_gravity = NorthWestGravity;
  if (!w.style.sizeBorder) {
    sh->flags |= PMinSize | PMaxSize;
    sh->min_width = sh->max_width = sh->width;
    sh->min_height = sh->max_height = sh->height;
  } else if (w.style.minCx > 0 || w.style.minCy > 0) {
    // Never more than the screen, where the window would not fit at all.
    Point screen = screenSize();
    sh->flags |= PMinSize;
    sh->min_width = static_cast<int>(std::min(std::max(w.style.minCx, w.titleCx), screen.x / 2));
    sh->min_height = static_cast<int>(std::min(w.style.minCy, screen.y / 2));
  }
  XSetWMNormalHints(dpy_, w.win, sh);
  XFree(sh);
}

void X11Backend::readExtents(NativeWindow& w) {
  auto p = readProperty(dpy_, w.win, atoms_.netFrameExtents,
                        {.type = XA_CARDINAL, .format = 32, .maxItems = 4, .cut = true});
  if (!p || p->count() != 4) return;
  auto v = p->items32();
  w.extents = {static_cast<long>(v[0]), static_cast<long>(v[1]), static_cast<long>(v[2]),
               static_cast<long>(v[3])};
  w.extentsKnown = true;
}

bool X11Backend::followExtents(NativeWindow& w) {
  Insets before = w.extents;
  readExtents(w);
  const Insets& now = w.extents;
  if (now.left == before.left && now.right == before.right && now.top == before.top &&
      now.bottom == before.bottom)
    return false;
  applyGeometry(w);
  return true;
}

// Asks the window manager for the frame it will put around the window before the
// window is mapped, so that the first placement already has the right size.
void X11Backend::waitForExtents(NativeWindow& w) {
  if (!wmRunning_ || !wmTellsExtents_ || w.extentsKnown) return;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w.win;
  ev.xclient.message_type = atoms_.netRequestFrameExtents;
  ev.xclient.format = 32;
  XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(dpy_);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (!lost_ && std::chrono::steady_clock::now() < deadline) {
    XEvent pe;
    while (XCheckTypedWindowEvent(dpy_, w.win, PropertyNotify, &pe)) {
      traceXEvent(pe, nullptr);  // read for the frame extents only
      if (pe.xproperty.atom == atoms_.netFrameExtents) {
        readExtents(w);
        if (w.extentsKnown) return;
      }
    }
    pollfd pfd{ConnectionNumber(dpy_), POLLIN, 0};
    poll(&pfd, 1, 10);
  }
  if (!lost_) readExtents(w);
}

void X11Backend::place(HWND hwnd, const Rect& outer) {
  NativeWindow* w = find(hwnd);
  if (!w) return;
  w->outer = outer;
  if (lost_) return;
  applyGeometry(*w);
  if (w->iconic && w->visible) {
    XMapRaised(dpy_, w->win);  // a minimized window placed again is restored
    w->iconic = false;
    XFlush(dpy_);
  }
}

void X11Backend::applyGeometry(NativeWindow& w) {
  const Insets& e = w.extents;
  w.cx = std::max(1L, w.outer.cx - e.left - e.right);
  w.cy = std::max(1L, w.outer.cy - e.top - e.bottom);
  long top = screenSize().y - (w.outer.y + w.outer.cy);
  // North-west gravity: the window manager puts its frame's corner where we ask;
  // without one the window itself goes there.
  XMoveResizeWindow(dpy_, w.win, static_cast<int>(w.outer.x), static_cast<int>(top),
                    static_cast<unsigned>(w.cx), static_cast<unsigned>(w.cy));
  setHints(w);
  resizeBuffers(w);
  XFlush(dpy_);
}

void X11Backend::show(HWND hwnd, bool visible) {
  NativeWindow* w = find(hwnd);
  if (!w || w->visible == visible || lost_) return;
  w->visible = visible;
  if (visible) {
    waitForExtents(*w);
    applyGeometry(*w);
    // Activation is the core's to decide (activate): no focus merely for appearing.
    long never = 0;
    XChangeProperty(dpy_, w->win, atoms_.netWmUserTime, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&never), 1);
    XMapRaised(dpy_, w->win);
    startup_.shown(dpy_, w->win);
  } else {
    XWithdrawWindow(dpy_, w->win, screen_);
  }
  XFlush(dpy_);
}

void X11Backend::raise(HWND hwnd) {
  if (NativeWindow* w = find(hwnd); w && !lost_) {
    XRaiseWindow(dpy_, w->win);
    XFlush(dpy_);
  }
}

// The window manager only activates windows it manages: a window shown a moment
// ago is activated once the manager has mapped it (MapNotify). Until then the
// request waits, and a later request for another window replaces it.
void X11Backend::activate(HWND hwnd) {
  NativeWindow* w = find(hwnd);
  if (!w || !w->visible || lost_) return;
  pendingActivate_ = 0;
  if (wmRunning_ && !w->mapped) {
    pendingActivate_ = hwnd;
    // Minimized through the window manager: mapping it again asks for it back
    // (iconic to normal), and the activation follows once it is mapped.
    if (w->everMapped || w->iconic) {
      XMapRaised(dpy_, w->win);
      XFlush(dpy_);
    }
    return;
  }
  focusSerial_ = NextRequest(dpy_);
  focusRequested_ = w->win;
  if (wmRunning_) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w->win;
    ev.xclient.message_type = atoms_.netActiveWindow;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;  // as a pager does: the user asked for it
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  } else {
    if (w->iconic) XMapRaised(dpy_, w->win);
    w->iconic = false;
    XRaiseWindow(dpy_, w->win);
    XSetInputFocus(dpy_, w->win, RevertToPointerRoot, CurrentTime);
  }
  XFlush(dpy_);
}

void X11Backend::sendNetWmState(NativeWindow& w, bool add, Atom a1, Atom a2) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w.win;
  ev.xclient.message_type = atoms_.netWmState;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = add ? 1 : 0;
  ev.xclient.data.l[1] = static_cast<long>(a1);
  ev.xclient.data.l[2] = static_cast<long>(a2);
  ev.xclient.data.l[3] = 1;
  XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(dpy_);
}

void X11Backend::minimize(HWND hwnd) {
  if (NativeWindow* w = find(hwnd); w && !lost_) {
    w->iconic = true;
    XIconifyWindow(dpy_, w->win, screen_);
    XFlush(dpy_);
  }
}

void X11Backend::maximize(HWND hwnd, bool on) {
  NativeWindow* w = find(hwnd);
  if (w && wmRunning_ && !lost_)
    sendNetWmState(*w, on, atoms_.netWmStateMaxVert, atoms_.netWmStateMaxHorz);
}

Insets X11Backend::frameInsets(HWND hwnd) const {
  NativeWindow* w = find(hwnd);
  return w ? w->extents : Insets{};
}

Window X11Backend::topAncestor(Window win) const {
  Window current = win;
  for (;;) {
    Window rootRet = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, current, &rootRet, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    if (parent == rootRet || parent == 0) return current;
    current = parent;
  }
}

bool X11Backend::isDragIcon(Window win) const {
  // The first type is the one that counts.
  auto p = readProperty(dpy_, win, atoms_.netWmWindowType,
                        {.type = XA_ATOM, .format = 32, .maxItems = 1, .cut = true});
  return p && p->count() == 1 && p->items32()[0] == atoms_.netWmWindowTypeDnd;
}

Window X11Backend::rootChildAt(Point pt) const {
  if (lost_) return 0;
  long xy = screenSize().y - 1 - pt.y;
  Window rootRet = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy_, root_, &rootRet, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = n; i-- > 0;) {
    Window c = children[i];
    if (c == dragWindow_) continue;
    XWindowAttributes wa;
    if (!XGetWindowAttributes(dpy_, c, &wa) || wa.map_state != IsViewable ||
        wa.c_class == InputOnly)
      continue;
    long w = wa.width + 2 * wa.border_width, h = wa.height + 2 * wa.border_width;
    if (pt.x < wa.x || pt.x >= wa.x + w || xy < wa.y || xy >= wa.y + h) continue;
    if (wa.override_redirect && isDragIcon(c)) continue;  // another program's drag view
    found = c;
    break;
  }
  if (children) XFree(children);
  return found;
}

HWND X11Backend::topLevelAt(Point pt) const {
  Window c = rootChildAt(pt);
  if (!c) return 0;  // nothing there in X: the core decides
  for (const auto& [hwnd, w] : windows_)
    if (w->visible && topAncestor(w->win) == c) return hwnd;
  return HWND_DESKTOP;
}

}  // namespace pm::backend::x11
