// The items of a list box: their texts and selection, for any number of items.
//
// Texts are packed back to back into blocks of 64 KiB (a longer text gets a block of
// its own), and each item is one small entry: where its text is, how long it is, and
// whether it is selected. An item thus costs its text's bytes and 16 more, and
// filling a list wastes at most the unused end of each block. A text that is
// replaced or deleted leaves its bytes behind until the dead bytes outweigh the live
// ones; then the texts are packed anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace pm::controls {

class ListItems {
 public:
  // The longest text an item holds.
  static constexpr size_t kMostTextBytes = 0xFFFFFFFFu >> 1;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  std::string_view text(size_t i) const { return {entries_[i].text, entries_[i].length}; }
  bool selected(size_t i) const { return entries_[i].selected; }
  void select(size_t i, bool on);
  // Clears every selection.
  void selectNone();
  size_t selectedCount() const { return selected_; }

  // Inserts before item `at` (size(): at the end). Throws std::bad_alloc when out of
  // memory, and then nothing changed. `text` must be at most kMostTextBytes long.
  void insert(size_t at, std::string_view text);
  void setText(size_t i, std::string_view text);
  void erase(size_t i);
  void clear();

  // Bytes held for the texts and the entries (for the memory a list costs).
  size_t bytesHeld() const;

 private:
  struct Entry {
    const char* text;
    uint32_t length : 31;
    uint32_t selected : 1;
  };

  struct Blocks {
    std::vector<std::unique_ptr<char[]>> blocks;
    size_t bytes = 0;         // of all blocks
    char* current = nullptr;  // the block short texts go to, and how much of it is used
    size_t used = 0;
    const char* store(std::string_view text);
  };

  void packIfMostlyDead();

  std::vector<Entry> entries_;
  Blocks blocks_;
  size_t live_ = 0;  // bytes of the items' texts
  size_t dead_ = 0;  // bytes no item refers to any more
  size_t selected_ = 0;
};

}  // namespace pm::controls
