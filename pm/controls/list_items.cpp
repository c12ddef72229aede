// List box items packed into blocks (see list_items.h).
#include "pm/controls/list_items.h"

#include <cstring>
#include <new>

namespace pm::controls {

ListItems::Entry ListItems::Texts::store(std::string_view text) {
  const size_t n = text.size();
  if (n == 0) return Entry{0, 0, 0, 0};
  if (blocks.size() >= 0xFFFFFFFFu) throw std::bad_alloc();
  const auto index = static_cast<uint32_t>(blocks.size());
  if (n > kMostSharedBytes) {
    // A long text has a block of its own; short ones go on filling the current one.
    auto own = std::make_unique_for_overwrite<char[]>(n);
    std::memcpy(own.get(), text.data(), n);
    blocks.push_back({std::move(own), n});
    bytes += n;
    return Entry{index, 0, kOwnBlock, 0};
  }
  if (!filling || used + n > kBlockBytes) {
    blocks.push_back({std::make_unique_for_overwrite<char[]>(kBlockBytes), kBlockBytes});
    bytes += kBlockBytes;
    current = index;
    filling = true;
    used = 0;
  }
  std::memcpy(blocks[current].bytes.get() + used, text.data(), n);
  const Entry e{current, static_cast<uint32_t>(used), static_cast<uint32_t>(n), 0};
  used += n;
  return e;
}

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
  for (Entry& e : entries_) e.selected = 0;
  selected_ = 0;
}

void ListItems::insert(size_t at, std::string_view text) {
  const Entry stored = texts_.store(text);
  try {
    if (at == entries_.size())
      entries_.push_back(stored);
    else
      entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), stored);
  } catch (...) {
    dead_ += text.size();
    throw;
  }
  live_ += text.size();
}

void ListItems::setText(size_t i, std::string_view text) {
  const Entry stored = texts_.store(text);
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
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
  packIfMostlyDead();
}

void ListItems::clear() {
  entries_.clear();
  entries_.shrink_to_fit();
  texts_ = Texts{};
  live_ = dead_ = selected_ = 0;
}

size_t ListItems::bytesHeld() const {
  return texts_.bytes + texts_.blocks.capacity() * sizeof(Block) + entries_.size() * sizeof(Entry);
}

// The texts packed anew when most of what the blocks hold is dead. When there is no
// memory for that, the old blocks simply stay.
void ListItems::packIfMostlyDead() {
  if (dead_ < kBlockBytes || dead_ < live_) return;
  try {
    Texts fresh;
    std::deque<Entry> moved;
    for (const Entry& e : entries_) {
      Entry m = fresh.store(texts_.text(e));
      m.selected = e.selected;
      moved.push_back(m);
    }
    entries_.swap(moved);
    texts_ = std::move(fresh);
    dead_ = 0;
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace pm::controls
