// The items of a list box: their texts and selection, for any number of items.
//
// Texts are packed back to back into blocks of 64 KiB (a text longer than a quarter
// of that gets a block of its own), and each item is one entry of 8 bytes: which
// block its text is in, where in it, how long it is, and whether it is selected. An
// item thus costs its text's bytes and 8 more, and filling a list wastes at most the
// unused end of each block. The entries lie in chunks of 64 KiB, so a list that grows
// never copies them and never holds them twice. Once a list is large, its blocks and
// chunks are cut from 2 MiB slabs that the kernel may back with huge pages (one page
// fault for a slab instead of one for every 4 KiB); the slabs are cut from arenas of
// 32 MiB, and the pages of the next slab are made ahead on the page maker's thread
// while one fills. A text that is replaced or deleted leaves its bytes behind until
// the dead bytes outweigh the live ones; then the texts are packed anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace pm::controls {

class ListItems {
 public:
  // The longest text an item holds.
  static constexpr size_t kMostTextBytes = 0xFFFFFFFFu >> 1;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.size() == 0; }

  std::string_view text(size_t i) const { return texts_.text(entries_[i]); }
  bool selected(size_t i) const { return entries_[i].selected; }
  void select(size_t i, bool on);
  // Clears every selection.
  void selectNone();
  size_t selectedCount() const { return selected_; }

  // Inserts before item `at` (size(): at the end). Throws std::bad_alloc when out of
  // memory, and then nothing changed. `text` must be at most kMostTextBytes long.
  // A short text at the end, while the current block and the last chunk have room (a
  // list filled line by line, nearly always), is copied in place here.
  void insert(size_t at, std::string_view text) {
    if (at == entries_.size() && append(text)) [[likely]]
      return;
    insertAnywhere(at, text);
  }
  // Adds a text at the end when it fits as it is (false otherwise, and nothing changed).
  bool append(std::string_view text) {
    if (!texts_.fits(text.size()) || !entries_.roomAtEnd()) return false;
    entries_.append(texts_.append(text));
    live_ += text.size();
    return true;
  }
  void setText(size_t i, std::string_view text);
  void erase(size_t i);
  void clear();

  // Bytes held for the texts and the entries (for the memory a list costs).
  size_t bytesHeld() const;

 private:
  static constexpr size_t kBlockBytes = 64 * 1024;

 public:
  // Texts up to this long share blocks; a longer one has a block of its own.
  static constexpr size_t kMostSharedBytes = kBlockBytes / 4;

 private:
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
  static constexpr size_t kChunkEntries = kBlockBytes / sizeof(Entry);

  // Owns every byte a list holds: blocks of kBlockBytes, and blocks of any size.
  // Nothing is given back before the whole list goes.
  class Memory {
   public:
    Memory() = default;
    Memory(Memory&& other) noexcept { *this = std::move(other); }
    Memory& operator=(Memory&& other) noexcept;
    ~Memory();
    char* block();
    char* own(size_t n);
    size_t held() const { return held_; }

   private:
    struct Free {
      void operator()(char* p) const;
    };
    char* allocate(size_t n, size_t alignment);
    std::vector<std::unique_ptr<char, Free>> owned_;
    size_t held_ = 0;
    size_t blocks_ = 0;     // made by block()
    char* slab_ = nullptr;  // what is left of the slab blocks are cut from
    size_t slabLeft_ = 0;
    char* arena_ = nullptr;  // what is left of the arena slabs are cut from
    size_t arenaLeft_ = 0;
    char* ahead_ = nullptr;  // the next slab, its pages asked to be made ahead
  };

  struct Texts {
    struct Block {
      char* bytes;
      size_t size;
    };
    std::vector<Block> blocks;
    uint32_t current = 0;  // the block short texts go to, when `filling`
    bool filling = false;
    size_t used = 0;  // of the current block
    // Copies the text into a block; the entry that finds it, not selected.
    Entry store(std::string_view text, Memory& memory);
    // Whether a text of `n` bytes, not empty, goes into the current block as it is.
    bool fits(size_t n) const {
      return filling && n - 1 < kMostSharedBytes && used + n <= kBlockBytes &&
             blocks.size() < 0xFFFFFFFFu;
    }
    // Stores a text that fits.
    Entry append(std::string_view text) {
      const size_t n = text.size();
      std::memcpy(blocks[current].bytes + used, text.data(), n);
      const Entry e{current, static_cast<uint32_t>(used), static_cast<uint32_t>(n), 0};
      used += n;
      return e;
    }
    std::string_view text(const Entry& e) const {
      if (e.length == 0) return {"", 0};  // data() never null
      const Block& b = blocks[e.block];
      return {b.bytes + e.offset, e.length == kOwnBlock ? b.size : e.length};
    }
  };

  // The entries in order, in chunks of kChunkEntries.
  class Entries {
   public:
    size_t size() const { return size_; }
    Entry& operator[](size_t i) { return chunks_[i / kChunkEntries][i % kChunkEntries]; }
    const Entry& operator[](size_t i) const {
      return chunks_[i / kChunkEntries][i % kChunkEntries];
    }
    // Throws std::bad_alloc, and then nothing changed.
    void insert(size_t at, const Entry& e, Memory& memory);
    // Whether the last chunk has room for one more entry.
    bool roomAtEnd() const { return size_ < chunks_.size() * kChunkEntries; }
    // Adds an entry at the end, when there is room for it.
    void append(const Entry& e) {
      (*this)[size_] = e;
      ++size_;
    }
    void erase(size_t at);
    size_t held() const { return chunks_.capacity() * sizeof(Entry*); }

   private:
    std::vector<Entry*> chunks_;
    size_t size_ = 0;
  };

  void insertAnywhere(size_t at, std::string_view text);
  void packIfMostlyDead();

  Memory memory_;
  Texts texts_;
  Entries entries_;
  size_t live_ = 0;  // bytes of the items' texts
  size_t dead_ = 0;  // bytes no item refers to any more
  size_t selected_ = 0;
};

}  // namespace pm::controls
