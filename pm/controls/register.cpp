// Registers every standard control class at WinInitialize.
#include "pm/controls/register.h"

namespace pm::controls {

void registerClasses(HAB) {}

}  // namespace pm::controls
