// Direct save (XDS, XdndDirectSave0) as the offer of a drag of ours: the target may
// ask us to write the file ourselves into a folder it chooses.
//
// At the drag's start the leaf name goes into the XdndDirectSave0 property of our
// source window, typed text/plain. On the drop the target writes the whole location
// (a file: URI) into that property and asks XdndSelection for XdndDirectSave0; the
// answer ("S" saved, "E" failed, "F" it cannot be saved from here: the target then
// asks for application/octet-stream) waits until the platform has tried to save
// there. The location is only read here and handed on as written, with the host
// the target's window names (WM_CLIENT_MACHINE): checking them is the drag
// manager's business. The property goes away with the offer.
#include <X11/Xatom.h>

#include "pm/backend/x11/x11_backend.h"
#include "pm/backend/x11/x11_property.h"
#include "pm/backend/x11/x11_trace.h"

namespace pm::backend::x11 {
namespace {

constexpr long kMaxLocation = 4096;  // bytes of a location we read at most
constexpr long kMaxHost = 255;       // of a host name

}  // namespace

void X11Backend::directSaveBegin(const std::string& leaf) {
  directSaveEnd();
  save_.leaf = leaf;
  // rox-filer reads the suggested name only when the property is typed text/plain.
  XChangeProperty(dpy_, find(grabbed_)->win, atoms_.xdndDirectSave0, atoms_.textPlain, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(leaf.data()),
                  static_cast<int>(leaf.size()));
}

void X11Backend::directSaveEnd() {
  if (save_.leaf.empty() || lost_) {
    save_ = DirectSaveState{};
    return;
  }
  if (save_.requested) directSaveAnswer('E');
  if (xdnd_.source) XDeleteProperty(dpy_, xdnd_.source, atoms_.xdndDirectSave0);
  save_ = DirectSaveState{};
  XFlush(dpy_);
}

// The target's request for the save's outcome, after the drop: answered once the
// platform has tried to save (directSaveAnswer).
void X11Backend::registerDirectSave() {
  handlers_.on(SelectionRequest, [this](XEvent& xe, Event&) {
    const XSelectionRequestEvent& r = xe.xselectionrequest;
    if (!xdndOwnsRequest(r) || save_.leaf.empty() || r.target != atoms_.xdndDirectSave0 ||
        !r.property || !xdnd_.dropped || save_.requested)
      return Handled::No;
    save_.request = r;
    save_.requested = true;
    xdndSaveAsked();
    return Handled::Taken;
  });
}

std::string X11Backend::directSaveLocation() {
  auto p = readProperty(dpy_, xdnd_.source, atoms_.xdndDirectSave0,
                        {.format = 8, .maxItems = kMaxLocation});
  return p ? std::string(p->text()) : std::string();
}

void X11Backend::directSaveAnswer(char answer) {
  if (!save_.requested) return;
  const XSelectionRequestEvent& r = save_.request;
  XChangeProperty(dpy_, r.requestor, r.property, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&answer), 1);
  traceXdndAnswer(dpy_, r, std::string(1, answer));
  notifySelection(dpy_, r, r.property);
  save_.requested = false;
}

std::string X11Backend::desktopPeerHost() {
  if (lost_ || !xdnd_.target) return {};
  auto p = readProperty(dpy_, xdnd_.target, XA_WM_CLIENT_MACHINE,
                        {.type = XA_STRING, .format = 8, .maxItems = kMaxHost});
  return p ? std::string(p->text()) : std::string();
}

void X11Backend::answerDesktopSave(DesktopSaveAnswer answer) {
  if (lost_ || !save_.requested) return;
  directSaveAnswer(answer == DesktopSaveAnswer::Saved    ? 'S'
                   : answer == DesktopSaveAnswer::Failed ? 'E'
                                                         : 'F');
  // After F the target asks for the bytes, or gives up: it has a while for either.
  if (answer == DesktopSaveAnswer::Fallback && xdnd_.active) {
    xdnd_.drop = XdndSourceState::Drop::AwaitRequest;
    rearmDropWait();
  }
  XFlush(dpy_);
}

}  // namespace pm::backend::x11
