// Event reporting behind PmSetEventHook / PmSetMsgBoxAuto.
//
// The automation script must see every event and answer every message box from the
// program's first instruction on, so the first event and the first question about
// message boxes start the automation (it reads the environment only once).
#include "pm/core/events.h"
#include "pm/core/entry.h"

#include <cstdio>
#include <new>

#include "pm/base/state.h"
#include "pm/core/hooks.h"
#include "pm/pmtest.h"

namespace pm::events {
namespace {

// The process's: events are written from the program's first instruction on.
struct State : base::SlotState {
  unsigned long msgboxes = 0;  // message boxes opened so far
  static constexpr base::ProcessSlot kSlot = base::ProcessSlot::Events;
  PFNPMEVENT hook = nullptr;
  PVOID hookUser = nullptr;
  std::function<void(const std::string&)> listener;
  bool msgBoxAuto = false;
  // Where a message box's line is written when no memory is left for it.
  std::string spare = std::string(kSpare, '\0');
  static constexpr size_t kSpare = 8192;
};

State& events() { return base::processState<State>(); }

}  // namespace

namespace {

// Length of the well-formed UTF-8 sequence at the start of `s` (1 to 4), or 0 when
// it is not one (a stray continuation byte, a cut or overlong sequence, a surrogate,
// beyond U+10FFFF).
size_t utf8Length(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  size_t n = c < 0x80                 ? 1
             : c >= 0xC2 && c <= 0xDF ? 2
             : c >= 0xE0 && c <= 0xEF ? 3
             : c >= 0xF0 && c <= 0xF4 ? 4
                                      : 0;
  if (n == 0 || s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i)
    if ((b(i) & 0xC0) != 0x80) return 0;
  if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
  if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogates
  if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
  if (c == 0xF4 && b(1) >= 0x90) return 0;  // beyond U+10FFFF
  return n;
}

// Appends `text` quoted to `out`, keeping `out` within `limit` bytes (the text is cut
// short, the closing quote always written).
void quoteInto(std::string& out, std::string_view text, size_t limit) {
  out += '"';
  char buf[8];
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::string_view piece;
    size_t n = 1;
    switch (c) {
      case '"':
        piece = "\\\"";
        break;
      case '\\':
        piece = "\\\\";
        break;
      case '\n':
        piece = "\\n";
        break;
      case '\t':
        piece = "\\t";
        break;
      case '\r':
        piece = "\\r";
        break;
      default:
        n = c < 0x20 || c == 0x7f ? 0 : utf8Length(text.substr(i));
        if (n == 0) {
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          piece = buf;
          n = 1;
        } else {
          piece = text.substr(i, n);
        }
    }
    if (out.size() + piece.size() + 1 > limit) break;
    out += piece;
    i += n;
  }
  out += '"';
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  quoteInto(out, text, std::string::npos);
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

// Also when no memory is left: the line is then written into the buffer set aside
// for it, cut short if it must be.
unsigned long msgboxesShown() { return events().msgboxes; }

void msgbox(std::string_view caption, std::string_view text) {
  ++events().msgboxes;
  std::string line;
  try {
    line = "msgbox " + quote(caption) + " " + quote(text);
  } catch (const std::bad_alloc&) {
    std::string& spare = events().spare;
    spare.clear();
    spare += "msgbox ";
    quoteInto(spare, caption, spare.capacity() / 4);
    spare += ' ';
    quoteInto(spare, text, spare.capacity());
    emit(spare);
    return;
  }
  emit(line);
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

void PmSetEventHook(PFNPMEVENT pfn, PVOID pUser) try {
  pm::events::events().hook = pfn;
  pm::events::events().hookUser = pUser;
} catch (...) {
  pm::core::failedEntry();
}

void PmSetMsgBoxAuto(BOOL fAuto) try {
  pm::core::startAutomation();
  pm::events::setMsgBoxAuto(fAuto != FALSE);
} catch (...) {
  pm::core::failedEntry();
}

}  // extern "C"
