// Direct save (XDS, XdndDirectSave0) as the offer of a drag of ours: the target may
// ask us to write the file ourselves into a folder it chooses.
//
// At the drag's start the leaf name goes into the XdndDirectSave0 property of our
// source window, typed text/plain. On the drop the target writes the whole location
// (a file: URI) into that property and asks XdndSelection for XdndDirectSave0; the
// answer ("S" saved, "E" failed) waits until the platform has tried to save there.
// The location is only read here and handed on as written: checking it is the drag
// manager's business. The property goes away with the offer.
#include <X11/Xatom.h>

#include "pm/backend/x11/x11_backend.h"
#include "pm/backend/x11/x11_property.h"

namespace pm::backend::x11 {
namespace {

constexpr long kMaxLocation = 4096;  // bytes of a location we read at most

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
  if (save_.requested) directSaveAnswer(false);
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

void X11Backend::directSaveAnswer(bool saved) {
  if (!save_.requested) return;
  const XSelectionRequestEvent& r = save_.request;
  const char* answer = saved ? "S" : "E";
  XChangeProperty(dpy_, r.requestor, r.property, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(answer), 1);
  notifySelection(dpy_, r, r.property);
  save_.requested = false;
}

}  // namespace pm::backend::x11
