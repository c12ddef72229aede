// Copying between descriptors (copy_bytes.h).
#include "pm/drag/copy_bytes.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace pm::drag {

bool copyBytes(int in, int out) {
  char buf[1 << 16];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    // A signal came before any byte was read, so the read is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    // A write may take fewer bytes than asked; `done` makes the next one continue after them.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
  }
}

}  // namespace pm::drag
