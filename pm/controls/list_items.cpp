// List box items packed into blocks (see list_items.h).
#include "pm/controls/list_items.h"

#include <cstring>
#include <new>

namespace pm::controls {
namespace {

constexpr size_t kBlockBytes = 64 * 1024;

}  // namespace

const char* ListItems::Blocks::store(std::string_view text) {
  const size_t n = text.size();
  if (n == 0) return "";
  if (n > kBlockBytes / 4) {
    // A long text has a block of its own; short ones go on filling the current one.
    auto own = std::make_unique<char[]>(n);
    std::memcpy(own.get(), text.data(), n);
    blocks.push_back(std::move(own));
    bytes += n;
    return blocks.back().get();
  }
  if (!current || used + n > kBlockBytes) {
    blocks.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
    bytes += kBlockBytes;
    current = blocks.back().get();
    used = 0;
  }
  char* at = current + used;
  std::memcpy(at, text.data(), n);
  used += n;
  return at;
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
  const char* stored = blocks_.store(text);
  try {
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at),
                    Entry{stored, static_cast<uint32_t>(text.size()), 0});
  } catch (...) {
    dead_ += text.size();
    throw;
  }
  live_ += text.size();
}

void ListItems::setText(size_t i, std::string_view text) {
  const char* stored = blocks_.store(text);
  Entry& e = entries_[i];
  dead_ += e.length;
  live_ -= e.length;
  e.text = stored;
  e.length = static_cast<uint32_t>(text.size());
  live_ += text.size();
  packIfMostlyDead();
}

void ListItems::erase(size_t i) {
  const Entry& e = entries_[i];
  dead_ += e.length;
  live_ -= e.length;
  if (e.selected) --selected_;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
  packIfMostlyDead();
}

void ListItems::clear() {
  entries_.clear();
  entries_.shrink_to_fit();
  blocks_ = Blocks{};
  live_ = dead_ = selected_ = 0;
}

size_t ListItems::bytesHeld() const { return blocks_.bytes + entries_.capacity() * sizeof(Entry); }

// The texts packed anew when most of what the blocks hold is dead. When there is no
// memory for that, the old blocks simply stay.
void ListItems::packIfMostlyDead() {
  if (dead_ < kBlockBytes || dead_ < live_) return;
  try {
    Blocks fresh;
    std::vector<const char*> moved;
    moved.reserve(entries_.size());
    for (const Entry& e : entries_) moved.push_back(fresh.store({e.text, e.length}));
    for (size_t i = 0; i < entries_.size(); ++i) entries_[i].text = moved[i];
    blocks_ = std::move(fresh);
    dead_ = 0;
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace pm::controls
