// The table of live drag records behind DrgAllocDraginfo, DrgAccessDraginfo,
// DrgFreeDraginfo, DrgSetDragitem, DrgQueryDragitemPtr, DrgQueryDragitemCount and
// DrgDeleteDraginfoStrHandles. The hold rules are described in draginfo.h.
//
// Invariant: a record is in the table exactly while some side holds it (this
// program, or for a peer the remote side, peer_owned.h), and then it is accounted as
// "draginfo". The table is the session's: the records still in it
// when the session ends are freed with it (and stay counted as leftovers).
#include "pm/drag/draginfo.h"
#include "pm/core/entry.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pm/base/state.h"
#include "pm/core/accounting.h"
#include "pm/drag/block.h"
#include "pm/drag/fail.h"
#include "pm/drag/peer_owned.h"
#include "pm/drag/strings.h"

namespace pm::drag::draginfo {
namespace {

// The largest item count a DRAGINFO can carry (cditem is 16 bits).
constexpr ULONG kMaxItems = 0xFFFF;

struct Record {
  Block block;
  ULONG count = 0;
  ULONG holds = 0;      // this program's
  bool copy = false;    // of another program's record (allocCopy)
  bool filled = false;  // a copy's slots were filled at its first access

  DRAGINFO* info() const { return static_cast<DRAGINFO*>(block.get()); }
  DRAGITEM* items() const { return reinterpret_cast<DRAGITEM*>(info() + 1); }
};

static_assert(sizeof(DRAGINFO) % alignof(DRAGITEM) == 0, "items follow the header aligned");

struct Records : base::SlotState {
  static constexpr base::Slot kSlot = base::Slot::DragRecords;
  std::map<const DRAGINFO*, Record> byInfo;
};

// The open session's records; null without a session.
Records* records() { return base::sessionState<Records>(); }

Record* find(const DRAGINFO* info) {
  Records* t = records();
  if (!t) return nullptr;
  auto it = t->byInfo.find(info);
  return it == t->byInfo.end() ? nullptr : &it->second;
}

}  // namespace

bool live(const DRAGINFO* info) { return find(info) != nullptr; }

ULONG holds(const DRAGINFO* info) {
  const Record* r = find(info);
  return r ? r->holds : 0;
}

void trimHolds(const DRAGINFO* info, ULONG count) {
  if (Record* r = find(info); r && r->holds > count) r->holds = count;
}

namespace {

PDRAGINFO make(ULONG cditem, ULONG holds, bool copy) {
  Records* t = records();
  if (!t) return fail(PMERR_NOT_IN_A_PM_SESSION, PDRAGINFO{nullptr});
  if (cditem == 0 || cditem > kMaxItems)
    return fail(PMERR_PARAMETER_OUT_OF_RANGE, PDRAGINFO{nullptr});
  size_t bytes = sizeof(DRAGINFO) + cditem * sizeof(DRAGITEM);
  Record r;
  r.block.reset(std::calloc(1, bytes));
  if (!r.block) return fail(PMERR_INSUFFICIENT_MEMORY, PDRAGINFO{nullptr});
  r.count = cditem;
  r.holds = holds;
  r.copy = copy;
  DRAGINFO* info = r.info();
  info->cbDraginfo = bytes;
  info->cbDragitem = sizeof(DRAGITEM);
  info->usOperation = DO_DEFAULT;
  info->cditem = static_cast<USHORT>(cditem);
  t->byInfo.emplace(info, std::move(r));
  pm::accounting::add("draginfo", info,
                      std::string(copy ? "copy of another program's DRAGINFO" : "DRAGINFO") +
                          " with " + std::to_string(cditem) + " items");
  return info;
}

}  // namespace

PDRAGINFO allocCopy(ULONG count) { return make(count, 0, true); }

DRAGITEM* slots(const DRAGINFO* info) {
  const Record* r = find(info);
  return r ? r->items() : nullptr;
}

ULONG itemCount(const DRAGINFO* info) {
  const Record* r = find(info);
  return r ? r->count : 0;
}

void destroy(const DRAGINFO* info) {
  if (!find(info)) return;
  pm::accounting::remove("draginfo", info);
  records()->byInfo.erase(info);
}

}  // namespace pm::drag::draginfo

