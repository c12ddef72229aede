// Input from the X server, turned into the platform's events.
//
// Three queues feed nextEvent, in this order: events injected by the script and the
// tests, events already translated (by pending(), or made by the back end itself,
// such as a repaint after a resize), and the X connection. Each X event read goes
// through the table of handlers (x11_handlers.h); the list of the protocols that
// register there, in the order they are asked, is registerHandlers below.
#include <poll.h>

#include <unistd.h>
#include <algorithm>

#include <chrono>

#include "pm/backend/lost_connection.h"
#include "pm/backend/stop_signals.h"
#include "pm/backend/x11/x11_backend.h"
#include "pm/backend/x11/x11_trace.h"

namespace pm::backend::x11 {

void X11Backend::inject(const Event& e) { inbox_.inject(e); }

void X11Backend::wake() { inbox_.wake(); }

// A server that ended closed its end of the connection: poll says so without
// anything being read, so Xlib never learns of it and is never called again.
bool X11Backend::lost() {
  if (!lost_) {
    pollfd pfd{ConnectionNumber(dpy_), POLLRDHUP, 0};
    if (poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLRDHUP))) {
      lost_ = true;
      wake();
    }
  }
  return lost_;
}

bool X11Backend::pending() {
  if (lost_) return !lossReported_;
  if (inbox_.any() || !ready_.empty()) return true;
  return fetch(0);
}

bool X11Backend::nextEvent(Event& e, int timeoutMs) {
  Watchdog::InLoop inLoop(watchdog_.get());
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
      if (e.kind == EventKind::ButtonDown || e.kind == EventKind::ButtonUp ||
          e.kind == EventKind::Motion || e.kind == EventKind::Wheel) {
        lastPointer_ = e.pt;
        lastPointerInjected_ = injected;
      }
      return true;
    }
    if (!lost_) return false;
  }
  // The connection is gone (lost_connection.h).
  return afterConnectionLost(lossReported_, ready_, inbox_, timeoutMs, e);
}

// Queues a Readable event for each watched descriptor that `fds` (from poll) marks
// and that is not queued already; true when one was queued.
bool X11Backend::queueReadable(const std::vector<pollfd>& fds, size_t first) {
  bool any = false;
  for (size_t i = first; i < fds.size(); ++i) {
    if (!(fds[i].revents & (POLLIN | POLLOUT | POLLHUP | POLLERR))) continue;
    bool queued = false;
    for (const Event& q : ready_)
      queued = queued || (q.kind == EventKind::Readable && q.fd == fds[i].fd);
    if (queued) continue;
    Event e;
    e.kind = EventKind::Readable;
    e.fd = fds[i].fd;
    e.timeMs = monotonicMs();
    ready_.push_back(e);
    any = true;
  }
  return any;
}

void X11Backend::watch(int fd) {
  if (std::find(watched_.begin(), watched_.end(), fd) == watched_.end()) watched_.push_back(fd);
}

void X11Backend::unwatch(int fd) {
  watched_.erase(std::remove(watched_.begin(), watched_.end(), fd), watched_.end());
  std::erase(writable_, fd);
  std::erase_if(ready_,
                [fd](const Event& e) { return e.kind == EventKind::Readable && e.fd == fd; });
}

void X11Backend::watchWritable(int fd, bool on) {
  std::erase(writable_, fd);
  if (on) writable_.push_back(fd);
}

void X11Backend::drainOne() {
  XEvent xe;
  XNextEvent(dpy_, &xe);
  Event e;
  if (!translate(xe, e)) {
    traceXEvent(xe, nullptr);
    return;
  }
  if (!e.timeMs) e.timeMs = monotonicMs();  // events without a server time
  traceXEvent(xe, &e);
  ready_.push_back(e);
}

// Reads X events until one becomes a platform event (queued in ready_), waiting at
// most timeoutMs (< 0: forever). False when none arrived in time or wake() was called.
bool X11Backend::fetch(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<pollfd> fds;
  for (;;) {
    drain([] { return false; });
    xdndTargetExpire();
    xdndSourceExpire();
    selectionOutExpire();
    settingsExpire();
    if (!ready_.empty() || lost_) return true;
    int wait = -1;
    if (timeoutMs == 0) {
      wait = 0;
    } else if (timeoutMs > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    // The watched descriptors are looked at even when there is no time to wait.
    if (wait == 0 && watched_.empty()) return false;
    for (int limit :
         {xdndTargetWaitMs(), xdndSourceWaitMs(), selectionOutWaitMs(), settingsWaitMs()})
      if (limit >= 0 && (wait < 0 || limit < wait)) wait = limit;
    XFlush(dpy_);
    // A stop signal ends the wait as wake() does; its pipe stays readable, and
    // every later wait ends at once, until the session has ended.
    if (stop_signals::caught()) return false;
    fds.assign({{ConnectionNumber(dpy_), POLLIN, 0},
                {stop_signals::fd(), POLLIN, 0},
                {inbox_.fd(), POLLIN, 0}});
    for (int fd : watched_) {
      bool out = std::find(writable_.begin(), writable_.end(), fd) != writable_.end();
      fds.push_back({fd, static_cast<short>(POLLIN | (out ? POLLOUT : 0)), 0});
    }
    poll(fds.data(), fds.size(), wait);
    if (queueReadable(fds, 3)) return true;
    if (fds[1].revents & POLLIN) return false;
    if (wait == 0) return false;
    if (inbox_.fd() >= 0 && (fds[2].revents & POLLIN)) {
      inbox_.drain();
      if (inbox_.any()) return true;
      XPending(dpy_);
      if (QLength(dpy_) == 0) return false;
    }
  }
}

// When an input event happened, on the monotonic clock: the server's timestamp moved
// by the smallest difference between the two clocks seen so far (the event that
// arrived fastest). A program busy for a while then still tells two slow clicks
// from a double-click.
unsigned long X11Backend::eventTime(Time xtime) {
  lastInputTime_ = xtime;
  long long d = static_cast<long long>(monotonicMs()) - static_cast<long long>(xtime);
  if (!haveTimeOffset_ || d < timeOffset_) {
    timeOffset_ = d;
    haveTimeOffset_ = true;
  }
  long long t = static_cast<long long>(xtime) + timeOffset_;
  return t > 0 ? static_cast<unsigned long>(t) : 1;
}

// Every X event goes through the table of handlers; the order of registration is
// the order in which handlers of one event type are asked.
void X11Backend::registerHandlers() {
  registerWindowEvents();
  registerInput();
  registerSettings();
  registerClipboard();
  registerSelectionOut();
  registerDirectSave();
  registerDesktopOffer();
  registerXdndSource();
  registerXdndTarget();
  // A request for a selection that nobody answered is refused, so that the
  // requestor does not wait for an answer.
  handlers_.on(SelectionRequest, [this](XEvent& xe, Event&) {
    notifySelection(dpy_, xe.xselectionrequest, None);
    return Handled::Taken;
  });
}

bool X11Backend::translate(XEvent& xe, Event& e) { return handlers_.dispatch(xe, e); }

}  // namespace pm::backend::x11
