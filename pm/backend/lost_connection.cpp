// The back ends' last events after a lost connection (lost_connection.h).
#include "pm/backend/lost_connection.h"

#include <poll.h>

namespace pm::backend {

bool afterConnectionLost(bool& reported, std::deque<Event>& ready, Inbox& inbox, int timeoutMs,
                         Event& e) {
  if (!reported) {
    reported = true;
    ready.clear();
    e = Event{};
    e.kind = EventKind::DisplayLost;
    return true;
  }
  if (timeoutMs != 0 && inbox.fd() >= 0) {
    pollfd pfd{inbox.fd(), POLLIN, 0};
    if (poll(&pfd, 1, timeoutMs) > 0) inbox.drain();
  }
  return false;
}

}  // namespace pm::backend
