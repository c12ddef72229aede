/* The platform's services for tests, the automation script and people debugging:
 * fault injection, resource accounting, allocation that can be made to fail, input
 * injection, and the event hook that reports message boxes, alarms and beeps.
 *
 * None of this changes what a program sees unless a test asks for it.
 */
#ifndef PM_PMTEST_H
#define PM_PMTEST_H

#include "pm/os2def.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Fault injection -------------------------------------------------------------
 * PmFaultSet("WinCreateWindow", 2, PMERR_INVALID_PARAMETERS) makes the second call of
 * that operation from now on fail, setting ulError as its error code where the
 * operation has one (the last error of WinGetLastError for window manager calls, the
 * return code for control program calls). ulNth 0 makes every call fail.
 * Operation names are the API names ("WinCreateWindow", "DrgFreeDraginfo",
 * "DosFindNext"), container and list box messages by their names ("CM_ALLOCRECORD",
 * "CM_INSERTRECORD"), program allocations as "malloc:" and the tag given to PmAlloc
 * ("malloc:CreateWindow"), and stream operations of the platform's readers as
 * documented where they are used. */
void PmFaultSet(PCSZ pszOperation, ULONG ulNth, ULONG ulError);
void PmFaultClear(void);
/* The fault sweep: from now on every call of every operation that can be made to
 * fail is counted, in one sequence. With ulNth 0 the calls are only counted (and
 * their operations remembered for PmFaultSweepName); otherwise the ulNth call
 * fails, and with fFromOn every later call as well, with the usual error of its
 * kind (ERROR_ACCESS_DENIED for control program calls, PMERR_INVALID_PARAMETERS for
 * the rest). Calls that give something back (DrgFreeDraginfo, DrgDeleteStrHandle,
 * DrgDeleteDraginfoStrHandles, DrgFreeDragtransfer, DosFindClose, DosDelete) are
 * not swept. A sweep counts as an armed operation (PmFaultArmed). PmFaultClear ends
 * the sweep. */
void PmFaultSweep(ULONG ulNth, BOOL fFromOn);
/* Calls counted since PmFaultSweep. */
ULONG PmFaultSweepCalls(void);
/* The operation of call ulCall (1-based) of a counting sweep, into pchName; its
 * length, 0 when there is no such call. */
ULONG PmFaultSweepName(ULONG ulCall, PCH pchName, ULONG cbName);
/* How many times the operation was attempted since the last PmFaultClear, while
 * at least one operation was armed (with nothing armed, calls are not counted, so
 * that a call costs one test). */
ULONG PmFaultCalls(PCSZ pszOperation);
/* TRUE while at least one operation is armed. A reader that passes over work in
 * bulk does it step by step instead while this holds, so that every step is
 * counted and can be made to fail. */
BOOL PmFaultArmed(void);
/* For operations a program performs itself (its own file reading): counts this call
 * of the operation and returns TRUE, with the armed error code in *pulError, when
 * the call is to fail. */
BOOL PmFaultCheck(PCSZ pszOperation, PULONG pulError);

/* ---- Allocation for programs ----------------------------------------------------
 * malloc that a test can make fail by tag (see above); PmFree releases it. A block
 * counts as a live resource of kind "memory" from PmAlloc to PmFree. */
PVOID PmAlloc(size_t cb, PCSZ pszTag);
void PmFree(PVOID pv);

/* ---- Resource accounting ----------------------------------------------------------
 * Kinds: "window", "record", "pointer", "accel", "draginfo", "dragtransfer",
 * "strhandle", "queue", "memory" (a program's PmAlloc blocks). */
ULONG PmLiveCount(PCSZ pszKind);
/* Writes one line per live resource into pchBuffer (NUL-terminated, cut to fit) and
 * returns the number of live resources. With PM_LEAKS=1 in the environment,
 * WinTerminate prints the same report on standard error. */
ULONG PmLiveReport(PCH pchBuffer, ULONG cbBuffer);

/* ---- Input injection ----------------------------------------------------------------
 * Queue input with the back end as if it came from the user; whichever loop runs
 * consumes it (main loop, modal drag, message box). Coordinates are screen
 * coordinates with the origin at the lower left. fsKC: KC_SHIFT, KC_CTRL, KC_ALT. */
void PmInputMove(LONG x, LONG y, ULONG fsKC);
void PmInputButton(ULONG ulButton, BOOL fDown, LONG x, LONG y, ULONG fsKC);
void PmInputKey(USHORT usVKey, USHORT usChar, BOOL fDown, ULONG fsKC);
void PmInputWheel(LONG x, LONG y, LONG lSteps);
/* Moves the input clock forward, as if the user paused that long before the next
 * injected event (double-click timing). */
void PmInputAdvanceClock(ULONG ulMs);

/* Dispatches every message and input event that is ready, without waiting; returns
 * the number dispatched. A WM_QUIT found on the way is left in the queue. */
ULONG PmDispatchPending(HAB hab);

/* ---- Events -----------------------------------------------------------------------
 * Lines as the transcript writes them: msgbox "CAPTION" "TEXT", alarm warning,
 * beep FREQ MS. */
typedef void (*PFNPMEVENT)(PCSZ pszLine, PVOID pUser);
void PmSetEventHook(PFNPMEVENT pfn, PVOID pUser);
/* TRUE: a message box is answered OK as soon as it opens (the event is still
 * reported). FALSE: it waits for input. */
void PmSetMsgBoxAuto(BOOL fAuto);

#ifdef __cplusplus
}
#endif

#endif /* PM_PMTEST_H */
