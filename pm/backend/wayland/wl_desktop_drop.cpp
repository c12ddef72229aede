// Another program's drag over our windows (the Wayland side of the platform's bridge
// for dropped files, pm/drag/desktop_drop.cpp).
//
// A drag that enters one of our windows and offers text/uri-list is asked for that
// list at once (wl_data_offer.receive hands over a pipe, read from the event loop
// without blocking, bounded in size and time). Text is asked for only after the
// drop (requestDesktopDragText), in the first type of kTextTypes it comes in; its
// pipe goes to the drag manager, which reads it. Once the list is here, each position
// becomes a DesktopDragOver event, one outstanding at a time, whose answer
// (answerDesktopDrag) tells the compositor whether the drop is taken there. A drop
// where the last answer took it becomes DesktopDragDrop, and endDesktopDrag
// finishes the offer; a leave becomes DesktopDragLeave.
//
// Everything here comes from another program: the types and the list are read as
// data and bounded, and nothing in them names anything we act on.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "pm/backend/uri_list.h"
#include "pm/backend/wayland/wl_backend.h"
#include "pm/backend/wayland/wl_trace.h"

namespace pm::backend::wayland {
namespace {

constexpr const char* kUriList = "text/uri-list";
// The text types taken, best first: the first two are UTF-8 for sure.
constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"};
constexpr int kListWaitMs = 2000;  // for the source to hand over its list
constexpr size_t kMaxListBytes = 1 << 20;

}  // namespace

void WaylandBackend::foreignEnter(Point pt) {
  foreignReset(false);
  in_.active = true;
  in_.at = pt;
  auto offered = [&](const char* type) {
    return dragOffer_ && typesOf_ == dragOffer_ &&
           std::find(offeredTypes_.begin(), offeredTypes_.end(), type) != offeredTypes_.end();
  };
  // A program of this platform names its endpoint: its other forms are not taken.
  in_.peer = offered(kPeerType);
  for (const char* t : kTextTypes)
    if (!in_.peer && !in_.textType && offered(t)) in_.textType = t;
  const bool uris = offered(kUriList);
  int fds[2];
  if ((!in_.peer && !uris) || pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    foreignListed();  // nothing to take: the drag manager refuses it
    return;
  }
  traceWayland("wl_data_offer.receive %s", in_.peer ? kPeerType : kUriList);
  wl_data_offer_receive(dragOffer_, in_.peer ? kPeerType : kUriList, fds[1]);
  ::close(fds[1]);
  wl_display_flush(display_);
  in_.listFd = fds[0];
  in_.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kListWaitMs);
}

void WaylandBackend::foreignRead() {
  if (in_.listFd < 0) return;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(in_.listFd, buf, sizeof buf);
    if (n > 0) {
      in_.list.append(buf, static_cast<size_t>(std::min<size_t>(static_cast<size_t>(n),
                                                                kMaxListBytes - in_.list.size())));
      if (in_.list.size() < kMaxListBytes) continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      return;
    }
    break;  // the end, an error, or as much as is taken
  }
  ::close(in_.listFd);
  in_.listFd = -1;
  if (in_.peer) {
    peerRead(in_.list);
    traceWayland("a program of this platform: endpoint %s process %ld",
                 in_.peerEndpoint.empty() ? "(not acceptable)" : in_.peerEndpoint.c_str(),
                 in_.peerPid);
  } else {
    in_.uris = uriLines(in_.list);
    traceWayland("%zu files offered", in_.uris.size());
  }
  in_.list.clear();
  foreignListed();
}

// The newest position goes to the drag manager, which owes its answer.
void WaylandBackend::foreignReport() {
  in_.reported = in_.owed = true;
  in_.moved = false;
  Event e;
  e.kind = EventKind::DesktopDragOver;
  e.window = dragOver_->hwnd;
  e.pt = in_.at;
  push(e);
}

// The list is here (or will never be): the first position goes out.
void WaylandBackend::foreignListed() {
  in_.listed = true;
  if (in_.active && dragOver_) foreignReport();
}

// The visit ends without a drop: the drag manager is told, the offer let go.
void WaylandBackend::foreignLeave() {
  foreignReset(true);
  if (dragOffer_) wl_data_offer_destroy(dragOffer_);
  dragOffer_ = nullptr;
  dragOver_ = nullptr;
}

int WaylandBackend::foreignWaitMs() const {
  if (in_.listFd < 0) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        in_.deadline - std::chrono::steady_clock::now())
                        .count();
  return left > 0 ? static_cast<int>(left) : 0;
}

void WaylandBackend::foreignExpire() {
  if (in_.listFd < 0 || std::chrono::steady_clock::now() < in_.deadline) return;
  ::close(in_.listFd);
  in_.listFd = -1;
  in_.list.clear();
  foreignListed();  // as offering nothing
}

void WaylandBackend::foreignReset(bool tellLeave) {
  if (tellLeave && in_.reported) {
    Event e;
    e.kind = EventKind::DesktopDragLeave;
    e.window = dragOver_ ? dragOver_->hwnd : 0;
    push(e);
  }
  if (in_.listFd >= 0) ::close(in_.listFd);
  in_ = Foreign{};
}

DesktopDragOffer WaylandBackend::desktopDragOffer() {
  return {in_.uris, in_.textType != nullptr, in_.peerEndpoint, in_.peerPid};
}

void WaylandBackend::requestDesktopDragText() {
  int fds[2];
  if (lost_ || !dragOffer_ || !in_.dropped || !in_.textType || pipe2(fds, O_CLOEXEC) != 0) {
    Backend::requestDesktopDragText();  // nothing comes: failed
    return;
  }
  wl_data_offer_receive(dragOffer_, in_.textType, fds[1]);
  ::close(fds[1]);
  wl_display_flush(display_);
  Event e;
  e.kind = EventKind::DesktopDragData;
  e.fd = fds[0];
  push(e);
}

void WaylandBackend::answerDesktopDrag(bool accept) {
  if (!in_.owed && !(in_.peer && in_.active && accept != in_.accepted)) return;
  in_.owed = false;
  in_.accepted = accept;
  if (!lost_ && dragOffer_) {
    // The type it will be asked for: our peer's endpoint, the files when it names
    // any, else its text.
    const char* type = in_.peer                           ? kPeerType
                       : in_.uris.empty() && in_.textType ? in_.textType
                                                          : kUriList;
    traceWayland("answer wl_data_offer.accept %s", accept ? type : "(none)");
    wl_data_offer_accept(dragOffer_, dragEnterSerial_, accept ? type : nullptr);
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(dragOffer_)) >= 3) {
      // The preferred action must be one of those offered: none when refused.
      const uint32_t action =
          accept ? WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY : WL_DATA_DEVICE_MANAGER_DND_ACTION_NONE;
      wl_data_offer_set_actions(dragOffer_, action, action);
    }
    wl_display_flush(display_);
  }
  // The newest position that came meanwhile.
  if (in_.moved && dragOver_ && !in_.dropped) foreignReport();
}

void WaylandBackend::endDesktopDrag(bool accepted) {
  if (!lost_ && dragOffer_) {
    if (accepted && wl_proxy_get_version(reinterpret_cast<wl_proxy*>(dragOffer_)) >= 3)
      wl_data_offer_finish(dragOffer_);
    wl_data_offer_destroy(dragOffer_);
    wl_display_flush(display_);
  }
  dragOffer_ = nullptr;
  foreignReset(false);
  dragOver_ = nullptr;
}

}  // namespace pm::backend::wayland
