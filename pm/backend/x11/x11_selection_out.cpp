// Sending a value through a selection to another program (ICCCM): whole in one
// property when it fits one request, else by INCR, one piece each time the
// requestor deletes the property, from the event loop. Nothing here waits: a
// piece is read (from memory, or from a descriptor at its own offset) and written
// when the requestor is ready for it, and a requestor that stops reading for
// kStallMs, or whose window goes away, is dropped with everything of its transfer.
//
// The requestor's window belongs to another program: we only write its property
// and listen for its property and structure events while a transfer runs.
#include <X11/Xatom.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "pm/backend/x11/x11_backend.h"
#include "pm/backend/x11/x11_trace.h"

namespace pm::backend::x11 {
namespace {

constexpr int kStallMs = 5000;        // a requestor that reads nothing for this long is dropped
constexpr size_t kMaxTransfers = 16;  // running at once; more are refused
constexpr size_t kMaxPiece = 256 * 1024;

}  // namespace

size_t X11Backend::selectionPiece() const {
  long units = XExtendedMaxRequestSize(dpy_);
  if (units <= 0) units = XMaxRequestSize(dpy_);
  size_t bytes = static_cast<size_t>(units) * 4;
  // Room for the request's own fields.
  return std::min(kMaxPiece, bytes > 4096 ? bytes - 1024 : size_t{1024});
}

// The next piece of `t`, at most `max` bytes (more when widening); empty at the end.
// False when the descriptor cannot be read.
bool X11Backend::readPiece(OutgoingTransfer& t, size_t max, std::string& piece) {
  piece.clear();
  if (t.fd < 0) {
    size_t n = std::min(max, t.bytes.size() - t.sent);
    piece.assign(t.bytes, t.sent, n);
    t.sent += n;
    return true;
  }
  std::string raw(t.widen ? max / 2 : max, '\0');
  ssize_t n = pread(t.fd, raw.data(), raw.size(), t.at);
  if (n < 0) return false;
  t.at += n;
  if (t.widen)
    widenLatin1(raw.data(), static_cast<size_t>(n), piece);
  else
    piece.assign(raw.data(), static_cast<size_t>(n));
  return true;
}

void X11Backend::sendSelection(const XSelectionRequestEvent& r, Atom type, std::string bytes,
                               int fd, bool widen) {
  if (!r.property || !r.requestor || outgoing_.size() >= kMaxTransfers) {
    traceXdndAnswer(dpy_, r, "refused");
    notifySelection(dpy_, r, None);
    return;
  }
  OutgoingTransfer t;
  t.requestor = r.requestor;
  t.property = r.property;
  t.type = type;
  t.bytes = std::move(bytes);
  t.widen = widen;
  if (fd >= 0) t.fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (fd >= 0 && t.fd < 0) {
    notifySelection(dpy_, r, None);
    return;
  }
  const size_t piece = selectionPiece();
  std::string first;
  // One piece more than fits tells whether the value is larger than a request.
  bool ok = readPiece(t, piece + 1, first);
  if (ok && first.size() <= piece) {
    XChangeProperty(dpy_, r.requestor, r.property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(first.data()),
                    static_cast<int>(first.size()));
    traceXdndAnswer(dpy_, r, "whole, " + std::to_string(first.size()) + " bytes");
    notifySelection(dpy_, r, r.property);
    if (t.fd >= 0) ::close(t.fd);
    return;
  }
  if (!ok) {
    traceXdndAnswer(dpy_, r, "refused: the bytes cannot be read");
    notifySelection(dpy_, r, None);
    if (t.fd >= 0) ::close(t.fd);
    return;
  }
  // Larger than a request: announced by INCR with a lower bound of its size, then
  // sent piece by piece, starting over from what was read.
  if (t.fd >= 0) {
    t.at = 0;
  } else {
    t.sent = 0;
  }
  struct stat st {};
  long bound = t.fd >= 0 && fstat(t.fd, &st) == 0 ? static_cast<long>(st.st_size)
                                                  : static_cast<long>(t.bytes.size());
  watchForeign(r.requestor, Watch::SelectionOut, PropertyChangeMask | StructureNotifyMask);
  XChangeProperty(dpy_, r.requestor, r.property, atoms_.incr, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&bound), 1);
  t.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStallMs);
  outgoing_.push_back(std::move(t));
  traceXdndAnswer(dpy_, r, "INCR, at least " + std::to_string(bound) + " bytes");
  notifySelection(dpy_, r, r.property);
}

void X11Backend::endTransfer(std::list<OutgoingTransfer>::iterator it, bool gone) {
  Window w = it->requestor;
  if (it->fd >= 0) ::close(it->fd);
  outgoing_.erase(it);
  if (lost_) return;
  for (const OutgoingTransfer& t : outgoing_)
    if (t.requestor == w) return;
  // What else follows the window (the drag's messages going to it) keeps its events.
  unwatchForeign(w, Watch::SelectionOut, gone);
}

void X11Backend::registerSelectionOut() {
  handlers_.on(PropertyNotify, [this](XEvent& xe, Event&) {
    const XPropertyEvent& p = xe.xproperty;
    if (p.state != PropertyDelete) return Handled::No;
    auto it = std::find_if(outgoing_.begin(), outgoing_.end(), [&](const OutgoingTransfer& t) {
      return t.requestor == p.window && t.property == p.atom;
    });
    if (it == outgoing_.end()) return Handled::No;
    std::string piece;
    bool ok = readPiece(*it, selectionPiece(), piece);
    if (!ok) piece.clear();  // ends the transfer short: the requestor gets what there was
    XChangeProperty(dpy_, it->requestor, it->property, it->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(piece.data()),
                    static_cast<int>(piece.size()));
    XFlush(dpy_);
    if (piece.empty()) {
      endTransfer(it, false);
    } else {
      it->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStallMs);
    }
    return Handled::Taken;
  });
  // A requestor's window going away ends its transfers; the event may matter to
  // others as well.
  handlers_.on(DestroyNotify, [this](XEvent& xe, Event&) {
    for (auto it = outgoing_.begin(); it != outgoing_.end();) {
      auto next = std::next(it);
      if (it->requestor == xe.xdestroywindow.window) endTransfer(it, true);
      it = next;
    }
    return Handled::No;
  });
}

int X11Backend::selectionOutWaitMs() const {
  if (outgoing_.empty()) return -1;
  auto first = outgoing_.front().deadline;
  for (const OutgoingTransfer& t : outgoing_) first = std::min(first, t.deadline);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  first - std::chrono::steady_clock::now())
                  .count();
  return static_cast<int>(std::max<long long>(left, 0) + 1);
}

void X11Backend::selectionOutExpire() {
  auto now = std::chrono::steady_clock::now();
  for (auto it = outgoing_.begin(); it != outgoing_.end();) {
    auto next = std::next(it);
    if (it->deadline <= now) {
      traceXdndText("a requestor stopped reading: its transfer is dropped");
      endTransfer(it, false);
    }
    it = next;
  }
}

void X11Backend::endAllTransfers() {
  while (!outgoing_.empty()) endTransfer(outgoing_.begin(), false);
}

}  // namespace pm::backend::x11
