// Registers every standard control class at WinInitialize.
#include "pm/controls/register.h"

#include "pm/controls/button.h"
#include "pm/controls/container.h"
#include "pm/controls/control_paint.h"
#include "pm/controls/frame.h"
#include "pm/controls/listbox.h"
#include "pm/controls/msgbox.h"

namespace pm::controls {

// Gives the frame and message box modules their own registration calls, binds the four remaining
// class names to their window procedures here, and ends by installing the painter.
void registerClasses(HAB hab) {
  registerFrameClass(hab);
  // CS_SIZEREDRAW invalidates the whole window on a size change, and the last argument reserves
  // window words for one pointer per window.
  WinRegisterClass(hab, WC_CONTAINER, containerProc, CS_SIZEREDRAW, sizeof(PVOID));
  WinRegisterClass(hab, WC_LISTBOX, listBoxProc, CS_SIZEREDRAW, sizeof(PVOID));
  WinRegisterClass(hab, WC_BUTTON, pushButtonProc, CS_SIZEREDRAW, sizeof(PVOID));
  WinRegisterClass(hab, WC_STATIC, staticTextProc, CS_SIZEREDRAW, sizeof(PVOID));
  registerMessageBoxClasses(hab);
  installPainter();
}

}  // namespace pm::controls
