// The message trace (PM_TRACE=1): one line per delivered message on standard error,
// with the nesting depth, how it arrived, the receiver by readable name, the message
// by name and its parameters in hexadecimal.
#pragma once

#include <string>

#include "pm/core/message.h"

namespace pm::core {

void setTracing(bool on);
bool tracing();
std::string messageName(ULONG msg);
// "WM_CONTROL(FID_CLIENT, CN_DRAGOVER)" style name with the parameters decoded where
// that helps; the plain name otherwise.
std::string describeMessage(ULONG msg, MPARAM mp1, MPARAM mp2);
// `from`: the sending or posting window, 0 when the message came from outside any
// window procedure or from input.
std::string traceLine(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, Via via, int depth, HWND from);
void trace(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, Via via, int depth, HWND from);

}  // namespace pm::core
