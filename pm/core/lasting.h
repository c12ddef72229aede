// State of the platform that lasts as long as the process: made on first use, never
// destroyed by the exit handlers.
//
// Exit handlers destroy function-local statics in the reverse order of their making,
// which says nothing about which state refers to which: a window's destruction looks
// up the resource table, closing the back end destroys its windows. A process that
// ends without WinTerminate (exit() called from a window procedure or a library)
// would also run them from the middle of a call. So none of that runs at exit: the
// state stays reachable until the system frees the process, and WinTerminate
// releases what it holds in an order of its own.
#pragma once

namespace pm {

template <typename T>
T& lasting() {
  static T* p = new T();
  return *p;
}

}  // namespace pm
