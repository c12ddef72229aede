// Message names and the lines of the msg trace channel.
//
// A line reads: depth, how the message arrived (sent, posted, input), receiver,
// message, parameters, e.g.
//   [msg] pm: 2 sent container(FID_CLIENT) of frame#1 CM_SETCNRINFO mp1=0x7ffd1230 mp2=0x5
#include "pm/core/trace.h"

#include <cstdio>
#include <unordered_map>

#include "pm/base/trace.h"
#include "pm/core/window.h"
#include "pm/pmdrag.h"
#include "pm/pmstdctl.h"

namespace pm::core {
namespace {

// #m turns the argument into text before it is expanded, so an entry pairs the constant's value
// with its spelling. Passing the constant through another macro first would store its expansion
// instead of its name.
#define PM_NAME(m) \
  { m, #m }
const std::unordered_map<ULONG, const char*>& names() {
  // Built on the first call and kept until the process ends, so the literals and the map can be
  // shared by later look-ups without copying. The keys are message numbers: two constants with the
  // same value would leave just one entry, and which of them stays is unspecified.
  static const std::unordered_map<ULONG, const char*> table = {
      PM_NAME(WM_NULL),
      PM_NAME(WM_CREATE),
      PM_NAME(WM_DESTROY),
      PM_NAME(WM_ENABLE),
      PM_NAME(WM_SHOW),
      PM_NAME(WM_MOVE),
      PM_NAME(WM_SIZE),
      PM_NAME(WM_ADJUSTWINDOWPOS),
      PM_NAME(WM_SETWINDOWPARAMS),
      PM_NAME(WM_QUERYWINDOWPARAMS),
      PM_NAME(WM_ACTIVATE),
      PM_NAME(WM_SETFOCUS),
      PM_NAME(WM_COMMAND),
      PM_NAME(WM_SYSCOMMAND),
      PM_NAME(WM_HELP),
      PM_NAME(WM_PAINT),
      PM_NAME(WM_TIMER),
      PM_NAME(WM_CLOSE),
      PM_NAME(WM_QUIT),
      PM_NAME(WM_CONTROL),
      PM_NAME(WM_VSCROLL),
      PM_NAME(WM_HSCROLL),
      PM_NAME(WM_UPDATEFRAME),
      PM_NAME(WM_SYSVALUECHANGED),
      PM_NAME(WM_MOUSEMOVE),
      PM_NAME(WM_BUTTON1DOWN),
      PM_NAME(WM_BUTTON1UP),
      PM_NAME(WM_BUTTON1DBLCLK),
      PM_NAME(WM_BUTTON2DOWN),
      PM_NAME(WM_BUTTON2UP),
      PM_NAME(WM_BUTTON2DBLCLK),
      PM_NAME(WM_BUTTON3DOWN),
      PM_NAME(WM_BUTTON3UP),
      PM_NAME(WM_BUTTON3DBLCLK),
      PM_NAME(WM_CHAR),
      PM_NAME(WM_MOUSEWHEEL),
      PM_NAME(WM_BEGINDRAG),
      PM_NAME(WM_ENDDRAG),
      PM_NAME(CM_ALLOCRECORD),
      PM_NAME(CM_ARRANGE),
      PM_NAME(CM_FREERECORD),
      PM_NAME(CM_INSERTRECORD),
      PM_NAME(CM_INVALIDATERECORD),
      PM_NAME(CM_QUERYCNRINFO),
      PM_NAME(CM_QUERYRECORD),
      PM_NAME(CM_QUERYRECORDEMPHASIS),
      PM_NAME(CM_QUERYRECORDFROMRECT),
      PM_NAME(CM_QUERYRECORDRECT),
      PM_NAME(CM_QUERYVIEWPORTRECT),
      PM_NAME(CM_REMOVERECORD),
      PM_NAME(CM_SCROLLWINDOW),
      PM_NAME(CM_SETCNRINFO),
      PM_NAME(CM_SETRECORDEMPHASIS),
      PM_NAME(LM_QUERYITEMCOUNT),
      PM_NAME(LM_INSERTITEM),
      PM_NAME(LM_SETTOPINDEX),
      PM_NAME(LM_DELETEITEM),
      PM_NAME(LM_SELECTITEM),
      PM_NAME(LM_QUERYSELECTION),
      PM_NAME(LM_SETITEMTEXT),
      PM_NAME(LM_QUERYITEMTEXTLENGTH),
      PM_NAME(LM_QUERYITEMTEXT),
      PM_NAME(LM_QUERYTOPINDEX),
      PM_NAME(LM_DELETEALL),
      PM_NAME(DM_DRAGFILECOMPLETE),
      PM_NAME(DM_RENDERPREPARE),
      PM_NAME(DM_RENDERCOMPLETE),
      PM_NAME(DM_RENDER),
      PM_NAME(DM_PRINT),
      PM_NAME(DM_ENDCONVERSATION),
      PM_NAME(DM_DROPHELP),
      PM_NAME(DM_DRAGLEAVE),
      PM_NAME(DM_DRAGOVER),
      PM_NAME(DM_DROP),
  };
  return table;
}

// Null means "not listed", and describeMessage then prints the code as a decimal number.
const char* cnName(USHORT code) {
  switch (code) {
    case CN_DRAGAFTER:
      return "CN_DRAGAFTER";
    case CN_DRAGLEAVE:
      return "CN_DRAGLEAVE";
    case CN_DRAGOVER:
      return "CN_DRAGOVER";
    case CN_DROP:
      return "CN_DROP";
    case CN_DROPHELP:
      return "CN_DROPHELP";
    case CN_ENTER:
      return "CN_ENTER";
    case CN_INITDRAG:
      return "CN_INITDRAG";
    case CN_EMPHASIS:
      return "CN_EMPHASIS";
    case CN_KILLFOCUS:
      return "CN_KILLFOCUS";
    case CN_SETFOCUS:
      return "CN_SETFOCUS";
    default:
      return nullptr;
  }
}

// Null here makes describeMessage drop the parentheses altogether, unlike an unlisted CN_ code,
// which is printed as a number.
const char* scName(USHORT sc) {
  switch (sc) {
    case SC_CLOSE:
      return "SC_CLOSE";
    case SC_MINIMIZE:
      return "SC_MINIMIZE";
    case SC_MAXIMIZE:
      return "SC_MAXIMIZE";
    case SC_RESTORE:
      return "SC_RESTORE";
    case SC_MOVE:
      return "SC_MOVE";
    case SC_SIZE:
      return "SC_SIZE";
    case SC_NEXT:
      return "SC_NEXT";
    default:
      return nullptr;
  }
}

}  // namespace

// The table is asked first, so a listed message keeps its name even if its value lies above
// WM_USER. Otherwise WM_USER + 5 gives "WM_USER+5", and an unlisted 0x1F below WM_USER gives
// "0x001F".
std::string messageName(ULONG msg) {
  auto it = names().find(msg);
  if (it != names().end()) return it->second;
  // Room for the longest result: "WM_USER+" (8), a 64-bit decimal (20) and the terminator make 29.
  char buf[32];
  // This test also keeps the unsigned subtraction below from wrapping.
  if (msg >= WM_USER)
    std::snprintf(buf, sizeof buf, "WM_USER+%lu", msg - WM_USER);
  else
    std::snprintf(buf, sizeof buf, "0x%04lX", msg);
  return buf;
}

// The second parameter is unnamed because no decoded message needs it; traceLine appends both raw
// values anyway.
std::string describeMessage(ULONG msg, MPARAM mp1, MPARAM) {
  std::string name = messageName(msg);
  if (msg == WM_CONTROL) {
    // The low half of mp1 is the control's id, the high half its notification code: 0x00070002
    // splits into id 2 and code 7.
    USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
    std::string idText = id == FID_CLIENT ? "FID_CLIENT" : std::to_string(id);
    const char* cn = cnName(code);
    // Both arms of the conditional become std::string, so cn is converted only when it is not
    // null.
    return name + "(" + idText + ", " + (cn ? cn : std::to_string(code)) + ")";
  }
  // An unlisted command falls through to the plain name at the end; its number can still be read
  // from mp1 in the line.
  if (msg == WM_SYSCOMMAND)
    if (const char* sc = scName(SHORT1FROMMP(mp1))) return name + "(" + sc + ")";
  if (msg == WM_COMMAND) return name + "(" + std::to_string(SHORT1FROMMP(mp1)) + ")";
  return name;
}

std::string traceLine(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, Via via, int depth, HWND from) {
  // Indexed by the numeric value of Via, so the order must match its enumerators, and a new
  // enumerator needs an entry here.
  static const char* const how[] = {"sent", "posted", "input"};
  // Two 64-bit values take 2 * (7 + 16) characters plus the terminator, 47 in all.
  char params[64];
  std::snprintf(params, sizeof params, " mp1=0x%lx mp2=0x%lx", reinterpret_cast<ULONG>(mp1),
                reinterpret_cast<ULONG>(mp2));
  // describe copes with handles that have no window, giving "(queue)" for 0 and "stale#..." for a
  // destroyed one, so a line can be made for those too.
  std::string line = std::to_string(depth) + " " + how[static_cast<int>(via)] + " " +
                     describe(hwnd) + " " + describeMessage(msg, mp1, mp2) + params;
  // Without this test a zero sender would be printed as "from (queue)".
  if (from) line += " from " + describe(from);
  return line;
}

// The whole text is built before line() is called, whether or not the channel is on; tracing() is
// the cheap test to make beforehand.
void trace(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, Via via, int depth, HWND from) {
  pm::trace::line(pm::trace::kMsg, traceLine(hwnd, msg, mp1, mp2, via, depth, from));
}

}  // namespace pm::core
