// Event reporting behind PmSetEventHook / PmSetMsgBoxAuto.
//
// The automation script must see every event and answer every message box from the
// program's first instruction on, so the first event and the first question about
// message boxes start the automation (it reads the environment only once).
#include "pm/core/events.h"

#include <cstdio>

#include "pm/base/state.h"
#include "pm/core/hooks.h"
#include "pm/pmtest.h"

namespace pm::events {
namespace {

// The process's: events are written from the program's first instruction on.
struct State : base::SlotState {
  static constexpr base::ProcessSlot kSlot = base::ProcessSlot::Events;
  PFNPMEVENT hook = nullptr;
  PVOID hookUser = nullptr;
  std::function<void(const std::string&)> listener;
  bool msgBoxAuto = false;
};

State& events() { return base::processState<State>(); }

}  // namespace

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

void emit(const std::string& line) {
  pm::core::startAutomation();
  State& s = events();
  if (s.hook) s.hook(line.c_str(), s.hookUser);
  if (s.listener) s.listener(line);
}

void beep(ULONG frequency, ULONG milliseconds) {
  emit("beep " + std::to_string(frequency) + " " + std::to_string(milliseconds));
}

void alarm(ULONG type) {
  static const char* const names[] = {"warning", "note", "error"};
  emit(std::string("alarm ") + (type < 3 ? names[type] : "warning"));
}

void msgbox(std::string_view caption, std::string_view text) {
  emit("msgbox " + quote(caption) + " " + quote(text));
}

void setListener(std::function<void(const std::string&)> listener) {
  events().listener = std::move(listener);
}

bool msgBoxAuto() {
  pm::core::startAutomation();
  return events().msgBoxAuto;
}
void setMsgBoxAuto(bool automatic) { events().msgBoxAuto = automatic; }

}  // namespace pm::events

extern "C" {

void PmSetEventHook(PFNPMEVENT pfn, PVOID pUser) {
  pm::events::events().hook = pfn;
  pm::events::events().hookUser = pUser;
}

void PmSetMsgBoxAuto(BOOL fAuto) {
  pm::core::startAutomation();
  pm::events::setMsgBoxAuto(fAuto != FALSE);
}

}  // extern "C"
