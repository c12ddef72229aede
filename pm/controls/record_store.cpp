// Record memory, container order and pointer validation of one container.
#include "pm/controls/record_store.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "pm/core/accounting.h"

namespace pm::controls {

struct RecordNode {
  RecordNode* prev = nullptr;
  RecordNode* next = nullptr;
  size_t index = 0;  // valid while the store's index is
  bool inserted = false;
  bool pending = false;  // part of the run an insert is checking
};

namespace {

// The header starts on a 16-byte boundary behind the node, as malloc aligns blocks.
constexpr size_t kPrefix = (sizeof(RecordNode) + 15) / 16 * 16;

RecordNode* nodeOf(const MINIRECORDCORE* rec) {
  return reinterpret_cast<RecordNode*>(const_cast<char*>(reinterpret_cast<const char*>(rec)) -
                                       kPrefix);
}

PMINIRECORDCORE recordOf(RecordNode* node) {
  return node ? reinterpret_cast<PMINIRECORDCORE>(reinterpret_cast<char*>(node) + kPrefix)
              : nullptr;
}

}  // namespace

RecordStore::~RecordStore() { clear(); }

void RecordStore::clear() {
  unlinkAll(true);
  for (const MINIRECORDCORE* rec : live_) {
    accounting::remove("record", rec);
    std::free(nodeOf(rec));
  }
  live_.clear();
}

PMINIRECORDCORE RecordStore::allocate(ULONG cbExtra, ULONG count) {
  if (count == 0) return nullptr;
  std::vector<PMINIRECORDCORE> made;
  made.reserve(count);
  for (ULONG i = 0; i < count; ++i) {
    void* block = std::calloc(1, kPrefix + sizeof(MINIRECORDCORE) + cbExtra);
    if (!block) {
      for (PMINIRECORDCORE rec : made) {
        live_.erase(rec);
        accounting::remove("record", rec);
        std::free(nodeOf(rec));
      }
      return nullptr;
    }
    new (block) RecordNode;
    PMINIRECORDCORE rec = recordOf(static_cast<RecordNode*>(block));
    rec->cb = sizeof(MINIRECORDCORE);
    if (!made.empty()) made.back()->preccNextRecord = rec;
    made.push_back(rec);
    live_.insert(rec);
    accounting::add("record", rec, "container record, " + std::to_string(cbExtra) + " extra bytes");
  }
  return made.front();
}

bool RecordStore::isLive(const MINIRECORDCORE* rec) const { return rec && live_.count(rec) != 0; }

bool RecordStore::isInserted(const MINIRECORDCORE* rec) const {
  return isLive(rec) && nodeOf(rec)->inserted;
}

ULONG RecordStore::insert(PMINIRECORDCORE first, ULONG count, Place place, PMINIRECORDCORE after) {
  if (count == 0 || !isLive(first)) return PMERR_INVALID_PARAMETERS;
  if (place == Place::After && !isInserted(after)) return PMERR_INVALID_PARAMETERS;

  // Check the whole run before changing anything.
  std::vector<RecordNode*> run;
  run.reserve(count);
  PMINIRECORDCORE rec = first;
  bool ok = true;
  for (ULONG i = 0; i < count && ok; ++i) {
    RecordNode* node = isLive(rec) ? nodeOf(rec) : nullptr;
    ok = node && !node->inserted && !node->pending;
    if (!ok) break;
    node->pending = true;
    run.push_back(node);
    if (i + 1 < count) rec = rec->preccNextRecord;
  }
  for (RecordNode* node : run) node->pending = false;
  if (!ok) return PMERR_INVALID_PARAMETERS;

  RecordNode* before = nullptr;  // the node the run goes behind; null: at the front
  if (place == Place::End) before = tail_;
  if (place == Place::After) before = nodeOf(after);
  const bool appending = before == tail_;

  for (RecordNode* node : run) {
    node->inserted = true;
    node->prev = before;
    node->next = before ? before->next : head_;
    if (node->next)
      node->next->prev = node;
    else
      tail_ = node;
    if (before)
      before->next = node;
    else
      head_ = node;
    before = node;
    ++count_;
    if (appending && orderValid_) {
      node->index = order_.size();
      order_.push_back(node);
    }
  }
  if (!appending) orderValid_ = false;
  return 0;
}

ULONG RecordStore::unlink(PMINIRECORDCORE rec) {
  if (!isInserted(rec)) return PMERR_INVALID_PARAMETERS;
  RecordNode* node = nodeOf(rec);
  if (node == tail_ && orderValid_ && !order_.empty() && order_.back() == node)
    order_.pop_back();
  else
    orderValid_ = false;
  (node->prev ? node->prev->next : head_) = node->next;
  (node->next ? node->next->prev : tail_) = node->prev;
  node->prev = node->next = nullptr;
  node->inserted = false;
  --count_;
  return 0;
}

ULONG RecordStore::release(PMINIRECORDCORE rec) {
  if (!isLive(rec) || nodeOf(rec)->inserted) return PMERR_INVALID_PARAMETERS;
  live_.erase(rec);
  accounting::remove("record", rec);
  std::free(nodeOf(rec));
  return 0;
}

void RecordStore::unlinkAll(bool free) {
  RecordNode* node = head_;
  while (node) {
    RecordNode* next = node->next;
    node->prev = node->next = nullptr;
    node->inserted = false;
    if (free) release(recordOf(node));
    node = next;
  }
  head_ = tail_ = nullptr;
  count_ = 0;
  order_.clear();
  orderValid_ = true;
}

PMINIRECORDCORE RecordStore::first() const { return recordOf(head_); }
PMINIRECORDCORE RecordStore::last() const { return recordOf(tail_); }

PMINIRECORDCORE RecordStore::next(const MINIRECORDCORE* rec) const {
  return recordOf(nodeOf(rec)->next);
}

PMINIRECORDCORE RecordStore::prev(const MINIRECORDCORE* rec) const {
  return recordOf(nodeOf(rec)->prev);
}

PMINIRECORDCORE RecordStore::nextWith(const MINIRECORDCORE* from, ULONG bits) const {
  for (RecordNode* node = from ? nodeOf(from)->next : head_; node; node = node->next)
    if ((recordOf(node)->flRecordAttr & bits) == bits) return recordOf(node);
  return nullptr;
}

void RecordStore::rebuildIndex() const {
  order_.clear();
  order_.reserve(count_);
  for (RecordNode* node = head_; node; node = node->next) {
    node->index = order_.size();
    order_.push_back(node);
  }
  orderValid_ = true;
}

size_t RecordStore::indexOf(const MINIRECORDCORE* rec) const {
  if (!orderValid_) rebuildIndex();
  return nodeOf(rec)->index;
}

PMINIRECORDCORE RecordStore::at(size_t index) const {
  if (!orderValid_) rebuildIndex();
  return index < order_.size() ? recordOf(order_[index]) : nullptr;
}

}  // namespace pm::controls
