// The rendering conversation with a drag's source on another program's behalf
// (desktop_render.h).
#include "pm/drag/desktop_render.h"

#include "pm/core/loop.h"
#include "pm/drag/rmf.h"
#include "pm/drag/strings.h"
#include "pm/pmwin.h"

namespace pm::drag::desktop {
namespace {

// Asks an item's source to write the item into a named file and waits for the answer. render()
// sends DM_RENDER in the name of an object window, whose procedure notes the completion in a
// record on render()'s stack. The source window and item id are kept afterwards, so that end() can
// close the conversation once the transfer is freed.
constexpr const char* kBridgeClass = "PMDesktopSave";

// What the bridge window heard.
struct Completion {
  bool done = false;
  USHORT flags = 0;
};

MRESULT bridgeProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == DM_RENDERCOMPLETE) {
    if (auto* c = static_cast<Completion*>(WinQueryWindowPtr(hwnd, QWL_USER))) {
      c->done = true;
      c->flags = SHORT1FROMMP(mp2);
    }
    (void)mp1;
    return 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

Rendering::~Rendering() { end(false); }

Rendering::Outcome Rendering::render(const std::string& file) {
  if (!item_ || open_) return Outcome::NotAsked;
  std::string rmfText(strings::text(item_->hstrRMF).value_or(""));
  auto pairs = rmf::parse(rmfText);
  if (!pairs || pairs->empty()) return Outcome::NotAsked;

  HWND source = item_->hwndItem;
  ULONG itemId = item_->ulItemID;
  HAB hab = WinQueryAnchorBlock(source);
  WinRegisterClass(hab, kBridgeClass, bridgeProc, 0, sizeof(void*));
  HWND bridge = WinCreateWindow(HWND_OBJECT, kBridgeClass, nullptr, 0, 0, 0, 0, 0, 0, HWND_TOP, 0,
                                nullptr, nullptr);
  if (!bridge) return Outcome::NotAsked;
  Completion completion;
  WinSetWindowPtr(bridge, QWL_USER, &completion);

  PDRAGTRANSFER xfer = DrgAllocDragtransfer(1);
  if (!xfer) {
    WinDestroyWindow(bridge);
    return Outcome::NotAsked;
  }
  // Only the first mechanism and format pair is asked for: DRM_OS2FILE with DRF_TEXT becomes
  // "<DRM_OS2FILE,DRF_TEXT>".
  std::string selected =
      "<" + std::string((*pairs)[0].first) + "," + std::string((*pairs)[0].second) + ">";
  xfer->cb = sizeof(DRAGTRANSFER);
  xfer->hwndClient = bridge;
  xfer->pditem = item_;
  xfer->hstrSelectedRMF = DrgAddStrHandle(selected.c_str());
  xfer->hstrRenderToName = DrgAddStrHandle(file.c_str());
  xfer->usOperation = DO_COPY;
  // Copied out because the source gets a pointer to the transfer: the handles deleted below are
  // the ones made here, whatever it writes there.
  HSTR selectedRmf = xfer->hstrSelectedRMF, renderTo = xfer->hstrRenderToName;

  bool accepted = DrgSendTransferMsg(source, DM_RENDER, MPFROMP(xfer), nullptr) != nullptr;
  // Stops on the completion, when the source's window is gone, or when the pump returns false;
  // without the window check a vanished source would be waited for forever.
  while (accepted && !completion.done && WinIsWindow(0, source) && pm::core::pumpOnce(true)) {
  }
  DrgDeleteStrHandle(selectedRmf);
  DrgDeleteStrHandle(renderTo);
  DrgFreeDragtransfer(xfer);
  WinDestroyWindow(bridge);
  if (!accepted) return Outcome::NotAsked;
  // Without the completion (the loop ended on WM_QUIT) the source still holds the
  // transfer and its item: the conversation is left open rather than freed under it.
  open_ = completion.done && WinIsWindow(0, source);
  source_ = source;
  itemId_ = itemId;
  // Failed also covers a wait that ended without a completion. A source that answered without
  // DMFL_RENDEROK still leaves the conversation open, so end() is due then too.
  return completion.done && (completion.flags & DMFL_RENDEROK) ? Outcome::Rendered
                                                               : Outcome::Failed;
}

void Rendering::end(bool success) {
  if (!open_) return;
  // Cleared before the send, so a second call, such as the destructor's, sends nothing.
  open_ = false;
  if (WinIsWindow(0, source_))
    DrgSendTransferMsg(source_, DM_ENDCONVERSATION, MPFROMLONG(itemId_),
                       MPFROMLONG(success ? DMFL_TARGETSUCCESSFUL : DMFL_TARGETFAIL));
}

}  // namespace pm::drag::desktop
