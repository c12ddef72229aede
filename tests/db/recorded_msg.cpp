// A Msg that formats like the real one (at most 1023 characters) and records.
#include "tests/db/recorded_msg.h"

#include <cstdarg>
#include <cstdio>

#include "vorlante.h"

std::vector<std::string>& recordedMessages() {
  static std::vector<std::string> messages;
  return messages;
}

void Msg(PCSZ szFormat, ...) {
  char buf[1024];
  va_list args;
  va_start(args, szFormat);
  std::vsnprintf(buf, sizeof buf, szFormat, args);
  va_end(args);
  recordedMessages().emplace_back(buf);
}
