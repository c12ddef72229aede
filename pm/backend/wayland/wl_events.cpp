// The wait for events: three queues feed nextEvent, in this order: events injected
// by the script and the tests, events already translated from the compositor's (or
// made by the back end itself, such as a repaint after a resize), and the
// connection. The wait watches the connection, the stop signals' pipe, the wake
// descriptor, the descriptors given to watch(), the replies going out to other
// programs, the key repeat's next time and the deadlines of drags.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "pm/backend/lost_connection.h"
#include "pm/backend/stop_signals.h"
#include "pm/backend/wayland/wl_backend.h"

namespace pm::backend::wayland {

void WaylandBackend::inject(const Event& e) { inbox_.inject(e); }

void WaylandBackend::wake() { inbox_.wake(); }

void WaylandBackend::push(const Event& e) {
  Event q = e;
  if (!q.timeMs) q.timeMs = monotonicMs();
  ready_.push_back(q);
}

void WaylandBackend::pushWindow(EventKind kind, HWND hwnd) {
  // One repaint request a window is enough.
  if (kind == EventKind::Exposed)
    for (const Event& q : ready_)
      if (q.kind == kind && q.window == hwnd) return;
  Event e;
  e.kind = kind;
  e.window = hwnd;
  push(e);
}

// A compositor that ended closed its end of the connection.
bool WaylandBackend::lost() {
  if (!lost_) {
    pollfd pfd{wl_display_get_fd(display_), POLLRDHUP, 0};
    if ((poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLRDHUP))) ||
        wl_display_get_error(display_) != 0)
      markLost();
  }
  return lost_;
}

bool WaylandBackend::pending() {
  if (lost_) return !lossReported_;
  if (inbox_.any() || !ready_.empty()) return true;
  return fetch(0);
}

bool WaylandBackend::nextEvent(Event& e, int timeoutMs) {
  if (!lost_) {
    bool injected = inbox_.take(e);
    if (!injected && ready_.empty()) {
      fetch(timeoutMs);
      injected = inbox_.take(e);
    }
    if (!lost_ && (injected || !ready_.empty())) {
      if (!injected) {
        e = ready_.front();
        ready_.pop_front();
      }
      if (injected && (e.kind == EventKind::ButtonDown || e.kind == EventKind::ButtonUp ||
                       e.kind == EventKind::Motion || e.kind == EventKind::Wheel))
        lastPointer_ = e.pt;
      return true;
    }
    if (!lost_) return false;
  }
  // The connection is gone (lost_connection.h).
  return afterConnectionLost(lossReported_, ready_, inbox_, timeoutMs, e);
}

void WaylandBackend::watch(int fd) {
  if (std::find(watched_.begin(), watched_.end(), fd) == watched_.end()) watched_.push_back(fd);
}

void WaylandBackend::unwatch(int fd) {
  watched_.erase(std::remove(watched_.begin(), watched_.end(), fd), watched_.end());
  std::erase(writable_, fd);
  std::erase_if(ready_,
                [fd](const Event& e) { return e.kind == EventKind::Readable && e.fd == fd; });
}

void WaylandBackend::watchWritable(int fd, bool on) {
  std::erase(writable_, fd);
  if (on) writable_.push_back(fd);
}

// One wait of at most waitMs (< 0: forever) for the connection and the other
// descriptors; what the compositor sent is dispatched into ready_. False when a stop
// signal or wake() ended the wait (`woken`), or nothing came for the core.
bool WaylandBackend::dispatchOnce(int waitMs, bool& woken) {
  woken = false;
  if (startOwed_) startDrag();
  while (wl_display_prepare_read(display_) != 0) {
    if (wl_display_dispatch_pending(display_) < 0) {
      markLost();
      return true;
    }
  }
  if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(display_);
    markLost();
    return true;
  }
  if (!ready_.empty()) {
    wl_display_cancel_read(display_);
    return true;
  }
  std::vector<pollfd> fds{{wl_display_get_fd(display_), POLLIN, 0},
                          {stop_signals::fd(), POLLIN, 0},
                          {inbox_.fd(), POLLIN, 0}};
  const size_t firstOut = fds.size();
  for (const Outgoing& o : outgoing_) fds.push_back({o.fd, POLLOUT, 0});
  const size_t list = fds.size();
  if (in_.listFd >= 0) fds.push_back({in_.listFd, POLLIN, 0});
  const size_t firstWatched = fds.size();
  for (int fd : watched_) {
    const bool out = std::find(writable_.begin(), writable_.end(), fd) != writable_.end();
    fds.push_back({fd, static_cast<short>(POLLIN | (out ? POLLOUT : 0)), 0});
  }
  for (int r : {repeatWaitMs(), foreignWaitMs(), desktopWaitMs(), outgoingWaitMs()})
    if (r >= 0 && (waitMs < 0 || r < waitMs)) waitMs = r;
  poll(fds.data(), fds.size(), waitMs);
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    if (wl_display_read_events(display_) < 0) markLost();
  } else {
    wl_display_cancel_read(display_);
  }
  if (!lost_ && wl_display_dispatch_pending(display_) < 0) markLost();
  if (lost_) return true;
  bool writable = false;
  for (size_t i = firstOut; i < firstWatched; ++i) writable |= fds[i].revents != 0;
  if (writable) writeOut();
  if (list < firstWatched && fds[list].revents) foreignRead();
  foreignExpire();
  desktopExpire();
  outgoingExpire();
  repeatExpire();
  for (size_t i = firstWatched; i < fds.size(); ++i) {
    if (!(fds[i].revents & (POLLIN | POLLOUT | POLLHUP | POLLERR))) continue;
    const bool queued = std::any_of(ready_.begin(), ready_.end(), [&](const Event& q) {
      return q.kind == EventKind::Readable && q.fd == fds[i].fd;
    });
    if (queued) continue;
    Event e;
    e.kind = EventKind::Readable;
    e.fd = fds[i].fd;
    push(e);
  }
  if (fds[2].revents & POLLIN) inbox_.drain();
  if (!ready_.empty()) return true;
  woken = (fds[1].revents & POLLIN) || (fds[2].revents & POLLIN);
  return false;
}

bool WaylandBackend::fetch(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (lost_) return true;
    if (stop_signals::caught()) return false;
    int wait = -1;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    bool woken = false;
    if (dispatchOnce(wait, woken)) return true;
    if (inbox_.any()) return true;
    // A wake() without anything for the core ends the wait, as on X11.
    if (wait == 0 || woken) return false;
  }
}

}  // namespace pm::backend::wayland
