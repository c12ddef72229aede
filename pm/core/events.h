// Events that tests and the automation transcript observe: message boxes, alarms
// and beeps. Each is reported as one line in the transcript's format
// (msgbox "CAPTION" "TEXT", alarm warning, beep FREQ MS) to every listener: the hook
// a test set with PmSetEventHook and the automation transcript.
//
// The sound itself is the back end's business; `beep` and `alarm` here only report.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "pm/os2def.h"

namespace pm::events {

// A double-quoted string with C escapes (\" \\ \n \t \r), other control bytes and every
// byte that is not part of well-formed UTF-8 as \xHH: a quoted string is valid UTF-8.
std::string quote(std::string_view text);

void emit(const std::string& line);
void beep(ULONG frequency, ULONG milliseconds);
void alarm(ULONG type);
void msgbox(std::string_view caption, std::string_view text);
// How many message boxes have opened in this process (so that a part of the
// platform can tell whether a failure was reported already).
unsigned long msgboxesShown();

// An internal listener (the transcript). Replaces the previous one.
void setListener(std::function<void(const std::string&)> listener);

// Whether message boxes answer OK at once (PmSetMsgBoxAuto, or the script's
// "msgboxes auto"). Off by default; a script turns it on.
bool msgBoxAuto();
void setMsgBoxAuto(bool automatic);

}  // namespace pm::events
