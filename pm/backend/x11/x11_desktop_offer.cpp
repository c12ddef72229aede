// The forms of a drag's offer (DesktopOffer) served through XdndSelection: the
// file list as text/uri-list, the text as text/plain;charset=utf-8, UTF8_STRING,
// text/plain and TEXT, the bytes as application/octet-stream.
//
// The file list is known at the offer and given whenever it is asked for; the
// files hold the items only after the drop. The other forms carry the rendered
// bytes: asked for before the drop they are refused (nothing is rendered while the
// pointer only passes), but for the text's stand-in; asked for after it, the request waits for
// serveDesktop, and the first request of each form is told to the platform as a DesktopWants event.
// Values go out whole or by INCR (x11_selection_out.cpp).
#include <X11/Xatom.h>
#include <fcntl.h>
#include <unistd.h>

#include "pm/backend/x11/x11_backend.h"
#include "pm/backend/x11/x11_trace.h"

namespace pm::backend::x11 {
namespace {

unsigned bit(DesktopForm f) { return 1u << static_cast<unsigned>(f); }

}  // namespace

std::vector<Atom> X11Backend::offerTypes(const DesktopOffer& offer) const {
  std::vector<Atom> types;
  for (DesktopForm f : offer.forms) {
    switch (f) {
      case DesktopForm::DirectSave:
        types.push_back(atoms_.xdndDirectSave0);
        break;
      case DesktopForm::FileList:
        types.push_back(atoms_.textUriList);
        break;
      case DesktopForm::Text:
        types.insert(types.end(),
                     {atoms_.textPlainUtf8, atoms_.utf8String, atoms_.textPlain, atoms_.text});
        break;
      case DesktopForm::Data:
        types.push_back(atoms_.octetStream);
        break;
    }
  }
  return types;
}

// The form a selection target asks for; false when the offer has none such.
bool X11Backend::formOf(Atom target, DesktopForm& form) const {
  if (target == atoms_.textUriList)
    form = DesktopForm::FileList;
  else if (target == atoms_.textPlainUtf8 || target == atoms_.utf8String ||
           target == atoms_.textPlain || target == atoms_.text)
    form = DesktopForm::Text;
  else if (target == atoms_.octetStream)
    form = DesktopForm::Data;
  else
    return false;
  return offer_.offer.has(form);
}

void X11Backend::answerForm(const XSelectionRequestEvent& r, DesktopForm form) {
  const OfferState& o = offer_;
  if (form == DesktopForm::FileList) {
    sendSelection(r, atoms_.textUriList, o.offer.fileList, -1, false);
    return;
  }
  if (!o.ready || o.fd < 0) {
    traceXdndAnswer(dpy_, r, "refused: nothing rendered");
    notifySelection(dpy_, r, None);
    return;
  }
  // The forms that promise UTF-8 widen a Latin-1 table; text/plain and TEXT keep the
  // bytes as they are (TEXT then says STRING).
  Atom type = r.target;
  bool widen = false;
  if (r.target == atoms_.textPlainUtf8 || r.target == atoms_.utf8String) widen = !o.utf8;
  if (r.target == atoms_.text) type = o.utf8 ? atoms_.utf8String : XA_STRING;
  sendSelection(r, type, {}, o.fd, widen);
}

void X11Backend::registerDesktopOffer() {
  handlers_.on(SelectionRequest, [this](XEvent& xe, Event& e) {
    const XSelectionRequestEvent& r = xe.xselectionrequest;
    DesktopForm form;
    if (!xdndOwnsRequest(r) || !formOf(r.target, form)) return Handled::No;
    if (!xdnd_.dropped) {
      if (form == DesktopForm::FileList) {
        offer_.askedEarly |= bit(form);
        answerForm(r, form);
      } else if (form == DesktopForm::Text && !offer_.offer.preview.empty()) {
        Atom type = r.target == atoms_.text ? atoms_.utf8String : r.target;
        sendSelection(r, type, offer_.offer.preview, -1, false);
      } else {
        traceXdndAnswer(dpy_, r, "refused: not dropped yet");
        notifySelection(dpy_, r, None);
      }
      return Handled::Taken;
    }
    if (offer_.served && (offer_.wanted & bit(form))) {
      answerForm(r, form);
      return Handled::Taken;
    }
    // The bytes come with serveDesktop; the platform hears of the first request of
    // each form (the text's first tells it to look at the bytes' encoding).
    if (offer_.waiting.size() >= 16) {
      notifySelection(dpy_, r, None);
      return Handled::Taken;
    }
    offer_.waiting.push_back(r);
    traceXdndAnswer(dpy_, r, "waits for the rendering");
    if (offer_.wanted & bit(form)) return Handled::Taken;
    offer_.wanted |= bit(form);
    if (xdnd_.drop == XdndSourceState::Drop::AwaitRequest) rearmDropWait();
    e.kind = EventKind::DesktopWants;
    e.button = static_cast<int>(form);
    e.timeMs = monotonicMs();
    return Handled::Event;
  });
}

bool X11Backend::desktopAskedEarly(DesktopForm form) const {
  return (offer_.askedEarly & bit(form)) != 0;
}

void X11Backend::serveDesktop(const DesktopContent& content) {
  if (lost_ || !xdnd_.active) return;
  if (offer_.fd >= 0) ::close(offer_.fd);
  offer_.fd = content.fd >= 0 ? fcntl(content.fd, F_DUPFD_CLOEXEC, 0) : -1;
  offer_.ready = content.ready;
  offer_.utf8 = content.utf8;
  offer_.served = true;
  std::vector<XSelectionRequestEvent> waiting;
  waiting.swap(offer_.waiting);
  for (const XSelectionRequestEvent& r : waiting) {
    DesktopForm form;
    if (formOf(r.target, form)) answerForm(r, form);
  }
  // The target has what it asked for: it has a while again to say it is done.
  if (xdnd_.drop == XdndSourceState::Drop::AwaitRequest) rearmDropWait();
  XFlush(dpy_);
}

void X11Backend::offerEnd() {
  for (const XSelectionRequestEvent& r : offer_.waiting)
    if (!lost_) notifySelection(dpy_, r, None);
  if (offer_.fd >= 0) ::close(offer_.fd);
  offer_ = OfferState{};
}

}  // namespace pm::backend::x11
