// The message trace (the msg channel of pm/base/trace.h): one line per delivered
// message, with the nesting depth, how it arrived, the receiver by readable name, the
// message by name and its parameters in hexadecimal.
#pragma once

#include <string>

#include "pm/base/trace.h"
#include "pm/core/message.h"

namespace pm::core {

inline bool tracing() { return pm::trace::on(pm::trace::kMsg); }
std::string messageName(ULONG msg);
// "WM_CONTROL(FID_CLIENT, CN_DRAGOVER)" style name with the parameters decoded where
// that helps; the plain name otherwise.
std::string describeMessage(ULONG msg, MPARAM mp1, MPARAM mp2);
// The text of a line (after the channel's prefix). `from`: the sending or posting
// window, 0 when the message came from outside any window procedure or from input.
std::string traceLine(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, Via via, int depth, HWND from);
void trace(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, Via via, int depth, HWND from);

}  // namespace pm::core
