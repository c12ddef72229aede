// Copying a file's bytes from one open descriptor to another: how the drag manager
// hands a file on when it stands in for one side of a rendering (a direct save, a
// file dropped from another program).
#pragma once

namespace pm::drag {

// Reads `in` to its end and writes every byte to `out`; false when a read or a write
// fails. Neither descriptor is closed.
bool copyBytes(int in, int out);

}  // namespace pm::drag
