// The signals with which the system asks a program to end: SIGTERM (a shutdown, kill),
// SIGINT (Ctrl+C in its terminal) and SIGHUP (the terminal or the login went away).
//
// While a session is open (install() to restore()) none of them kills the process:
// the handler only notes the signal and writes one byte into a pipe whose read end,
// fd(), each back end waits on beside its display, so that a wait for input ends at
// once. The session then ends as after the program's last close (pm/core/ending.h),
// with all of its clean-up. Each handler runs once (SA_RESETHAND): a second signal
// of the same kind, while the program is still tearing down, ends it the default way.
// A stop signal that was ignored when the session began (nohup, a job started in the
// background of a script) stays ignored.
//
// SIGXFSZ is ignored in that time as well: a write beyond the file size limit then
// fails with EFBIG as a full disk would, instead of killing the process.
#pragma once

namespace pm::backend::stop_signals {

// Takes the signals over, clearing what an earlier session caught.
void install();
// Gives the signals back their dispositions from before install().
void restore();
// The signal caught since install(), 0 when none.
int caught();
// Readable once a signal was caught (and until the next install); -1 when the pipe
// could not be made, in which case a wait notices a signal only when it ends.
int fd();

}  // namespace pm::backend::stop_signals
