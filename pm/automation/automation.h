// The automation script (PM_SCRIPT) and its transcript (PM_TRANSCRIPT).
//
// start() reads the environment once. With a script set it turns message boxes to
// "answer OK at once", opens the transcript (standard output by default) and makes it
// the listener of the platform's events, so that message boxes, alarms and beeps are
// written as they happen, even before WinInitialize. Once a back end is open it
// installs the idle handler through which the script's commands run, one per idle
// moment of whichever loop is running; after the last command it posts WM_QUIT.
//
// start() is safe to call at any time and more than once: WinInitialize calls it after
// opening the back end, and the first event or message box calls it earlier.
//
// Tests run scripts in-process with beginScript / runScriptText, without the
// environment; only one script runs at a time.
//
// Start reading at start(); a script's lines become commands in script.h and run in
// interpreter.h, its user actions go to the back end through input.h, what it reads
// off the screen is observe.h, and its screenshots are screenshot.h.
#pragma once

#include <string>
#include <string_view>

#include "pm/automation/interpreter.h"
#include "pm/os2def.h"

namespace pm::automation {

void start();

// Installs `text` as the running script, answers and events going to `sink`: message
// boxes answer OK at once until the script says otherwise, and each idle moment of the
// loop runs the next command. The script's end posts WM_QUIT. Needs an open back end.
void beginScript(std::string_view text, Sink sink);

// Whether the running script has run its last command.
bool scriptFinished();

// Takes the running script down again: idle handler, event listener and the message
// box setting are as before beginScript.
void endScript();

// beginScript, then the message loop of `hab` until WM_QUIT (which it removes from
// the queue), then endScript.
void runScriptText(HAB hab, std::string_view text, Sink sink);

}  // namespace pm::automation
