// The table of live transfer arrays behind DrgAllocDragtransfer,
// DrgFreeDragtransfer, DrgSendTransferMsg and DrgPostTransferMsg. The hold rules are
// described in transfer.h.
//
// Invariant: an array is in the table, and accounted, exactly while one of its
// elements has a hold; `liveElements` counts those elements. The table is the
// session's: the arrays still in it when the session ends are freed with it (and
// stay counted as leftovers).
#include "pm/drag/transfer.h"
#include "pm/core/entry.h"

#include <algorithm>
#include <cstdint>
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

namespace pm::drag::transfer {
namespace {

constexpr ULONG kMaxElements = 0xFFFF;

struct Element {
  ULONG holds = 1;
  bool allocatorHolds = true;   // release() with no receiver gives it back once
  std::vector<HWND> receivers;  // windows that gained a hold through a message
};

struct Array {
  Block block;
  std::vector<Element> elements;
  ULONG liveElements = 0;

  DRAGTRANSFER* base() const { return static_cast<DRAGTRANSFER*>(block.get()); }
};

struct Transfers : base::SlotState {
  static constexpr base::Slot kSlot = base::Slot::DragTransfers;
  std::map<const DRAGTRANSFER*, Array> byBase;
};

// The open session's arrays; null without a session.
Transfers* transfers() { return base::sessionState<Transfers>(); }

struct Found {
  Array* array = nullptr;
  Element* element = nullptr;
  DRAGTRANSFER* transfer = nullptr;
};

// The live element that starts at `p`; compares addresses only, reads nothing.
Found find(const void* p) {
  Transfers* t = transfers();
  if (!p || !t || t->byBase.empty()) return {};
  auto target = static_cast<const DRAGTRANSFER*>(p);
  auto it = t->byBase.upper_bound(target);
  if (it == t->byBase.begin()) return {};
  --it;
  auto offset = reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(it->first);
  if (offset % sizeof(DRAGTRANSFER) != 0) return {};
  size_t index = offset / sizeof(DRAGTRANSFER);
  Array& array = it->second;
  if (index >= array.elements.size() || array.elements[index].holds == 0) return {};
  return {&array, &array.elements[index], array.base() + index};
}

// Gives `receiver` a hold on the element `p` if it is one and the receiver has none.
void grant(HWND receiver, const void* p) {
  Found f = find(p);
  if (!f.element || receiver == f.transfer->hwndClient) return;
  auto& r = f.element->receivers;
  if (std::find(r.begin(), r.end(), receiver) != r.end()) return;
  r.push_back(receiver);
  ++f.element->holds;
}

// Takes one hold off the element; at the last one it ends, and its array with its
// last element.
void drop(Found f) {
  if (--f.element->holds > 0) return;
  pm::drag::remote::transferEnded(f.transfer);
  if (--f.array->liveElements == 0) {
    const DRAGTRANSFER* base = f.array->base();
    pm::accounting::remove("dragtransfer", base);
    transfers()->byBase.erase(base);
  }
}

PDRAGTRANSFER allocate(ULONG cdxfer) {
  Transfers* t = transfers();
  if (!t) return fail(PMERR_NOT_IN_A_PM_SESSION, PDRAGTRANSFER{nullptr});
  if (cdxfer == 0 || cdxfer > kMaxElements)
    return fail(PMERR_PARAMETER_OUT_OF_RANGE, PDRAGTRANSFER{nullptr});
  Array a;
  a.block.reset(std::calloc(cdxfer, sizeof(DRAGTRANSFER)));
  if (!a.block) return fail(PMERR_INSUFFICIENT_MEMORY, PDRAGTRANSFER{nullptr});
  a.elements.resize(cdxfer);
  a.liveElements = cdxfer;
  DRAGTRANSFER* base = a.base();
  for (ULONG i = 0; i < cdxfer; ++i) base[i].cb = sizeof(DRAGTRANSFER);
  t->byBase.emplace(base, std::move(a));
  pm::accounting::add("dragtransfer", base,
                      "DRAGTRANSFER array of " + std::to_string(cdxfer) + " elements");
  return base;
}

}  // namespace

bool live(const void* p) { return find(p).element != nullptr; }

PDRAGTRANSFER allocForPeer() { return allocate(1); }

MRESULT deliver(HWND hwnd, ULONG msg, PDRAGTRANSFER xfer) {
  grant(hwnd, xfer);
  return WinSendMsg(hwnd, msg, MPFROMP(xfer), nullptr);
}

bool release(const DRAGTRANSFER* p, HWND receiver) {
  Found f = find(p);
  if (!f.element) return false;
  if (receiver == 0) {
    if (!f.element->allocatorHolds) return false;
    f.element->allocatorHolds = false;
  } else {
    auto& r = f.element->receivers;
    auto it = std::find(r.begin(), r.end(), receiver);
    if (it == r.end()) return false;
    r.erase(it);
  }
  drop(f);
  return true;
}

ULONG holds(const DRAGTRANSFER* p) {
  Found f = find(p);
  return f.element ? f.element->holds : 0;
}

}  // namespace pm::drag::transfer

using namespace pm::drag;
using namespace pm::drag::transfer;

extern "C" {

PDRAGTRANSFER DrgAllocDragtransfer(ULONG cdxfer) try {
  if (injectedFailure("DrgAllocDragtransfer")) return nullptr;
  return allocate(cdxfer);
} catch (...) {
  return pm::core::failedEntry<PDRAGTRANSFER>({});
}

// A side that gives its hold back: a window that received the element, else its
// allocator. (Which of the two frees first does not matter; each frees once.)
BOOL DrgFreeDragtransfer(PDRAGTRANSFER pdxfer) try {
  if (injectedFailure("DrgFreeDragtransfer")) return FALSE;
  Found f = find(pdxfer);
  if (!f.element) return fail(PMERR_INVALID_PARAMETERS, FALSE);
  drop(f);
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

// The receiver gains its hold before the message is delivered, so that it may use
// the transfer while it handles the message.
MRESULT DrgSendTransferMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) try {
  if (injectedFailure("DrgSendTransferMsg")) return nullptr;
  if (pm::drag::remote::isProxy(hwnd)) {
    grant(hwnd, mp1);
    return pm::drag::remote::send(hwnd, msg, mp1, mp2);
  }
  if (!WinIsWindow(0, hwnd)) return fail(PMERR_INVALID_HWND, MRESULT{nullptr});
  grant(hwnd, mp1);
  return WinSendMsg(hwnd, msg, mp1, mp2);
} catch (...) {
  return pm::core::failedEntry<MRESULT>({});
}

BOOL DrgPostTransferMsg(HWND hwnd, ULONG msg, PDRAGTRANSFER pdxfer, ULONG fl, ULONG /*ulRsvd*/,
                        BOOL /*fRetry*/) try {
  if (injectedFailure("DrgPostTransferMsg")) return FALSE;
  if (!live(pdxfer)) return fail(PMERR_INVALID_PARAMETERS, FALSE);
  if (pm::drag::remote::isProxy(hwnd)) return pm::drag::remote::post(hwnd, msg, pdxfer, fl);
  if (!WinPostMsg(hwnd, msg, MPFROMP(pdxfer), MPFROMLONG(fl))) return FALSE;
  grant(hwnd, pdxfer);
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

}  // extern "C"
