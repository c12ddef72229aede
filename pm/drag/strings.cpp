// The string handle table behind DrgAddStrHandle, DrgQueryStrName,
// DrgQueryStrNameLen and DrgDeleteStrHandle.
//
// Invariant: a number is in the table exactly while its handle is live, and then it
// is also accounted as "strhandle". Numbers start far from 0 and only grow, across
// sessions too: the table is the session's, the numbering the process's.
#include "pm/drag/strings.h"
#include "pm/core/entry.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "pm/base/state.h"
#include "pm/core/accounting.h"
#include "pm/drag/fail.h"

namespace pm::drag::strings {
namespace {

struct Table : base::SlotState {
  static constexpr base::Slot kSlot = base::Slot::DragStrings;
  std::unordered_map<HSTR, std::string> texts;
};

struct Numbering : base::SlotState {
  static constexpr base::ProcessSlot kSlot = base::ProcessSlot::DragNumbering;
  HSTR next = 0x5000'0001;
};

// The open session's handles; null without a session.
Table* handles() { return base::sessionState<Table>(); }

const void* accountingId(HSTR handle) { return reinterpret_cast<const void*>(handle); }

}  // namespace

std::optional<std::string_view> text(HSTR handle) {
  const Table* t = handles();
  if (!t) return std::nullopt;
  auto it = t->texts.find(handle);
  if (it == t->texts.end()) return std::nullopt;
  return std::string_view(it->second);
}

HSTR add(std::string_view text) {
  Table* t = handles();
  if (!t) return 0;
  HSTR handle = base::processState<Numbering>().next++;
  auto& stored = t->texts.emplace(handle, std::string(text)).first->second;
  std::string what = "HSTR " + std::to_string(handle) + " \"" + stored.substr(0, 40) + "\"";
  pm::accounting::add("strhandle", accountingId(handle), std::move(what));
  return handle;
}

bool erase(HSTR handle) {
  Table* t = handles();
  if (!t || t->texts.erase(handle) == 0) return false;
  pm::accounting::remove("strhandle", accountingId(handle));
  return true;
}

}  // namespace pm::drag::strings

using namespace pm::drag;

extern "C" {

HSTR DrgAddStrHandle(PCSZ psz) try {
  if (injectedFailure("DrgAddStrHandle")) return 0;
  if (!psz) return fail(PMERR_INVALID_PARAMETERS, 0UL);
  HSTR handle = strings::add(psz);
  if (!handle) return fail(PMERR_NOT_IN_A_PM_SESSION, 0UL);
  return handle;
} catch (...) {
  return pm::core::failedEntry<HSTR>({});
}

BOOL DrgDeleteStrHandle(HSTR hstr) try {
  if (injectedFailure("DrgDeleteStrHandle")) return FALSE;
  if (!strings::erase(hstr)) return fail(PMERR_INVALID_PARAMETERS, FALSE);
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

ULONG DrgQueryStrNameLen(HSTR hstr) try {
  if (injectedFailure("DrgQueryStrNameLen")) return 0;
  auto text = strings::text(hstr);
  if (!text) return fail(PMERR_INVALID_PARAMETERS, 0UL);
  return text->size();
} catch (...) {
  return pm::core::failedEntry<ULONG>({});
}

// Copies at most cbBuffer - 1 characters and a NUL. On failure the buffer, when it
// has room, holds an empty string, so that a caller that does not check the result
// still reads a terminated text.
ULONG DrgQueryStrName(HSTR hstr, ULONG cbBuffer, PSZ pBuffer) try {
  bool room = pBuffer && cbBuffer > 0;
  if (injectedFailure("DrgQueryStrName")) {
    if (room) pBuffer[0] = '\0';
    return 0;
  }
  auto text = strings::text(hstr);
  if (!text || !room) {
    if (room) pBuffer[0] = '\0';
    return fail(PMERR_INVALID_PARAMETERS, 0UL);
  }
  size_t n = std::min<size_t>(text->size(), cbBuffer - 1);
  std::memcpy(pBuffer, text->data(), n);
  pBuffer[n] = '\0';
  return n;
} catch (...) {
  return pm::core::failedEntry<ULONG>({});
}

}  // extern "C"
