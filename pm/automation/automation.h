// The automation script (PM_SCRIPT) and its transcript (PM_TRANSCRIPT).
//
// start() reads the environment once; with a script set it turns message boxes to
// "answer OK at once", opens the transcript and installs the idle handler through
// which the script's commands run in whichever loop is running.
#pragma once

namespace pm::automation {

void start();

}  // namespace pm::automation
