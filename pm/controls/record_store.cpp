// Record memory (slabs of equal-sized slots), container order and pointer
// validation of one container.
#include "pm/controls/record_store.h"

#include "pm/base/page_maker.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace pm::controls {
namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
// A slot keeps its place in the selection in 29 bits, beside its state; the last
// value means "none". A container holds fewer records than that.
constexpr uint32_t kNoSel = (1u << 29) - 1;
constexpr size_t kMaxRecords = kNoSel - 1;
// A size's first slab holds a few records, each further one kGrowth times as many
// as the largest before it, up to a bound that keeps a slab a few megabytes. The
// growth is steep, so that a container of many records soon gets slabs on huge
// pages (below them, every 4 KB of records costs a page fault), while one of a few
// records keeps a few kilobytes.
constexpr uint32_t kFirstSlots = 16;
constexpr uint32_t kGrowth = 8;
constexpr size_t kMostBytes = 8 << 20;
constexpr size_t kAlign = 16;  // records are aligned as malloc aligns blocks
// A slab of a few megabytes starts on a huge page boundary and asks for huge pages,
// so that filling it costs a few page faults rather than one for every 4 KB. The
// memory before the boundary is never touched, so it is never made resident.
constexpr size_t kHugePage = 2 << 20;
// Slot numbers come from offsets by a multiplication: offset * ceil(2^40 / stride)
// >> 40 is the exact quotient while offset * stride stays below 2^40, which a slab
// (at most 16 slots of 64 KB, or some 10 MB of smaller ones) never reaches.
constexpr unsigned kDivShift = 40;

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer a poisoned gap behind every record catches a write
// past its end, as it would with a block of its own.
constexpr size_t kRedZone = 16;
#else
constexpr size_t kRedZone = 0;
#endif

size_t roundUp(size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

}  // namespace

enum SlotState : uint32_t { kFree, kAllocated, kInserted };

// Eight bytes a record: a million records keep 8 MB of bookkeeping beside them.
struct RecordStore::Slot {
  uint32_t index = 0;    // position in container order; for a free slot, the next free one
  uint32_t selPos : 29;  // place in selected_, or kNoSel
  uint32_t state : 2;    // a SlotState
  uint32_t pending : 1;  // part of the run an insert or unlink is working on
  Slot() : selPos(kNoSel), state(kFree), pending(0) {}
  Slot(uint32_t index, SlotState state) : index(index), selPos(kNoSel), state(state), pending(0) {}
};

struct RecordStore::Slab {
  void* block = nullptr;  // what calloc gave; the records start at mem, their slots after them
  char* mem = nullptr;
  size_t cbRecord = 0;  // header and extra bytes
  size_t stride = 0;
  uint64_t strideMagic = 0;  // ceil(2^kDivShift / stride)
  uint32_t capacity = 0;
  uint32_t freeHead = kNone;
  uint32_t live = 0;
  size_t aheadFrom = 0;  // where the pages asked to be made ahead start
  size_t ahead = 0;      // and their bytes
  // The records' bookkeeping, in the slab's own block behind the records (on its
  // huge pages too): the first `used` were handed out, later ones never were.
  struct Slots {
    Slot* data = nullptr;
    size_t used = 0;
    size_t size() const { return used; }
    Slot& operator[](size_t n) { return data[n]; }
    const Slot& operator[](size_t n) const { return data[n]; }
    void emplace_back() { new (&data[used++]) Slot(); }
  } slots;

  ~Slab() {
    if (ahead) base::pages::forget(mem + aheadFrom, ahead);
    ASAN_UNPOISON_MEMORY_REGION(mem, capacity * stride);
    std::free(block);
  }
  bool holds(const void* p) const {
    auto* c = static_cast<const char*>(p);
    return c >= mem && c < mem + capacity * stride;
  }
  bool hasRoom() const { return freeHead != kNone || slots.size() < capacity; }
  PMINIRECORDCORE record(size_t slot) const {
    return reinterpret_cast<PMINIRECORDCORE>(mem + slot * stride);
  }
  // The slot whose record starts `offset` bytes into the slots, rounded down.
  size_t slotAt(size_t offset) const { return (offset * strideMagic) >> kDivShift; }
};

