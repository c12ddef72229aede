// The program's declared resources and the pointers and accelerator tables loaded
// from them.
//
// Declarations happen before main (static initialisers of the program), so the
// registry is a function-local static. Each load gives a new handle that stays a live
// resource until it is destroyed; destroying a handle twice fails the second time.
#include "pm/core/resources.h"

#include <map>
#include <string>

#include "pm/core/accounting.h"
#include "pm/core/error.h"
#include "pm/core/fault.h"
#include "pm/pmres.h"

namespace pm::core {
namespace {

struct PointerRes {
  long cx = 0, cy = 0;
  std::vector<ULONG> argb;
};

struct Registry {
  std::map<ULONG, PointerRes> pointers;
  std::map<ULONG, std::pair<USHORT, std::vector<ACCEL>>> accels;
};

Registry& registry() {
  static Registry r;
  return r;
}

struct Loaded {
  std::map<HPOINTER, ULONG> pointers;  // handle -> resource id
  std::map<HACCEL, std::vector<ACCEL>> accels;
  LHANDLE next = 0x20000;
};

Loaded& loaded() {
  static Loaded l;
  return l;
}

}  // namespace

pm::backend::Image pointerImage(HPOINTER hptr) {
  auto it = loaded().pointers.find(hptr);
  if (it == loaded().pointers.end()) return {};
  const PointerRes& r = registry().pointers.at(it->second);
  return {r.cx, r.cy, r.argb.data()};
}

const std::vector<ACCEL>* accelEntries(HACCEL haccel) {
  auto it = loaded().accels.find(haccel);
  return it == loaded().accels.end() ? nullptr : &it->second;
}

HPOINTER loadPointer(ULONG id) {
  if (!registry().pointers.count(id)) {
    setLastError(PMERR_RESOURCE_NOT_FOUND);
    return 0;
  }
  HPOINTER h = loaded().next++;
  loaded().pointers[h] = id;
  accounting::add("pointer", reinterpret_cast<const void*>(h), "pointer " + std::to_string(id));
  return h;
}

HACCEL loadAccelTable(ULONG id) {
  auto it = registry().accels.find(id);
  if (it == registry().accels.end()) {
    setLastError(PMERR_RESOURCE_NOT_FOUND);
    return 0;
  }
  HACCEL h = loaded().next++;
  loaded().accels[h] = it->second.second;
  accounting::add("accel", reinterpret_cast<const void*>(h),
                  "accelerator table " + std::to_string(id));
  return h;
}

void destroyPointer(HPOINTER hptr) {
  if (loaded().pointers.erase(hptr))
    accounting::remove("pointer", reinterpret_cast<const void*>(hptr));
}

void destroyAccelTable(HACCEL haccel) {
  if (loaded().accels.erase(haccel))
    accounting::remove("accel", reinterpret_cast<const void*>(haccel));
}

void releaseResources() {
  for (auto& [h, id] : loaded().pointers)
    accounting::remove("pointer", reinterpret_cast<const void*>(h));
  for (auto& [h, t] : loaded().accels)
    accounting::remove("accel", reinterpret_cast<const void*>(h));
  loaded().pointers.clear();
  loaded().accels.clear();
}

}  // namespace pm::core

using namespace pm::core;

extern "C" {

BOOL PmDeclarePointer(ULONG idRes, LONG cx, LONG cy, const ULONG* pulArgb) {
  if (cx <= 0 || cy <= 0 || !pulArgb) return FALSE;
  PointerRes r;
  r.cx = cx;
  r.cy = cy;
  r.argb.assign(pulArgb, pulArgb + cx * cy);
  registry().pointers[idRes] = std::move(r);
  return TRUE;
}

BOOL PmDeclareAccelTable(ULONG idRes, USHORT codepage, const ACCEL* paccel, ULONG caccel) {
  if (!paccel && caccel) return FALSE;
  registry().accels[idRes] = {codepage, std::vector<ACCEL>(paccel, paccel + caccel)};
  return TRUE;
}

HPOINTER WinLoadPointer(HWND, HMODULE hmod, ULONG idres) {
  if (pm::fault::injected("WinLoadPointer")) return NULLHANDLE;
  if (hmod != NULLHANDLE) {
    setLastError(PMERR_RESOURCE_NOT_FOUND);
    return NULLHANDLE;
  }
  return loadPointer(idres);
}

BOOL WinDestroyPointer(HPOINTER hptr) {
  if (!loaded().pointers.count(hptr)) {
    setLastError(PMERR_INVALID_PARAMETERS);
    return FALSE;
  }
  destroyPointer(hptr);
  return TRUE;
}

HACCEL WinLoadAccelTable(HAB, HMODULE hmod, ULONG idAccelTable) {
  if (pm::fault::injected("WinLoadAccelTable")) return NULLHANDLE;
  if (hmod != NULLHANDLE) {
    setLastError(PMERR_RESOURCE_NOT_FOUND);
    return NULLHANDLE;
  }
  return loadAccelTable(idAccelTable);
}

BOOL WinDestroyAccelTable(HACCEL haccel) {
  if (!loaded().accels.count(haccel)) {
    setLastError(PMERR_INVALID_PARAMETERS);
    return FALSE;
  }
  destroyAccelTable(haccel);
  return TRUE;
}

}  // extern "C"
