// The trace sink (see trace.h): channel names and the line format.
#include "pm/base/trace.h"

#include <cstdio>
#include <string>

namespace pm::trace {
namespace {

// Turns a PM_TRACE value into a bit mask and writes the lines of the channels that are on. One
// table pairs names with bits and serves both ways: parse() finds the bits of each word, line()
// the name for its prefix. line() asks on() first, so a channel that is off costs no formatting.
struct Name {
  std::string_view name;
  Channel channel;
};

constexpr Name kNames[] = {
    {"msg", kMsg},     {"input", kInput},   {"x11", kX11},         {"drag", kDrag},
    {"paint", kPaint}, {"access", kAccess}, {"wayland", kWayland},
};

std::string_view channelName(Channel channel) {
  for (const Name& n : kNames)
    if (n.channel == channel) return n.name;
  return "?";
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

unsigned parse(std::string_view value) {
  unsigned channels = 0;
  while (!value.empty()) {
    size_t comma = value.find(',');
    std::string_view word = trim(value.substr(0, comma));
    // Without a comma the value must be emptied by hand: npos + 1 wraps to 0, and substr(0) would
    // give the same text again without end.
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    if (word == "1") {
      channels |= kMsg;  // the one flag of old
    } else if (word == "all") {
      for (const Name& n : kNames) channels |= n.channel;
    } else {
      for (const Name& n : kNames)
        if (word == n.name) channels |= n.channel;
    }
  }
  return channels;
}

void line(Channel channel, std::string_view text) {
  if (!on(channel)) return;
  std::string out = "[";
  out += channelName(channel);
  out += "] pm: ";
  out += text;
  out += '\n';
  std::fputs(out.c_str(), stderr);
}

}  // namespace pm::trace
