// The trace: lines on standard error for people debugging the platform, in channels
// chosen with PM_TRACE when a session starts:
//
//   PM_TRACE=msg,input,x11,wayland,drag,paint,access   any of the channels, comma-separated
//   PM_TRACE=all                        every channel
//   PM_TRACE=1                          msg alone
//
// Each line names its channel: `[msg] pm: 1 sent frame#1 WM_CLOSE mp1=0x0 mp2=0x0`.
// This room lies below every other, so that the core, the drag manager and the back
// ends write to the same sink without knowing one another. Nothing is traced outside
// a session.
#pragma once

#include <string_view>

#include "pm/base/state.h"

namespace pm::trace {

enum Channel : unsigned {
  kMsg = 1,      // every sent, posted and input message (the core)
  kInput = 2,    // every input event the core reads from the back end
  kX11 = 4,      // every X event the X11 back end translates or drops
  kDrag = 8,     // the drag loop's steps
  kPaint = 16,   // paint passes
  kAccess = 32,  // the accessibility bridge: started or not, what it was asked to listen to
  kWayland = 64  // the Wayland back end's data device: each event by name, what it became
};

// The channels a PM_TRACE value names; unknown names are left out.
unsigned parse(std::string_view value);

// Whether the open session traces `channel`.
inline bool on(Channel channel) {
  const base::Session* s = base::session();
  return s && (s->traceChannels & channel) != 0;
}

// Writes one line of `channel` (without the newline) when the channel is on.
void line(Channel channel, std::string_view text);

}  // namespace pm::trace