using namespace pm::drag;
using namespace pm::drag::draginfo;

extern "C" {

PDRAGINFO DrgAllocDraginfo(ULONG cditem) try {
  if (injectedFailure("DrgAllocDraginfo")) return nullptr;
  return make(cditem, 1, false);
} catch (...) {
  return pm::core::failedEntry<PDRAGINFO>({});
}

BOOL DrgAccessDraginfo(PDRAGINFO pdinfo) try {
  if (injectedFailure("DrgAccessDraginfo")) return FALSE;
  Record* r = find(pdinfo);
  if (!r) return fail(PMERR_INVALID_PARAMETERS, FALSE);
  if (r->copy && !r->filled) {
    r->filled = true;
    pm::drag::remote::fillCopy(pdinfo);
  }
  ++r->holds;
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

BOOL DrgFreeDraginfo(PDRAGINFO pdinfo) try {
  if (injectedFailure("DrgFreeDraginfo")) return FALSE;
  Record* r = find(pdinfo);
  if (!r || r->holds == 0) return fail(PMERR_INVALID_PARAMETERS, FALSE);
  if (--r->holds > 0) return fail(PMERR_SOURCE_SAME_AS_TARGET, FALSE);
  if (pm::drag::remote::letGoOfRecord(pdinfo)) return TRUE;
  destroy(pdinfo);
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

BOOL DrgSetDragitem(PDRAGINFO pdinfo, PDRAGITEM pditem, ULONG cbBuffer, ULONG iItem) try {
  if (injectedFailure("DrgSetDragitem")) return FALSE;
  Record* r = find(pdinfo);
  if (!r || !pditem || cbBuffer != sizeof(DRAGITEM)) return fail(PMERR_INVALID_PARAMETERS, FALSE);
  if (iItem >= r->count) return fail(PMERR_PARAMETER_OUT_OF_RANGE, FALSE);
  r->items()[iItem] = *pditem;
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

PDRAGITEM DrgQueryDragitemPtr(PDRAGINFO pdinfo, ULONG ulIndex) try {
  if (injectedFailure("DrgQueryDragitemPtr")) return nullptr;
  Record* r = find(pdinfo);
  if (!r) return fail(PMERR_INVALID_PARAMETERS, PDRAGITEM{nullptr});
  if (ulIndex >= r->count) return fail(PMERR_PARAMETER_OUT_OF_RANGE, PDRAGITEM{nullptr});
  return &r->items()[ulIndex];
} catch (...) {
  return pm::core::failedEntry<PDRAGITEM>({});
}

ULONG DrgQueryDragitemCount(PDRAGINFO pdinfo) try {
  if (injectedFailure("DrgQueryDragitemCount")) return 0;
  Record* r = find(pdinfo);
  if (!r) return fail(PMERR_INVALID_PARAMETERS, 0UL);
  return r->count;
} catch (...) {
  return pm::core::failedEntry<ULONG>({});
}

// Deletes each distinct non-zero handle of all items once: an item's hstrTargetName
// is often its hstrSourceName. Handles that are no longer live are passed over and
// make the result FALSE; the others are deleted all the same.
BOOL DrgDeleteDraginfoStrHandles(PDRAGINFO pdinfo) try {
  if (injectedFailure("DrgDeleteDraginfoStrHandles")) return FALSE;
  Record* r = find(pdinfo);
  if (!r) return fail(PMERR_INVALID_PARAMETERS, FALSE);
  std::vector<HSTR> handles;
  handles.reserve(r->count * 5);
  for (ULONG i = 0; i < r->count; ++i) {
    const DRAGITEM& item = r->items()[i];
    for (HSTR h : {item.hstrType, item.hstrRMF, item.hstrContainerName, item.hstrSourceName,
                   item.hstrTargetName})
      if (h) handles.push_back(h);
  }
  std::sort(handles.begin(), handles.end());
  handles.erase(std::unique(handles.begin(), handles.end()), handles.end());
  bool allLive = true;
  for (HSTR h : handles) allLive = strings::erase(h) && allLive;
  if (!allLive) return fail(PMERR_INVALID_PARAMETERS, FALSE);
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

}  // extern "C"
