// The forms of a drag's offer (DesktopOffer) served to another program's window on
// Wayland: the file list as text/uri-list, the text as text/plain;charset=utf-8,
// UTF8_STRING, text/plain and TEXT, the bytes as application/octet-stream. There is
// no direct save here: that form is not offered, and the drop never asks for a file.
//
// The target's acceptance of a type comes as wl_data_source.target: that is the
// drag manager's DesktopStatus. Before the compositor drops the drag, a request for
// the list is answered at once (the files hold the items only after the drop), one
// for the text gets the offer's stand-in, and one for the bytes is refused: nothing
// is rendered while the pointer only passes. After the drop every request waits for
// serveDesktop, and the first of each form is told to the platform as a DesktopWants
// event, once dropOnDesktop came: the compositor drops the drag before the drag
// loop hears of it, and a target may ask at once. The drop is over (DesktopDropped) when the target
// says it has finished, gives up, or asks nothing more for a while. Replies go out from the event
// loop without blocking (wl_data_out.cpp).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "pm/backend/wayland/wl_backend.h"
#include "pm/backend/wayland/wl_trace.h"

namespace pm::backend::wayland {
namespace {

constexpr const char* kUriList = "text/uri-list";
constexpr const char* kOctets = "application/octet-stream";
// The text types; the first two promise UTF-8.
constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain",
                                      "TEXT"};
constexpr size_t kMaxWaiting = 16;
// After the drop, and after each answer, the target has this long to ask again or
// to say it has finished.
constexpr int kDropWaitMs = 5000;

unsigned bit(DesktopForm f) { return 1u << static_cast<unsigned>(f); }

// The form a type asks for; false when there is none such.
bool formOf(const std::string& mime, DesktopForm& form) {
  if (mime == kUriList) {
    form = DesktopForm::FileList;
    return true;
  }
  if (mime == kOctets) {
    form = DesktopForm::Data;
    return true;
  }
  for (const char* t : kTextTypes)
    if (mime == t) {
      form = DesktopForm::Text;
      return true;
    }
  return false;
}

bool promisesUtf8(const std::string& mime) {
  return mime == kTextTypes[0] || mime == kTextTypes[1];
}

}  // namespace

void WaylandBackend::offerToDesktop(const DesktopOffer& offer) {
  out_.offer = offer;
  if (!dragSource_ || !startOwed_) return;
  for (DesktopForm f : offer.forms) {
    switch (f) {
      case DesktopForm::DirectSave:
        break;
      case DesktopForm::FileList:
        wl_data_source_offer(dragSource_, kUriList);
        break;
      case DesktopForm::Text:
        for (const char* t : kTextTypes) wl_data_source_offer(dragSource_, t);
        break;
      case DesktopForm::Data:
        wl_data_source_offer(dragSource_, kOctets);
        break;
    }
  }
}

void WaylandBackend::onSourceTarget(wl_data_source* source, const char* mime) {
  traceWayland("wl_data_source.target %s (%s)", mime ? mime : "(none)", sourceRole(source));
  if (source == dragSource_) peerTook_ = mime && std::strcmp(mime, kPeerType) == 0;
  if (peerTook_) return;  // the drag manager hears that program itself
  // Over our own windows the answers are our own.
  if (source != dragSource_ || dragOver_ || !out_.offer) return;
  Event e;
  e.kind = EventKind::DesktopStatus;
  e.button = mime ? 1 : 0;
  push(e);
}

void WaylandBackend::dropOnDesktop() {
  if (!out_.performed) {
    out_.outcome = 0;  // not taken
  } else {
    // What the target asked for since the compositor dropped it (the drag loop did
    // not listen for it yet).
    for (unsigned f = 0; f < 32; ++f)
      if (out_.wanted & (1u << f)) desktopWants(static_cast<DesktopForm>(f));
    if (out_.outcome < 0) {
      out_.awaiting = true;
      out_.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDropWaitMs);
      return;
    }
  }
  Event e;
  e.kind = EventKind::DesktopDropped;
  e.button = out_.outcome;
  push(e);
}

// The drop's outcome, known once; told now if dropOnDesktop came, else when it does.
void WaylandBackend::desktopDropOver(int outcome) {
  if (out_.outcome >= 0) return;
  out_.outcome = outcome;
  if (!out_.awaiting) return;
  out_.awaiting = false;
  Event e;
  e.kind = EventKind::DesktopDropped;
  e.button = outcome;
  push(e);
}

