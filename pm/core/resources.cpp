// The program's declared resources and the pointers and accelerator tables loaded
// from them.
//
// Declarations happen before main (static initialisers of the program), so the
// registry is the process's. What is loaded from it is the session's: each load gives
// a new handle that stays a live resource until it is destroyed or the session ends;
// destroying a handle twice fails the second time.
#include "pm/core/resources.h"
#include "pm/core/entry.h"

#include <map>
#include <string>

#include "pm/base/state.h"
#include "pm/core/accounting.h"
#include "pm/core/error.h"
#include "pm/core/fault.h"
#include "pm/core/numbering.h"
#include "pm/pmres.h"

namespace pm::core {
namespace {

// Stores declared pointer images and accelerator tables by resource id and hands out handles to
// them. The PmDeclare functions fill the Registry, and the load functions check an id against it
// and record a new handle in the session's Loaded. A pointer handle holds only its resource id, so
// its images are read from the registry at each query, while an accelerator table is copied when
// it is loaded. Each load is matched by an accounting entry that goes away on destruction or with
// the session. Handles of both kinds come from one counter.
struct PointerImageRes {
  long cx = 0, cy = 0;
  std::vector<ULONG> argb;
};

// The images of one pointer resource, by width, smallest first.
using PointerRes = std::map<long, PointerImageRes>;

// Entries are added or replaced but not removed, so an id that was once found stays valid for the
// loaded handles that refer to it.
struct Registry : base::SlotState {
  static constexpr base::ProcessSlot kSlot = base::ProcessSlot::Resources;
  std::map<ULONG, PointerRes> pointers;
  std::map<ULONG, std::pair<USHORT, std::vector<ACCEL>>> accels;
};

Registry& registry() { return base::processState<Registry>(); }

struct Loaded : base::SlotState {
  static constexpr base::Slot kSlot = base::Slot::Resources;
  std::map<HPOINTER, ULONG> pointers;  // handle -> resource id
  std::map<HACCEL, std::vector<ACCEL>> accels;

  // Handles the program did not destroy leave the accounting here, so they do not show up as live
  // resources in a later session.
  ~Loaded() override {
    for (auto& [h, id] : pointers) accounting::remove("pointer", reinterpret_cast<const void*>(h));
    for (auto& [h, t] : accels) accounting::remove("accel", reinterpret_cast<const void*>(h));
  }
};

// What the open session loaded; null without one.
Loaded* loaded() { return base::sessionState<Loaded>(); }

}  // namespace

// lower_bound finds the first width not below `wanted`. With widths 16, 32 and 48, asking for 20
// gives 32, asking for 64 gives 48, and 0 gives 16. The result points into the registry's pixels
// and does not own them.
pm::backend::Image pointerImage(HPOINTER hptr, long wanted) {
  Loaded* l = loaded();
  if (!l) return {};
  auto it = l->pointers.find(hptr);
  if (it == l->pointers.end()) return {};
  const PointerRes& r = registry().pointers.at(it->second);
  if (r.empty()) return {};
  auto fit = r.lower_bound(wanted);
  const PointerImageRes& img = fit == r.end() ? r.rbegin()->second : fit->second;
  return {img.cx, img.cy, img.argb.data()};
}

std::vector<pm::backend::Image> pointerImages(HPOINTER hptr) {
  std::vector<pm::backend::Image> out;
  Loaded* l = loaded();
  if (!l) return out;
  auto it = l->pointers.find(hptr);
  if (it == l->pointers.end()) return out;
  for (const auto& [cx, img] : registry().pointers.at(it->second))
    out.push_back({img.cx, img.cy, img.argb.data()});
  return out;
}

// The result points into the session's own map: it ends when the table is destroyed or the session
// closes.
const std::vector<ACCEL>* accelEntries(HACCEL haccel) {
  Loaded* l = loaded();
  if (!l) return nullptr;
  auto it = l->accels.find(haccel);
  return it == l->accels.end() ? nullptr : &it->second;
}

// Loading the same id twice gives two handles, each to be destroyed on its own. A missing session
// is reported ahead of an unknown id.
HPOINTER loadPointer(ULONG id) {
  Loaded* l = loaded();
  if (!l) {
    setLastError(PMERR_NOT_IN_A_PM_SESSION);
    return 0;
  }
  if (!registry().pointers.count(id)) {
    setLastError(PMERR_RESOURCE_NOT_FOUND);
    return 0;
  }
  HPOINTER h = numbering().nextResource++;
  l->pointers[h] = id;
  accounting::add("pointer", reinterpret_cast<const void*>(h), "pointer " + std::to_string(id));
  return h;
}

HACCEL loadAccelTable(ULONG id) {
  Loaded* l = loaded();
  if (!l) {
    setLastError(PMERR_NOT_IN_A_PM_SESSION);
    return 0;
  }
  auto it = registry().accels.find(id);
  if (it == registry().accels.end()) {
    setLastError(PMERR_RESOURCE_NOT_FOUND);
    return 0;
  }
  HACCEL h = numbering().nextResource++;
  // A copy, so declaring the id again later does not change tables that are already loaded.
  l->accels[h] = it->second.second;
  accounting::add("accel", reinterpret_cast<const void*>(h),
                  "accelerator table " + std::to_string(id));
  return h;
}

// erase returns how many entries went, so the accounting is touched only for a handle that was
// live; an unknown handle or a closed session does nothing. Callers that must report failure check
// isLoadedPointer first.
void destroyPointer(HPOINTER hptr) {
  if (Loaded* l = loaded(); l && l->pointers.erase(hptr))
    accounting::remove("pointer", reinterpret_cast<const void*>(hptr));
}

void destroyAccelTable(HACCEL haccel) {
  if (Loaded* l = loaded(); l && l->accels.erase(haccel))
    accounting::remove("accel", reinterpret_cast<const void*>(haccel));
}

namespace {

bool isLoadedPointer(HPOINTER hptr) {
  Loaded* l = loaded();
  return l && l->pointers.count(hptr);
}

bool isLoadedAccelTable(HACCEL haccel) {
  Loaded* l = loaded();
  return l && l->accels.count(haccel);
}

}  // namespace

}  // namespace pm::core

