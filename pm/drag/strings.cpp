// The string handle table behind DrgAddStrHandle, DrgQueryStrName,
// DrgQueryStrNameLen and DrgDeleteStrHandle.
//
// Invariant: a number is in the table exactly while its handle is live, and then it
// counts as "strhandle". Numbers start far from 0 and only grow, across sessions too:
// the table is the session's, the numbering the process's.
//
// A large drag makes four handles an item, three of them with the text of the item
// before (type, mechanism and format, folder), so a handle costs little: the table is
// a run of (number, text) slots in the order the numbers were issued, found by
// binary search, with deleted slots swept out once they outnumber the live ones; the
// texts live in blocks of a few kilobytes, each text once however many of the last
// few handles share it, and a block goes when its last text does. The accounting
// asks the table for its handles when it reports them, rather than keeping a line of
// its own for each.
#include "pm/drag/strings.h"
#include "pm/core/entry.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string>

#include "pm/base/state.h"
#include "pm/core/accounting.h"
#include "pm/drag/fail.h"

namespace pm::drag::strings {
namespace {

constexpr const char* kKind = "strhandle";
constexpr size_t kBlockBytes = 4096;
constexpr size_t kLookBack = 8;  // how many of the last handles may lend their text

struct Block;

// One stored text: its block, its length, then its bytes.
struct Text {
  Block* block;
  uint32_t size;
  std::string_view view() const { return {reinterpret_cast<const char*>(this + 1), size}; }
};

struct Block {
  size_t capacity;
  size_t used = 0;
  size_t uses = 0;  // slots that refer to a text here
  char* bytes() { return reinterpret_cast<char*>(this + 1); }
};

struct Slot {
  HSTR handle;
  Text* text;  // null once deleted
};

struct Table : base::SlotState, accounting::Source {
  static constexpr base::Slot kSlot = base::Slot::DragStrings;
  std::deque<Slot> slots;  // in the order of their numbers
  size_t live = 0;
  Block* current = nullptr;  // where new texts go

  Table() { accounting::addSource(kKind, this); }
  // The handles still live at the end are the program's leaks: they move to the
  // accounting's own entries, which report them after the session.
  ~Table() override {
    accounting::removeSource(kKind, this);
    for (const Slot& s : slots)
      if (s.text) accounting::add(kKind, id(s.handle), describe(s));
    for (Slot& s : slots)
      if (s.text) release(s.text);
    if (current && current->uses == 0) std::free(current);
  }

  static const void* id(HSTR handle) { return reinterpret_cast<const void*>(handle); }
  static std::string describe(const Slot& s) {
    return "HSTR " + std::to_string(s.handle) + " \"" + std::string(s.text->view().substr(0, 40)) +
           "\"";
  }

  size_t liveCount() const override { return live; }
  void describe(std::vector<accounting::Entry>& out) const override {
    for (const Slot& s : slots)
      if (s.text) out.push_back({id(s.handle), describe(s)});
  }

  Slot* find(HSTR handle) {
    auto it = std::lower_bound(slots.begin(), slots.end(), handle,
                               [](const Slot& s, HSTR h) { return s.handle < h; });
    if (it == slots.end() || it->handle != handle || !it->text) return nullptr;
    return &*it;
  }

  // A text equal to `text` that one of the last few live handles holds, or a new one.
  Text* store(std::string_view text) {
    size_t looked = 0;
    for (auto it = slots.rbegin(); it != slots.rend() && looked < kLookBack; ++it) {
      if (!it->text) continue;
      ++looked;
      if (it->text->view() == text) {
        ++it->text->block->uses;
        return it->text;
      }
    }
    const size_t need = (sizeof(Text) + text.size() + alignof(Text) - 1) & ~(alignof(Text) - 1);
    if (!current || current->capacity - current->used < need) {
      if (current && current->uses == 0) std::free(current);
      const size_t capacity = std::max(kBlockBytes - sizeof(Block), need);
      void* raw = std::malloc(sizeof(Block) + capacity);
      if (!raw) throw std::bad_alloc();
      current = new (raw) Block{capacity};
    }
    Text* t =
        new (current->bytes() + current->used) Text{current, static_cast<uint32_t>(text.size())};
    std::memcpy(t + 1, text.data(), text.size());
    current->used += need;
    ++current->uses;
    return t;
  }

  void release(Text* t) {
    Block* b = t->block;
    if (--b->uses > 0) return;
    if (b == current)
      b->used = 0;
    else
      std::free(b);
  }

  // Drops the deleted slots once they are the greater part, and the room they held.
  void sweep() {
    if (slots.size() - live <= std::max<size_t>(live, 64)) return;
    std::erase_if(slots, [](const Slot& s) { return !s.text; });
    slots.shrink_to_fit();
  }
};

// The open session's handles; null without a session.
Table* handles() { return base::sessionState<Table>(); }

struct Numbering : base::SlotState {
  static constexpr base::ProcessSlot kSlot = base::ProcessSlot::DragNumbering;
  HSTR next = 0x5000'0001;
};

}  // namespace

std::optional<std::string_view> text(HSTR handle) {
  Table* t = handles();
  if (!t) return std::nullopt;
  const Slot* s = t->find(handle);
  if (!s) return std::nullopt;
  return s->text->view();
}

HSTR add(std::string_view text) {
  Table* t = handles();
  if (!t) return 0;
  if (text.size() > UINT32_MAX) throw std::bad_alloc();
  Text* stored = t->store(text);
  HSTR handle = base::processState<Numbering>().next++;
  try {
    t->slots.push_back({handle, stored});
  } catch (...) {
    t->release(stored);
    throw;
  }
  ++t->live;
  return handle;
}

bool erase(HSTR handle) {
  Table* t = handles();
  if (!t) return false;
  Slot* s = t->find(handle);
  if (!s) return false;
  t->release(s->text);
  s->text = nullptr;
  --t->live;
  t->sweep();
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