RecordStore::RecordStore() { accounting::addSource("record", this); }

RecordStore::~RecordStore() {
  clear();
  accounting::removeSource("record", this);
}

void RecordStore::clear() {
  order_.release();
  selected_.clear();
  staleFrom_ = 0;
  slabs_.clear();
  spare_.reset();
  lastFound_ = nullptr;
  live_ = 0;
}

// ---- Slabs ----------------------------------------------------------------------

RecordStore::Slab* RecordStore::slabOf(const MINIRECORDCORE* rec) const {
  if (!rec) return nullptr;
  if (lastFound_ && lastFound_->holds(rec)) return lastFound_;
  auto it = std::upper_bound(slabs_.begin(), slabs_.end(), reinterpret_cast<const char*>(rec),
                             [](const char* p, const std::unique_ptr<Slab>& s) {
                               return std::less<const char*>()(p, s->mem);
                             });
  if (it == slabs_.begin()) return nullptr;
  Slab* slab = std::prev(it)->get();
  if (!slab->holds(rec)) return nullptr;
  lastFound_ = slab;
  return slab;
}

RecordStore::Slot* RecordStore::slotOf(const MINIRECORDCORE* rec) const {
  Slab* slab = slabOf(rec);
  if (!slab) return nullptr;
  const size_t offset = static_cast<size_t>(reinterpret_cast<const char*>(rec) - slab->mem);
  const size_t n = slab->slotAt(offset);
  if (n * slab->stride != offset) return nullptr;
  if (n >= slab->slots.size() || slab->slots[n].state == kFree) return nullptr;
  return &slab->slots[n];
}

// Records of perRecord bytes with their slots: `wanted`, or as many as fill the huge
// pages a slab of that many would have.
uint32_t RecordStore::slabCapacity(size_t perRecord, uint32_t wanted) {
  const size_t bytes = static_cast<size_t>(wanted) * perRecord;
  if (bytes < kHugePage) return wanted;
  return static_cast<uint32_t>((bytes + kHugePage - 1) / kHugePage * kHugePage / perRecord);
}

std::unique_ptr<RecordStore::Slab> RecordStore::makeSlab(size_t cbRecord, uint32_t wanted,
                                                         bool spare) {
  auto fresh = std::make_unique<Slab>();
  fresh->cbRecord = cbRecord;
  fresh->stride = roundUp(cbRecord) + kRedZone;
  fresh->strideMagic = ((uint64_t{1} << kDivShift) + fresh->stride - 1) / fresh->stride;
  const size_t perRecord = fresh->stride + sizeof(Slot);
  fresh->capacity = slabCapacity(perRecord, wanted);
  // Fresh pages from calloc read as zero and cost nothing until written.
  size_t bytes = static_cast<size_t>(fresh->capacity) * perRecord;
  const bool huge = bytes >= kHugePage;
  // As many records as fill its huge pages, with their slots.
  if (huge) bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  fresh->block = std::calloc(1, bytes + (huge ? kHugePage : 0));
  if (!fresh->block) return nullptr;
  fresh->mem = static_cast<char*>(fresh->block);
  if (huge) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(fresh->block);
    fresh->mem += (kHugePage - at % kHugePage) % kHugePage;
#ifdef MADV_HUGEPAGE
    // Only advice: without huge pages the slab works as well, page by page.
    madvise(fresh->mem, bytes, MADV_HUGEPAGE);
#endif
    // The records are taken from the start: a slab in use has the pages behind its
    // first made while they are, a spare one all of them.
    fresh->aheadFrom = spare ? 0 : kHugePage;
    fresh->ahead = bytes - fresh->aheadFrom;
    base::pages::makeAhead(fresh->mem + fresh->aheadFrom, fresh->ahead);
  }
  // Slots are handed out in order: their room is there from the start, touched
  // as they are. The stride keeps them aligned.
  fresh->slots.data =
      reinterpret_cast<Slot*>(fresh->mem + static_cast<size_t>(fresh->capacity) * fresh->stride);
  ASAN_POISON_MEMORY_REGION(fresh->mem, fresh->capacity * fresh->stride);
  return fresh;
}

