// The drag manager: the Drg* calls of the public interface (pmdrag.h), the drags a
// program starts and the rendering conversations that follow a drop, within the
// program and with other programs.
//
// Start reading at DrgDrag (drag_loop.cpp), the modal loop of a drag, and the drag
// records it carries (draginfo.h) with their string handles (strings.h); a drop's
// rendering conversation runs on transfers (transfer.h), and what the drag shows
// meanwhile is feedback.h and drag_view.h. Drags between two programs go over a
// socket (link.h, in the messages of wire.h) and are conducted by remote.h. Other
// programs' drags and drops reach us through the back end: files and text dropped from
// another program (desktop_drop.cpp, checked by dropped_files.h, copied by
// file_copy.h, text taken by dropped_text.h), and a direct save of one of
// our items where another program asks for it (desktop_save.h).
//
// The core reaches the drag manager only through the hooks it is wired to
// (pm/core/hooks.h): remote::startSession (remote.h), and descriptorReady and
// desktopDrag below.
#pragma once

#include "pm/backend/backend.h"

namespace pm::drag {

// Another program's drag over our windows: a Desktop* event of the back end.
// Without a session of the drag manager the drag is refused.
void desktopDrag(const pm::backend::Event& e);

// A descriptor the drag manager asked the back end to watch has input: one of a drop
// from another program (its copies, its text) or of a link to another program
// (remote.h).
void descriptorReady(int fd);

}  // namespace pm::drag
