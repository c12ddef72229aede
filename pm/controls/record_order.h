// The order of a container's records: an array of record pointers that grows at its
// end and opens gaps where records are inserted in the middle.
//
// A container of a million records holds 8 MB of order. Grown the usual way (a new
// block twice the size, everything copied over) it would copy the whole array every
// time it doubles, into fresh memory that the kernel has to clear first. A large
// array lives in a mapping of its own instead, which grows in place or is moved by
// remapping its pages, so that only the pages new records need are ever cleared. A
// small one is an ordinary allocation.
#pragma once

#include <cstddef>

#include "pm/pm.h"

namespace pm::controls {

class RecordOrder {
 public:
  RecordOrder() = default;
  RecordOrder(const RecordOrder&) = delete;
  RecordOrder& operator=(const RecordOrder&) = delete;
  ~RecordOrder() { release(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  PMINIRECORDCORE operator[](size_t i) const { return data_[i]; }
  PMINIRECORDCORE& operator[](size_t i) { return data_[i]; }
  PMINIRECORDCORE back() const { return data_[size_ - 1]; }

  // Opens `n` places at `at` (at <= size()); what they hold is the caller's to set.
  // Throws std::bad_alloc when memory runs out, and then nothing changed.
  void insertGap(size_t at, size_t n);
  // Room for `count` records, made now when that is a large array (a mapping of its
  // own); a small one grows as records come. Throws std::bad_alloc.
  void expect(size_t count);
  // Keeps the first `n` records (n <= size()).
  void truncate(size_t n) { size_ = n; }
  // Empties the array and gives its memory back.
  void release();

 private:
  void grow(size_t capacity);

  PMINIRECORDCORE* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool mapped_ = false;  // data_ is a mapping of its own
};

}  // namespace pm::controls