PMINIRECORDCORE RecordStore::take(size_t cbRecord) {
  Slab* slab = nullptr;
  if (lastFound_ && lastFound_->cbRecord == cbRecord && lastFound_->hasRoom()) slab = lastFound_;
  uint32_t largest = 0;
  for (size_t i = 0; !slab && i < slabs_.size(); ++i) {
    if (slabs_[i]->cbRecord != cbRecord) continue;
    if (slabs_[i]->hasRoom()) slab = slabs_[i].get();
    largest = std::max(largest, slabs_[i]->capacity);
  }
  if (!slab) {
    const size_t perRecord = roundUp(cbRecord) + kRedZone + sizeof(Slot);
    const uint32_t most =
        static_cast<uint32_t>(std::max<size_t>(kFirstSlots, kMostBytes / perRecord));
    const uint32_t wanted = largest ? std::min(most, largest * kGrowth) : kFirstSlots;
    std::unique_ptr<Slab> fresh;
    if (spare_ && spare_->cbRecord == cbRecord && wanted == most) fresh = std::move(spare_);
    // A large order has room for every record the slabs hold, so that where memory
    // can run out, inserting a record never fails once the record could be had. The
    // room comes first: a failure then costs nothing, where a slab that calloc
    // cleared would be lost.
    size_t slots = fresh ? fresh->capacity : slabCapacity(perRecord, wanted);
    for (const auto& s : slabs_) slots += s->capacity;
    try {
      order_.expect(slots);
    } catch (const std::bad_alloc&) {
      if (fresh) spare_ = std::move(fresh);
      return nullptr;
    }
    if (!fresh) fresh = makeSlab(cbRecord, wanted, false);
    if (!fresh) return nullptr;
    slab = fresh.get();
    auto at = std::upper_bound(slabs_.begin(), slabs_.end(), slab->mem,
                               [](const char* p, const std::unique_ptr<Slab>& s) {
                                 return std::less<const char*>()(p, s->mem);
                               });
    slabs_.insert(at, std::move(fresh));
    // A container that has come to the largest slabs mostly goes on growing: its
    // next slab is made now, and its pages while this one fills.
    if (wanted == most && slab->ahead && !spare_) spare_ = makeSlab(cbRecord, wanted, true);
  }
  lastFound_ = slab;

  size_t n;
  bool reused = slab->freeHead != kNone;
  if (reused) {
    n = slab->freeHead;
    slab->freeHead = slab->slots[n].index;
  } else {
    n = slab->slots.size();
    slab->slots.emplace_back();
  }
  slab->slots[n] = Slot(0, kAllocated);
  ++slab->live;
  ++live_;
  PMINIRECORDCORE rec = slab->record(n);
  ASAN_UNPOISON_MEMORY_REGION(rec, cbRecord);
  if (reused) std::memset(rec, 0, cbRecord);
  return rec;
}

void RecordStore::give(Slab& slab, PMINIRECORDCORE rec) {
  const size_t n = slab.slotAt(static_cast<size_t>(reinterpret_cast<char*>(rec) - slab.mem));
  ASAN_POISON_MEMORY_REGION(rec, slab.cbRecord);
  slab.slots[n] = Slot(slab.freeHead, kFree);
  slab.freeHead = static_cast<uint32_t>(n);
  --slab.live;
  --live_;
  // An empty slab goes back, unless it is the one new records come from next.
  if (slab.live == 0 && &slab != lastFound_) {
    auto it = std::find_if(slabs_.begin(), slabs_.end(),
                           [&](const std::unique_ptr<Slab>& s) { return s.get() == &slab; });
    slabs_.erase(it);
  }
}

