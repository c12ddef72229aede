// The records of one container: their memory, their order and their validity.
//
// A record is one block: a hidden RecordNode, then the MINIRECORDCORE the program
// sees, then the program's extra bytes, all zero-filled at allocation. The record's
// address (the MINIRECORDCORE) is its identity. Inserted records form a doubly linked
// list in container order, so that appending, unlinking and stepping to the next or
// previous record are O(1). Every record the store allocated and has not freed is in
// a hash set, so a pointer from the program is checked before it is followed; a
// pointer that is not in the set is never dereferenced.
//
// Positions in container order (0, 1, ...) come from an index vector kept in step by
// appends; inserting in the middle or removing a record marks it stale and the next
// positional query rebuilds it in one pass.
//
// The store knows nothing of windows; the container turns its error codes into the
// window manager's last error.
#pragma once

#include <cstddef>
#include <unordered_set>
#include <vector>

#include "pm/pm.h"

namespace pm::controls {

struct RecordNode;

class RecordStore {
 public:
  enum class Place { First, End, After };

  RecordStore() = default;
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;
  // Frees every record still allocated, inserted or not.
  ~RecordStore();

  // `count` zero-filled records with `cbExtra` bytes after the header, chained
  // through preccNextRecord (the last one's is null). Null when out of memory.
  PMINIRECORDCORE allocate(ULONG cbExtra, ULONG count);

  bool isLive(const MINIRECORDCORE* rec) const;
  bool isInserted(const MINIRECORDCORE* rec) const;

  // Inserts `count` records, the first and those that follow it through
  // preccNextRecord, as one run at `place` (After: behind `after`). Returns 0 or
  // the error code; on error nothing was inserted.
  ULONG insert(PMINIRECORDCORE first, ULONG count, Place place, PMINIRECORDCORE after);

  // Takes an inserted record out of the order; it stays allocated.
  ULONG unlink(PMINIRECORDCORE rec);
  // Gives back a record that is not inserted.
  ULONG release(PMINIRECORDCORE rec);
  // Unlinks every inserted record; with `free` they are released as well.
  void unlinkAll(bool free);
  // Releases every record, inserted or not.
  void clear();

  size_t size() const { return count_; }
  PMINIRECORDCORE first() const;
  PMINIRECORDCORE last() const;
  // Neighbours in container order; the record must be inserted.
  PMINIRECORDCORE next(const MINIRECORDCORE* rec) const;
  PMINIRECORDCORE prev(const MINIRECORDCORE* rec) const;

  // The first inserted record after `from` (from the start when `from` is null)
  // whose flRecordAttr holds every bit of `bits`.
  PMINIRECORDCORE nextWith(const MINIRECORDCORE* from, ULONG bits) const;

  // Position in container order, and the record at a position (null past the end).
  size_t indexOf(const MINIRECORDCORE* rec) const;
  PMINIRECORDCORE at(size_t index) const;

 private:
  void rebuildIndex() const;

  RecordNode* head_ = nullptr;
  RecordNode* tail_ = nullptr;
  size_t count_ = 0;
  std::unordered_set<const MINIRECORDCORE*> live_;
  mutable std::vector<RecordNode*> order_;
  mutable bool orderValid_ = true;
};

}  // namespace pm::controls
