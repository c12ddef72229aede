/* Resources of the program file: a program declares its icons and accelerator
 * tables in its own source, and WinLoadPointer, WinLoadAccelTable and frames built
 * with FCF_ICON / FCF_ACCELTABLE find them by id (hmod NULLHANDLE).
 *
 *   static const ULONG aulIcon[32 * 32] = { ... };      0xAARRGGBB, top row first
 *   PM_POINTER_RESOURCE(1, 32, 32, aulIcon);
 *   static const ACCEL aAccel[] = { { AF_VIRTUALKEY, VK_F3, 100 } };
 *   PM_ACCELTABLE_RESOURCE(1, 437, aAccel);
 *
 * The macros register the resource before main runs. A pointer declared again under
 * the same id with another size gains an image of that size (for a screen of twice
 * the resolution, say); each is drawn where it fits best, never blurred up.
 */
#ifndef PM_PMRES_H
#define PM_PMRES_H

#include "pm/os2def.h"
#include "pm/pmwin.h"

#ifdef __cplusplus
extern "C" {
#endif

BOOL PmDeclarePointer(ULONG idRes, LONG cx, LONG cy, const ULONG* pulArgb);
BOOL PmDeclareAccelTable(ULONG idRes, USHORT codepage, const ACCEL* paccel, ULONG caccel);

#ifdef __cplusplus
}
#endif

#define PM_RES_CONCAT2(a, b) a##b
#define PM_RES_CONCAT(a, b) PM_RES_CONCAT2(a, b)

#define PM_POINTER_RESOURCE(id, cx, cy, pixels)                                      \
  static const BOOL PM_RES_CONCAT(pmResPointer_, __LINE__) __attribute__((unused)) = \
      PmDeclarePointer((id), (cx), (cy), (pixels))

#define PM_ACCELTABLE_RESOURCE(id, codepage, entries)                              \
  static const BOOL PM_RES_CONCAT(pmResAccel_, __LINE__) __attribute__((unused)) = \
      PmDeclareAccelTable((id), (codepage), (entries), sizeof(entries) / sizeof((entries)[0]))

#endif /* PM_PMRES_H */