PMINIRECORDCORE RecordStore::allocate(ULONG cbExtra, ULONG count) {
  if (count == 0) return nullptr;
  const size_t cbRecord = sizeof(MINIRECORDCORE) + cbExtra;
  PMINIRECORDCORE first = nullptr;
  PMINIRECORDCORE last = nullptr;
  for (ULONG i = 0; i < count; ++i) {
    PMINIRECORDCORE rec = take(cbRecord);
    if (!rec) {
      while (first) {
        PMINIRECORDCORE next = first->preccNextRecord;
        release(first);
        first = next;
      }
      return nullptr;
    }
    rec->cb = sizeof(MINIRECORDCORE);
    (last ? last->preccNextRecord : first) = rec;
    last = rec;
  }
  return first;
}

bool RecordStore::isLive(const MINIRECORDCORE* rec) const { return slotOf(rec) != nullptr; }

bool RecordStore::isInserted(const MINIRECORDCORE* rec) const {
  const Slot* slot = slotOf(rec);
  return slot && slot->state == kInserted;
}

ULONG RecordStore::release(PMINIRECORDCORE rec) {
  Slot* slot = slotOf(rec);
  if (!slot || slot->state != kAllocated) return PMERR_INVALID_PARAMETERS;
  give(*slabOf(rec), rec);
  return 0;
}

// ---- Order ----------------------------------------------------------------------

ULONG RecordStore::insert(PMINIRECORDCORE first, ULONG count, Place place, PMINIRECORDCORE after) {
  if (count == 0) return PMERR_INVALID_PARAMETERS;
  if (place == Place::After && !isInserted(after)) return PMERR_INVALID_PARAMETERS;

  // Check the whole run before changing anything (the first record included). A
  // run of one, what most programs insert, needs no list.
  if (count == 1) {
    const std::pair<PMINIRECORDCORE, Slot*> one{first, slotOf(first)};
    if (!one.second || one.second->state != kAllocated) return PMERR_INVALID_PARAMETERS;
    return link({&one, 1}, place, after);
  }
  struct Scratch {
    std::vector<std::pair<PMINIRECORDCORE, Slot*>>& run;
    ~Scratch() {
      run.clear();
      if (run.capacity() > 1024) run.shrink_to_fit();  // a large run gives its room back
    }
  } scratch{run_};
  auto& list = scratch.run;
  list.reserve(count);  // what can fail for want of memory comes before any change
  PMINIRECORDCORE rec = first;
  bool ok = true;
  for (ULONG i = 0; i < count; ++i) {
    Slot* slot = slotOf(rec);
    ok = slot && slot->state == kAllocated && !slot->pending;
    if (!ok) break;
    slot->pending = true;
    list.emplace_back(rec, slot);
    if (i + 1 < count) rec = rec->preccNextRecord;
  }
  for (auto& [r, slot] : list) slot->pending = false;
  if (!ok) return PMERR_INVALID_PARAMETERS;
  return link(list, place, after);
}

ULONG RecordStore::link(std::span<const std::pair<PMINIRECORDCORE, Slot*>> run, Place place,
                        PMINIRECORDCORE after) {
  if (order_.size() + run.size() > kMaxRecords) return PMERR_INSUFFICIENT_MEMORY;
  size_t at = 0;
  if (place == Place::End) at = order_.size();
  if (place == Place::After) at = indexOf(after) + 1;
  order_.insertGap(at, run.size());
  for (size_t i = 0; i < run.size(); ++i) {
    auto [r, slot] = run[i];
    order_[at + i] = r;
    slot->state = kInserted;
    slot->index = static_cast<uint32_t>(at + i);
    if (r->flRecordAttr & CRA_SELECTED) noteSelected(r);
  }
  // The run's positions are current; those behind it moved.
  if (staleFrom_ >= at) staleFrom_ = at + run.size();
  return 0;
}