bool WaylandBackend::desktopAskedEarly(DesktopForm form) const {
  return (out_.askedEarly & bit(form)) != 0;
}

void WaylandBackend::desktopSend(const char* mime, int fd) {
  const std::string type = mime ? mime : "";
  DesktopForm form;
  if (!formOf(type, form) || !out_.offer.has(form)) {
    ::close(fd);
    return;
  }
  if (!out_.performed) {
    if (form == DesktopForm::FileList) {
      out_.askedEarly |= bit(form);
      sendOut(fd, out_.offer.fileList, -1, false);
    } else if (form == DesktopForm::Text && !out_.offer.preview.empty()) {
      sendOut(fd, out_.offer.preview, -1, false);
    } else {
      ::close(fd);  // nothing is rendered yet
    }
    return;
  }
  if (out_.served) {
    desktopAnswer(type, fd);
    return;
  }
  if (out_.ended || out_.waiting.size() >= kMaxWaiting) {
    ::close(fd);
    return;
  }
  out_.waiting.push_back({type, fd});
  if (out_.awaiting)
    out_.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDropWaitMs);
  if (out_.wanted & bit(form)) return;
  out_.wanted |= bit(form);
  if (out_.awaiting) desktopWants(form);
}

void WaylandBackend::desktopWants(DesktopForm form) {
  Event e;
  e.kind = EventKind::DesktopWants;
  e.button = static_cast<int>(form);
  push(e);
}

// A request after the drop, once the bytes are there.
void WaylandBackend::desktopAnswer(const std::string& mime, int fd) {
  DesktopForm form;
  formOf(mime, form);
  if (form == DesktopForm::FileList) {
    sendOut(fd, out_.offer.fileList, -1, false);
    return;
  }
  if (!out_.ready || out_.fd < 0) {
    ::close(fd);  // nothing was rendered
    return;
  }
  sendOut(fd, {}, out_.fd, promisesUtf8(mime) && !out_.utf8);
}

void WaylandBackend::serveDesktop(const DesktopContent& content) {
  if (lost_ || !out_.performed) return;
  if (out_.fd >= 0) ::close(out_.fd);
  out_.fd = content.fd >= 0 ? fcntl(content.fd, F_DUPFD_CLOEXEC, 0) : -1;
  out_.ready = content.ready;
  out_.utf8 = content.utf8;
  out_.served = true;
  auto waiting = std::move(out_.waiting);
  out_.waiting.clear();
  for (const Out::Request& r : waiting) desktopAnswer(r.mime, r.fd);
  // The target has what it asked for: it has a while again to say it is done.
  if (out_.awaiting)
    out_.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDropWaitMs);
  wl_display_flush(display_);
}

void WaylandBackend::finishDesktopDrop(bool) {
  out_.awaiting = false;
  out_.ended = true;
  // Requests the platform will not serve any more are refused.
  if (!out_.served) {
    for (const Out::Request& r : out_.waiting) ::close(r.fd);
    out_.waiting.clear();
  }
  if (!out_.performed) desktopDone();  // nothing was dropped: the offer ends here
}

int WaylandBackend::desktopWaitMs() const {
  if (!out_.awaiting) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  out_.deadline - std::chrono::steady_clock::now())
                  .count();
  return static_cast<int>(std::max<long long>(left, 0) + 1);
}

void WaylandBackend::desktopExpire() {
  // The target kept silent: it asked nothing more.
  if (out_.awaiting && std::chrono::steady_clock::now() >= out_.deadline) desktopDropOver(2);
}

void WaylandBackend::onSourceFinished(wl_data_source* source) {
  traceWayland("wl_data_source.dnd_finished (%s)", sourceRole(source));
  if (source != out_.source && source != dragSource_) return;
  out_.finished = true;
  if (out_.awaiting) desktopDropOver(2);
  if (source == out_.source) desktopDone();
}

// The drop's reader is done or gave up (or the drag ends without one): the kept
// source goes; replies under way go on.
void WaylandBackend::desktopDone() {
  for (const Out::Request& r : out_.waiting) ::close(r.fd);
  if (out_.fd >= 0) ::close(out_.fd);
  if (out_.source) wl_data_source_destroy(out_.source);
  if (!lost_) wl_display_flush(display_);
  if (out_.awaiting) desktopDropOver(2);
  out_ = Out{};
}

}  // namespace pm::backend::wayland
