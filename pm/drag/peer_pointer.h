// A drag between two programs of this platform on a desktop where only the target
// sees the pointer over its windows (Wayland: each program sees the pointer over its
// own windows alone, and nobody sees a screen position of another's).
//
// The source's drag names its endpoint and process in the desktop's drag (the back
// end's private type). The target's back end reports such a drag over our windows
// as DesktopDragOver / DesktopDragLeave / DesktopDragDrop events whose offer names
// that program; the target connects to it (the checks of link.h: the same user, and
// the process the offer names) and reports each position on its own screen, and the
// leaving, in Pointer messages. The source's drag loop hears those reports (listen)
// and goes on as over a peer's window it found itself on X11: the offer of its
// record, each position asked with DragOver, the drop; the target's side of the
// conversation is the same as there (remote_target.h). The target's last answer to
// the peer goes back to its back end (answered), for the compositor's pointer.
#pragma once

#include <functional>

#include "pm/backend/backend.h"
#include "pm/drag/remote.h"
#include "pm/drag/wire.h"
#include "pm/pmwin.h"

namespace pm::drag::remote::pointer {

// A peer's report: the pointer over its windows at x, y (its screen), or gone.
struct Report {
  PeerId peer = 0;
  bool over = false;
  SHORT x = 0, y = 0;
};

// The running drag loop hears the reports; an empty function stops it.
void listen(std::function<void(const Report&)> heard);

// A peer's Pointer message.
void onPointer(PeerId id, const wire::Message& m);

// The target's side: a DesktopDrag* event of a peer's drag is handled here; false
// when the event is not about one.
bool desktopDrag(const pm::backend::Event& e);
// Our window's answer to a peer's drag-over.
void answered(PeerId id, MRESULT answer);

}  // namespace pm::drag::remote::pointer
