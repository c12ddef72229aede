// DosBeep: reported as an event (tests and the automation transcript see
// "beep FREQ MS") and sounded by the back end when one is open. It does not wait
// for the sound to end.
#include "pm/backend/backend.h"
#include "pm/bsedos.h"
#include "pm/core/entry.h"
#include "pm/core/events.h"
#include "pm/core/fault.h"

extern "C" APIRET DosBeep(ULONG frequency, ULONG duration) try {
  if (auto rc = pm::fault::shouldFail("DosBeep")) return *rc;
  if (frequency < 0x25 || frequency > 0x7FFF) return ERROR_INVALID_FREQUENCY;
  pm::events::beep(frequency, duration);
  pm::backend::current().beep(frequency, duration);
  return NO_ERROR;
} catch (...) {
  return pm::core::failedDosEntry();
}
