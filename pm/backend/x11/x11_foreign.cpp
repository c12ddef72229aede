// Other programs' windows whose events we follow: the settings manager's (its
// property and its going away), a drag's target and a drag's source (their going
// away). The X server keeps one event mask per window and client, so the reasons
// are merged here and the mask is the union of those still wanted; a window a
// reason no longer follows keeps what the others want.
//
// The window comes from another program (a selection's owner, an XdndEnter's field,
// an XdndProxy), so it may name a window of ours, or the root: those already have
// the masks the back end set for them, and are never watched as foreign windows
// (a hostile message naming one would otherwise take their input away).
#include "pm/backend/x11/x11_backend.h"

namespace pm::backend::x11 {

bool X11Backend::ownWindow(Window w) const {
  return w == root_ || w == selectionWindow_ || w == dragWindow_ || findX(w) != nullptr;
}

bool X11Backend::watchForeign(Window w, Watch why, long mask) {
  if (!w || ownWindow(w)) return false;
  auto& reasons = foreign_[w];
  reasons[why] = mask;
  long all = 0;
  for (const auto& [reason, m] : reasons) all |= m;
  XSelectInput(dpy_, w, all);
  return true;
}

void X11Backend::unwatchForeign(Window w, Watch why, bool gone) {
  auto it = foreign_.find(w);
  if (it == foreign_.end() || it->second.erase(why) == 0) return;
  long all = 0;
  for (const auto& [reason, m] : it->second) all |= m;
  if (it->second.empty()) foreign_.erase(it);
  // A window that went may come back as a new one of another program under its id.
  if (!gone) XSelectInput(dpy_, w, all);
}

}  // namespace pm::backend::x11
