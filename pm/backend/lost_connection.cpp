// The back ends' last events after a lost connection (lost_connection.h).
#include "pm/backend/lost_connection.h"

#include <poll.h>
#include <unistd.h>

#include <cstdint>

namespace pm::backend {

bool afterConnectionLost(bool& reported, std::deque<Event>& ready, int wakeFd, int timeoutMs,
                         Event& e) {
  if (!reported) {
    reported = true;
    ready.clear();
    e = Event{};
    e.kind = EventKind::DisplayLost;
    return true;
  }
  if (timeoutMs != 0 && wakeFd >= 0) {
    pollfd pfd{wakeFd, POLLIN, 0};
    if (poll(&pfd, 1, timeoutMs) > 0) {
      uint64_t v;
      [[maybe_unused]] auto n = ::read(wakeFd, &v, sizeof v);
    }
  }
  return false;
}

}  // namespace pm::backend
