// The records of one container: their memory, their order and their validity.
//
// A record is the MINIRECORDCORE the program sees followed by the program's extra
// bytes, zero-filled at allocation; its address is its identity. Records live in
// slabs, arrays of equal-sized slots that the store allocates for records of one
// size; a slab's bookkeeping (which slot is free, inserted, where it stands) is kept
// beside the slots, so a record costs its own bytes and a few more, and nothing the
// program writes into its record can reach the store's state. A pointer from the
// program is checked by finding the slab whose slots hold it and the slot it starts;
// a pointer that is not a live record of this store is never dereferenced.
//
// Container order is an array of records (RecordOrder); each record knows its
// position while the positions are current. Appending keeps them current; inserting in the middle
// or removing records makes those behind stale, and the next positional query renews them in one
// pass from the first stale one.
//
// The store also keeps the inserted records whose CRA_SELECTED bit the container set
// (or that had it when they were inserted), so that a new selection clears the old
// one without looking at every record.
//
// The store knows nothing of windows; the container turns its error codes into the
// window manager's last error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "pm/controls/record_order.h"
#include "pm/core/accounting.h"
#include "pm/pm.h"

namespace pm::controls {

class RecordStore final : public accounting::Source {
 public:
  enum class Place { First, End, After };

  RecordStore();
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

  // Takes inserted records out of the order (one listed twice goes once); they stay
  // allocated. Returns 0, or the error code when one of them is not inserted, and
  // then takes none out.
  ULONG unlink(std::span<const PMINIRECORDCORE> recs);
  // Gives back a record that is not inserted.
  ULONG release(PMINIRECORDCORE rec);
  // Unlinks every inserted record; with `free` they are released as well.
  void unlinkAll(bool free);
  // Releases every record, inserted or not.
  void clear();

  size_t size() const { return order_.size(); }
  PMINIRECORDCORE first() const { return at(0); }
  PMINIRECORDCORE last() const { return order_.empty() ? nullptr : order_.back(); }
  // Neighbours in container order; the record must be inserted.
  PMINIRECORDCORE next(const MINIRECORDCORE* rec) const { return at(indexOf(rec) + 1); }
  PMINIRECORDCORE prev(const MINIRECORDCORE* rec) const;

  // The first inserted record after `from` (from the start when `from` is null)
  // whose flRecordAttr holds every bit of `bits`.
  PMINIRECORDCORE nextWith(const MINIRECORDCORE* from, ULONG bits) const;

  // Position in container order of an inserted record, and the record at a position
  // (null past the end).
  size_t indexOf(const MINIRECORDCORE* rec) const;
  PMINIRECORDCORE at(size_t index) const { return index < order_.size() ? order_[index] : nullptr; }

  // The selection as the container changed it: call after changing an inserted
  // record's CRA_SELECTED bit. selected() is every inserted record that may hold the
  // bit, in no particular order; check the bit before relying on it.
  void noteSelected(PMINIRECORDCORE rec);
  std::vector<PMINIRECORDCORE> selected() const;

  // accounting::Source: the live records, for PmLiveCount and PmLiveReport.
  size_t liveCount() const override { return live_; }
  void describe(std::vector<accounting::Entry>& out) const override;

 private:
  struct Slot;
  struct Slab;

  Slab* slabOf(const MINIRECORDCORE* rec) const;
  Slot* slotOf(const MINIRECORDCORE* rec) const;
  PMINIRECORDCORE take(size_t cbRecord);
  static uint32_t slabCapacity(size_t perRecord, uint32_t wanted);
  // A slab for `wanted` records of cbRecord bytes, or null; a spare one has all its
  // pages made ahead.
  static std::unique_ptr<Slab> makeSlab(size_t cbRecord, uint32_t wanted, bool spare);
  void give(Slab& slab, PMINIRECORDCORE rec);
  // Puts a checked run of allocated records into the order at `place`.
  ULONG link(std::span<const std::pair<PMINIRECORDCORE, Slot*>> run, Place place,
             PMINIRECORDCORE after);
  void renewIndexFrom(size_t from) const;
  void unlist(Slot& slot);

  // Slabs in address order, for finding the one that holds a pointer.
  std::vector<std::unique_ptr<Slab>> slabs_;
  // The next slab of the largest size, made before it is needed.
  std::unique_ptr<Slab> spare_;
  mutable Slab* lastFound_ = nullptr;
  size_t live_ = 0;
  RecordOrder order_;
  mutable size_t staleFrom_ = 0;  // positions before this one are current
  std::vector<PMINIRECORDCORE> selected_;
  // The run an insert is checking, kept for the next insert's use.
  std::vector<std::pair<PMINIRECORDCORE, Slot*>> run_;
};

}  // namespace pm::controls
