// The items of a list box: their texts and selection, for any number of items.
//
// Texts are packed back to back into blocks of 64 KiB (a text longer than a quarter
// of that gets a block of its own), and each item is one entry of 8 bytes: which
// block its text is in, where in it, how long it is, and whether it is selected. An
// item thus costs its text's bytes and 8 more, and filling a list wastes at most the
// unused end of each block. The entries are kept in fixed-size chunks (a deque), so
// a list that grows never copies them and never holds them twice. A text that is
// replaced or deleted leaves its bytes behind until the dead bytes outweigh the live
// ones; then the texts are packed anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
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

  std::string_view text(size_t i) const { return texts_.text(entries_[i]); }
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
  static constexpr size_t kBlockBytes = 64 * 1024;
  // Texts up to this long share blocks; a longer one has a block of its own.
  static constexpr size_t kMostSharedBytes = kBlockBytes / 4;
  // The length of an entry whose text has a block of its own: the block's size.
  static constexpr uint32_t kOwnBlock = 0x7FFF;

  struct Entry {
    uint32_t block;        // in Texts::blocks; any for an empty text
    uint32_t offset : 16;  // of the text in its block
    uint32_t length : 15;  // of the text, or kOwnBlock
    uint32_t selected : 1;
  };
  static_assert(sizeof(Entry) == 8);
  static_assert(kMostSharedBytes < kOwnBlock && kBlockBytes <= 0x10000);

  struct Block {
    std::unique_ptr<char[]> bytes;
    size_t size;
  };

  struct Texts {
    std::vector<Block> blocks;
    size_t bytes = 0;      // of all blocks
    uint32_t current = 0;  // the block short texts go to, when `filling`
    bool filling = false;
    size_t used = 0;  // of the current block
    // Copies the text into a block; the entry that finds it, not selected.
    Entry store(std::string_view text);
    std::string_view text(const Entry& e) const {
      if (e.length == 0) return {"", 0};  // data() never null
      const Block& b = blocks[e.block];
      return {b.bytes.get() + e.offset, e.length == kOwnBlock ? b.size : e.length};
    }
  };

  void packIfMostlyDead();

  std::deque<Entry> entries_;
  Texts texts_;
  size_t live_ = 0;  // bytes of the items' texts
  size_t dead_ = 0;  // bytes no item refers to any more
  size_t selected_ = 0;
};

}  // namespace pm::controls
