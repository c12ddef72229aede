// Script interpreter and transcript.
#include "pm/automation/automation.h"

namespace pm::automation {

void start() {}

}  // namespace pm::automation
