// The other programs of this system on the desktop, as the drag sees them: each
// of our top-level windows names the drag's endpoint of this program
// (_PM_DRAG_ENDPOINT, beside _NET_WM_PID), and the window under the pointer during
// a drag is asked for the same, to tell a peer that takes the drag over its own
// connection from any other program; a drag moved from the keyboard asks every
// window on the screen, to go from one to the next. The names are read bounded:
// they come from whoever made the window.
#include <X11/Xatom.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pm/backend/x11/x11_backend.h"
#include "pm/backend/x11/x11_property.h"

namespace pm::backend::x11 {
namespace {

constexpr long kMaxEndpoint = 64;  // bytes of an endpoint's name

}  // namespace

void X11Backend::nameDragEndpoint(Window win) {
  if (dragEndpoint_.empty()) {
    XDeleteProperty(dpy_, win, atoms_.pmDragEndpoint);
    return;
  }
  XChangeProperty(dpy_, win, atoms_.pmDragEndpoint, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(dragEndpoint_.data()),
                  static_cast<int>(dragEndpoint_.size()));
}

void X11Backend::setDragEndpoint(const std::string& endpoint) {
  if (lost_) return;
  dragEndpoint_ = endpoint;
  for (const auto& [hwnd, w] : windows_) nameDragEndpoint(w->win);
  XFlush(dpy_);
}

// A root child is the program's own window, or the window manager's frame around
// it; the name is looked for on the window and on its children, two levels down.
Backend::DragPeer X11Backend::peerOf(Window c) const {
  auto read = [&](Window win, DragPeer& peer) {
    auto name = readProperty(dpy_, win, atoms_.pmDragEndpoint,
                             {.type = XA_STRING, .format = 8, .maxItems = kMaxEndpoint});
    if (!name || name->count() == 0) return false;
    peer.endpoint = name->text();
    auto pid = readProperty(dpy_, win, atoms_.netWmPid,
                            {.type = XA_CARDINAL, .format = 32, .maxItems = 1, .cut = true});
    if (pid && pid->count() == 1) peer.pid = static_cast<long>(pid->items32()[0]);
    return peer.pid > 0;
  };
  std::vector<Window> level{c};
  for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
    std::vector<Window> below;
    for (Window win : level) {
      DragPeer peer;
      if (read(win, peer)) return peer;
      Window rootRet = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      if (XQueryTree(dpy_, win, &rootRet, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && below.size() < 64; ++i) below.push_back(children[i]);
        if (children) XFree(children);
      }
    }
    level = std::move(below);
  }
  return {};
}

bool X11Backend::ours(Window rootChild) const {
  for (const auto& [hwnd, w] : windows_)
    if (topAncestor(w->win) == rootChild) return true;
  return false;
}

Backend::DragPeer X11Backend::dragPeerAt(Point pt) const {
  if (lost_) return {};
  Window c = rootChildAt(pt);
  if (!c || ours(c)) return {};
  return peerOf(c);
}

// Each root child that names an endpoint, at the centre of its largest part that
// nothing covers, looked for on a coarse grid (a window wholly covered has none).
std::vector<Backend::PeerWindow> X11Backend::dragPeerWindows() const {
  std::vector<PeerWindow> found;
  if (lost_) return found;
  Window rootRet = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy_, root_, &rootRet, &parent, &children, &n)) return found;
  const long screenCy = screenSize().y;
  for (unsigned i = 0; i < n && found.size() < 64; ++i) {
    const Window c = children[i];
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, c, &a) || a.map_state != IsViewable ||
        a.c_class != InputOutput || ours(c) || isDragIcon(c) || peerOf(c).endpoint.empty())
      continue;
    // The centre first, then the other points of a 5 by 5 grid over the window.
    constexpr int kGrid = 5;
    std::vector<Point> tries{{a.x + a.width / 2, screenCy - (a.y + a.height / 2)}};
    for (int gy = 0; gy < kGrid; ++gy)
      for (int gx = 0; gx < kGrid; ++gx)
        tries.push_back({a.x + a.width * (2 * gx + 1) / (2 * kGrid),
                         screenCy - (a.y + a.height * (2 * gy + 1) / (2 * kGrid))});
    for (const Point& pt : tries)
      if (rootChildAt(pt) == c) {
        found.push_back({static_cast<unsigned long>(c), pt});
        break;
      }
  }
  if (children) XFree(children);
  std::sort(found.begin(), found.end(),
            [](const PeerWindow& a, const PeerWindow& b) { return a.id < b.id; });
  return found;
}

}  // namespace pm::backend::x11
