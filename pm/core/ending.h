// The end of a session that comes from outside the program: its display went away,
// or the system asked it to end with a stop signal (pm/backend/stop_signals.h).
//
// endSession says why on standard error, once (a stop signal is a request, not a
// fault, and says nothing), and posts WM_QUIT; from then on every
// loop of the thread ends at once and none waits for input again: WinGetMsg answers
// FALSE, a modal drag ends as cancelled, a message box ends (one opened later answers
// MBID_ERROR without showing). The program then tears down as after the user's last
// close. The reason outlives WinTerminate, so that the program can still ask for it
// at its very end (PmDisplayLost); the next WinInitialize clears it.
#pragma once

namespace pm::core {

enum class Ending { None, DisplayLost, Stopped };

void endSession(Ending why);
// A stop signal caught since the session began ends it here, when it is first asked.
Ending sessionEnding();
inline bool sessionEnded() { return sessionEnding() != Ending::None; }
void resetEnding();

}  // namespace pm::core
