// List box items packed into blocks (see list_items.h).
#include "pm/controls/list_items.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "pm/base/page_maker.h"

namespace pm::controls {
namespace {

// A list's first blocks are allocated one by one; after this many, they are cut from
// slabs of kSlabBytes, aligned to their size, which the kernel is asked to back with
// huge pages.
constexpr size_t kBlocksBeforeSlabs = 32;
constexpr size_t kSlabBytes = 2 * 1024 * 1024;
// Slabs are cut from arenas of this many, so that a growing list seldom maps memory.
constexpr size_t kArenaBytes = 16 * kSlabBytes;

}  // namespace

// ---- Memory ---------------------------------------------------------------------------

void ListItems::Memory::Free::operator()(char* p) const { std::free(p); }

ListItems::Memory::~Memory() {
  if (ahead_) base::pages::forget(ahead_, kSlabBytes);
}

ListItems::Memory& ListItems::Memory::operator=(Memory&& other) noexcept {
  if (ahead_) base::pages::forget(ahead_, kSlabBytes);
  owned_ = std::move(other.owned_);
  held_ = std::exchange(other.held_, 0);
  blocks_ = std::exchange(other.blocks_, 0);
  slab_ = std::exchange(other.slab_, nullptr);
  slabLeft_ = std::exchange(other.slabLeft_, 0);
  arena_ = std::exchange(other.arena_, nullptr);
  arenaLeft_ = std::exchange(other.arenaLeft_, 0);
  ahead_ = std::exchange(other.ahead_, nullptr);
  return *this;
}

char* ListItems::Memory::allocate(size_t n, size_t alignment) {
  void* p = alignment ? std::aligned_alloc(alignment, n) : std::malloc(n);
  if (!p) throw std::bad_alloc();
  std::unique_ptr<char, Free> own(static_cast<char*>(p));
  owned_.push_back(std::move(own));
  held_ += n;
  return static_cast<char*>(p);
}

char* ListItems::Memory::block() {
  if (blocks_ < kBlocksBeforeSlabs) {
    char* b = allocate(kBlockBytes, 0);
    ++blocks_;
    return b;
  }
  if (slabLeft_ == 0) {
    if (arenaLeft_ == 0) {
      arena_ = allocate(kArenaBytes, kSlabBytes);
      // Only advice: without huge pages the slabs are ordinary memory.
      madvise(arena_, kArenaBytes, MADV_HUGEPAGE);
      arenaLeft_ = kArenaBytes;
    }
    slab_ = arena_;
    arena_ += kSlabBytes;
    arenaLeft_ -= kSlabBytes;
    slabLeft_ = kSlabBytes;
    // A list this large goes on growing: the next slab's pages are made while this
    // one fills.
    if (ahead_) base::pages::forget(ahead_, kSlabBytes);
    ahead_ = arenaLeft_ ? arena_ : nullptr;
    if (ahead_) base::pages::makeAhead(ahead_, kSlabBytes);
  }
  char* b = slab_;
  slab_ += kBlockBytes;
  slabLeft_ -= kBlockBytes;
  ++blocks_;
  return b;
}

char* ListItems::Memory::own(size_t n) { return allocate(n, 0); }

// ---- Texts ----------------------------------------------------------------------------

ListItems::Entry ListItems::Texts::store(std::string_view text, Memory& memory) {
  const size_t n = text.size();
  if (n == 0) return Entry{0, 0, 0, 0};
  if (blocks.size() >= 0xFFFFFFFFu) throw std::bad_alloc();
  const auto index = static_cast<uint32_t>(blocks.size());
  if (n > kMostSharedBytes) {
    // A long text has a block of its own; short ones go on filling the current one.
    char* own = memory.own(n);
    std::memcpy(own, text.data(), n);
    blocks.push_back({own, n});
    return Entry{index, 0, kOwnBlock, 0};
  }
  if (!filling || used + n > kBlockBytes) {
    blocks.push_back({memory.block(), kBlockBytes});
    current = index;
    filling = true;
    used = 0;
  }
  return append(text);
}

// ---- Entries --------------------------------------------------------------------------

void ListItems::Entries::insert(size_t at, const Entry& e, Memory& memory) {
  if (size_ == chunks_.size() * kChunkEntries) {
    // The chunks are blocks of the list's memory, which keeps them also when this
    // push fails.
    chunks_.push_back(reinterpret_cast<Entry*>(memory.block()));
  }
  // The entries from `at` on move one place back, chunk by chunk from the end.
  size_t free = size_++;
  while (free > at) {
    Entry* chunk = chunks_[free / kChunkEntries];
    const size_t inChunk = free % kChunkEntries;
    if (inChunk == 0) {
      chunk[0] = chunks_[free / kChunkEntries - 1][kChunkEntries - 1];
      --free;
      continue;
    }
    const size_t from = std::max(at, free - inChunk);
    std::memmove(&chunk[from % kChunkEntries + 1], &chunk[from % kChunkEntries],
                 (free - from) * sizeof(Entry));
    free = from;
  }
  (*this)[at] = e;
}

void ListItems::Entries::erase(size_t at) {
  // The entries after `at` move one place forward, chunk by chunk.
  size_t free = at;
  while (free + 1 < size_) {
    Entry* chunk = chunks_[free / kChunkEntries];
    const size_t inChunk = free % kChunkEntries;
    if (inChunk == kChunkEntries - 1) {
      chunk[inChunk] = chunks_[free / kChunkEntries + 1][0];
      ++free;
      continue;
    }
    const size_t to = std::min(size_ - 1, free - inChunk + kChunkEntries - 1);
    std::memmove(&chunk[inChunk], &chunk[inChunk + 1], (to - free) * sizeof(Entry));
    free = to;
  }
  --size_;
}

// ---- Items ----------------------------------------------------------------------------

void ListItems::select(size_t i, bool on) {
  Entry& e = entries_[i];
  if (e.selected == on) return;
  e.selected = on;
  if (on)
    ++selected_;
  else
    --selected_;
}

void ListItems::selectNone() {
  if (selected_ == 0) return;
  for (size_t i = 0; i < entries_.size(); ++i) entries_[i].selected = 0;
  selected_ = 0;
}

void ListItems::insertAnywhere(size_t at, std::string_view text) {
  const Entry stored = texts_.store(text, memory_);
  try {
    entries_.insert(at, stored, memory_);
  } catch (...) {
    dead_ += text.size();
    throw;
  }
  live_ += text.size();
}

void ListItems::setText(size_t i, std::string_view text) {
  const Entry stored = texts_.store(text, memory_);
  Entry& e = entries_[i];
  const size_t old = texts_.text(e).size();
  dead_ += old;
  live_ -= old;
  e.block = stored.block;
  e.offset = stored.offset;
  e.length = stored.length;
  live_ += text.size();
  packIfMostlyDead();
}

void ListItems::erase(size_t i) {
  const Entry& e = entries_[i];
  const size_t old = texts_.text(e).size();
  dead_ += old;
  live_ -= old;
  if (e.selected) --selected_;
  entries_.erase(i);
  packIfMostlyDead();
}

void ListItems::clear() {
  entries_ = Entries{};
  texts_ = Texts{};
  memory_ = Memory{};
  live_ = dead_ = selected_ = 0;
}

size_t ListItems::bytesHeld() const {
  return memory_.held() + texts_.blocks.capacity() * sizeof(Texts::Block) + entries_.held();
}

// The texts packed anew when most of what the blocks hold is dead. When there is no
// memory for that, the old blocks simply stay.
void ListItems::packIfMostlyDead() {
  if (dead_ < kBlockBytes || dead_ < live_) return;
  try {
    Memory memory;
    Texts texts;
    Entries entries;
    for (size_t i = 0; i < entries_.size(); ++i) {
      Entry m = texts.store(texts_.text(entries_[i]), memory);
      m.selected = entries_[i].selected;
      entries.insert(i, m, memory);
    }
    entries_ = std::move(entries);
    texts_ = std::move(texts);
    memory_ = std::move(memory);
    dead_ = 0;
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace pm::controls