ULONG RecordStore::unlink(std::span<const PMINIRECORDCORE> recs) {
  for (PMINIRECORDCORE rec : recs)
    if (!isInserted(rec)) return PMERR_INVALID_PARAMETERS;
  size_t from = order_.size();
  for (PMINIRECORDCORE rec : recs) {
    from = std::min(from, indexOf(rec));
    slotOf(rec)->pending = true;
  }
  // One pass from the first removed record closes the gaps and renews positions.
  size_t kept = from;
  for (size_t i = from; i < order_.size(); ++i) {
    PMINIRECORDCORE rec = order_[i];
    Slot* slot = slotOf(rec);
    if (slot->pending) {
      slot->pending = false;
      slot->state = kAllocated;
      unlist(*slot);
    } else {
      slot->index = static_cast<uint32_t>(kept);
      order_[kept++] = rec;
    }
  }
  order_.truncate(kept);
  if (staleFrom_ >= from) staleFrom_ = kept;
  return 0;
}

void RecordStore::unlinkAll(bool free) {
  order_.release();
  selected_.clear();
  staleFrom_ = 0;
  // Slab by slab, without looking at the records: every inserted slot goes back to
  // being allocated, or with `free` onto its slab's free list.
  for (const auto& slab : slabs_) {
    for (size_t n = 0; n < slab->slots.size(); ++n) {
      Slot& slot = slab->slots[n];
      if (slot.state != kInserted) continue;
      if (!free) {
        slot.state = kAllocated;
        slot.selPos = kNoSel;
        continue;
      }
      ASAN_POISON_MEMORY_REGION(slab->record(n), slab->cbRecord);
      slot = Slot(slab->freeHead, kFree);
      slab->freeHead = static_cast<uint32_t>(n);
      --slab->live;
      --live_;
    }
  }
  // Slabs left empty go back, but for the one new records come from next.
  if (free)
    std::erase_if(slabs_, [&](const std::unique_ptr<Slab>& s) {
      return s->live == 0 && s.get() != lastFound_;
    });
}

void RecordStore::renewIndexFrom(size_t from) const {
  for (size_t i = from; i < order_.size(); ++i) slotOf(order_[i])->index = static_cast<uint32_t>(i);
  staleFrom_ = order_.size();
}

size_t RecordStore::indexOf(const MINIRECORDCORE* rec) const {
  const Slot* slot = slotOf(rec);
  if (slot->index < order_.size() && order_[slot->index] == rec) return slot->index;
  renewIndexFrom(staleFrom_);
  return slot->index;
}

PMINIRECORDCORE RecordStore::prev(const MINIRECORDCORE* rec) const {
  const size_t i = indexOf(rec);
  return i == 0 ? nullptr : order_[i - 1];
}

PMINIRECORDCORE RecordStore::nextWith(const MINIRECORDCORE* from, ULONG bits) const {
  for (size_t i = from ? indexOf(from) + 1 : 0; i < order_.size(); ++i)
    if ((order_[i]->flRecordAttr & bits) == bits) return order_[i];
  return nullptr;
}

// ---- Selection --------------------------------------------------------------------

void RecordStore::noteSelected(PMINIRECORDCORE rec) {
  Slot* slot = slotOf(rec);
  if (!slot || slot->state != kInserted) return;
  const bool on = (rec->flRecordAttr & CRA_SELECTED) != 0;
  if (on && slot->selPos == kNoSel) {
    slot->selPos = static_cast<uint32_t>(selected_.size());
    selected_.push_back(rec);
  } else if (!on) {
    unlist(*slot);
  }
}

void RecordStore::unlist(Slot& slot) {
  if (slot.selPos == kNoSel) return;
  const uint32_t pos = slot.selPos;
  slot.selPos = kNoSel;
  if (pos + 1 != selected_.size()) {
    selected_[pos] = selected_.back();
    slotOf(selected_[pos])->selPos = pos;
  }
  selected_.pop_back();
}

std::vector<PMINIRECORDCORE> RecordStore::selected() const { return selected_; }

// ---- Accounting -------------------------------------------------------------------

void RecordStore::describe(std::vector<accounting::Entry>& out) const {
  for (const auto& slab : slabs_) {
    const std::string what = "container record, " +
                             std::to_string(slab->cbRecord - sizeof(MINIRECORDCORE)) +
                             " extra bytes";
    for (size_t n = 0; n < slab->slots.size(); ++n)
      if (slab->slots[n].state != kFree) out.push_back({slab->record(n), what});
  }
}

}  // namespace pm::controls