using namespace pm::core;

extern "C" {

BOOL PmDeclarePointer(ULONG idRes, LONG cx, LONG cy, const ULONG* pulArgb) try {
  if (cx <= 0 || cy <= 0 || !pulArgb) return FALSE;
  PointerImageRes r;
  r.cx = cx;
  r.cy = cy;
  // Reads cx times cy values, so a 32 by 32 image needs an array of 1024.
  r.argb.assign(pulArgb, pulArgb + cx * cy);
  // Images are keyed by width: another width under the same id adds a size to the resource, while
  // the same width replaces the earlier image.
  registry().pointers[idRes][cx] = std::move(r);
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

BOOL PmDeclareAccelTable(ULONG idRes, USHORT codepage, const ACCEL* paccel, ULONG caccel) try {
  // A null array is accepted with a count of zero and declares an empty table. Unlike pointer
  // images, a second declaration of an id replaces the whole table.
  if (!paccel && caccel) return FALSE;
  registry().accels[idRes] = {codepage, std::vector<ACCEL>(paccel, paccel + caccel)};
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

HPOINTER WinLoadPointer(HWND, HMODULE hmod, ULONG idres) try {
  if (pm::fault::injected("WinLoadPointer")) return NULLHANDLE;
  // The registry is not divided by module, so only the null module handle can name a resource.
  if (hmod != NULLHANDLE) {
    setLastError(PMERR_RESOURCE_NOT_FOUND);
    return NULLHANDLE;
  }
  return loadPointer(idres);
} catch (...) {
  return pm::core::failedEntry<HPOINTER>({});
}

BOOL WinDestroyPointer(HPOINTER hptr) try {
  // destroyPointer reports nothing, so this check is what makes a second destroy of the same
  // handle fail.
  if (!isLoadedPointer(hptr)) {
    setLastError(PMERR_INVALID_PARAMETERS);
    return FALSE;
  }
  destroyPointer(hptr);
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

HACCEL WinLoadAccelTable(HAB, HMODULE hmod, ULONG idAccelTable) try {
  if (pm::fault::injected("WinLoadAccelTable")) return NULLHANDLE;
  if (hmod != NULLHANDLE) {
    setLastError(PMERR_RESOURCE_NOT_FOUND);
    return NULLHANDLE;
  }
  return loadAccelTable(idAccelTable);
} catch (...) {
  return pm::core::failedEntry<HACCEL>({});
}

BOOL WinDestroyAccelTable(HACCEL haccel) try {
  // As with pointers, the handle has to be checked before destroyAccelTable, which ignores unknown
  // ones silently.
  if (!isLoadedAccelTable(haccel)) {
    setLastError(PMERR_INVALID_PARAMETERS);
    return FALSE;
  }
  destroyAccelTable(haccel);
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

}  // extern "C"
