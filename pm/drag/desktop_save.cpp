// The direct-save conversation with a drag's source (desktop_save.h).
#include "pm/drag/desktop_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "pm/core/loop.h"
#include "pm/drag/copy_bytes.h"
#include "pm/drag/file_uri.h"
#include "pm/drag/rmf.h"
#include "pm/drag/strings.h"
#include "pm/drag/save_location.h"
#include "pm/pmwin.h"

namespace pm::drag::desktop {
namespace {

constexpr const char* kBridgeClass = "PMDesktopSave";

// The text of a string handle; empty when it is not one.
std::string text(HSTR h) { return std::string(strings::text(h).value_or("")); }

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

// A private, empty file for the source to render into, removed with the object.
class Scratch {
 public:
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/pm-save-XXXXXX";
    if (!mkdtemp(dir.data())) return;
    dir_ = dir;
    std::string file = dir_ + "/render";
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    close(fd);
    file_ = file;
  }
  ~Scratch() {
    if (!file_.empty()) unlink(file_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  const std::string& file() const { return file_; }

  // Copies the file's bytes to `out`; false when any read or write fails.
  bool copyTo(int out) const {
    int in = open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return false;
    bool ok = copyBytes(in, out);
    close(in);
    return ok;
  }

 private:
  std::string dir_;
  std::string file_;
};

Result render(PDRAGITEM item, const std::string& leaf, const std::string& location) {
  std::vector<std::string> folders = save::foldersOf(location, leaf, uri::hostName());
  if (folders.empty()) return Result::Refused;
  std::string rmfText = text(item->hstrRMF);
  auto pairs = rmf::parse(rmfText);
  if (!pairs || pairs->empty()) return Result::Refused;

  save::NewFile out(folders, leaf);
  if (out.status() == save::NewFile::Status::Exists) return Result::Exists;
  if (out.status() != save::NewFile::Status::Created) return Result::Refused;
  Scratch scratch;
  if (scratch.file().empty()) return Result::Refused;

  HWND source = item->hwndItem;
  ULONG itemId = item->ulItemID;
  HAB hab = WinQueryAnchorBlock(source);
  WinRegisterClass(hab, kBridgeClass, bridgeProc, 0, sizeof(void*));
  HWND bridge = WinCreateWindow(HWND_OBJECT, kBridgeClass, nullptr, 0, 0, 0, 0, 0, 0, HWND_TOP, 0,
                                nullptr, nullptr);
  if (!bridge) return Result::Refused;
  Completion completion;
  WinSetWindowPtr(bridge, QWL_USER, &completion);

  PDRAGTRANSFER xfer = DrgAllocDragtransfer(1);
  if (!xfer) {
    WinDestroyWindow(bridge);
    return Result::Refused;
  }
  std::string selected =
      "<" + std::string((*pairs)[0].first) + "," + std::string((*pairs)[0].second) + ">";
  xfer->cb = sizeof(DRAGTRANSFER);
  xfer->hwndClient = bridge;
  xfer->pditem = item;
  xfer->hstrSelectedRMF = DrgAddStrHandle(selected.c_str());
  xfer->hstrRenderToName = DrgAddStrHandle(scratch.file().c_str());
  xfer->usOperation = DO_COPY;
  HSTR selectedRmf = xfer->hstrSelectedRMF, renderTo = xfer->hstrRenderToName;

  bool accepted = DrgSendTransferMsg(source, DM_RENDER, MPFROMP(xfer), nullptr) != nullptr;
  while (accepted && !completion.done && WinIsWindow(0, source) && pm::core::pumpOnce(true)) {
  }

  bool saved = accepted && completion.done && (completion.flags & DMFL_RENDEROK) &&
               scratch.copyTo(out.fd()) && out.keep();
  if (!saved) out.remove();
  // Without the completion (the loop ended on WM_QUIT) the source still holds the
  // transfer and its item: the conversation is left open rather than freed under it.
  if (accepted && completion.done && WinIsWindow(0, source))
    DrgSendTransferMsg(source, DM_ENDCONVERSATION, MPFROMLONG(itemId),
                       MPFROMLONG(saved ? DMFL_TARGETSUCCESSFUL : DMFL_TARGETFAIL));
  DrgDeleteStrHandle(selectedRmf);
  DrgDeleteStrHandle(renderTo);
  DrgFreeDragtransfer(xfer);
  WinDestroyWindow(bridge);
  if (!accepted) return Result::Refused;
  return saved ? Result::Saved : Result::Failed;
}

}  // namespace

std::string offeredLeaf(PDRAGINFO info) {
  if (!info || info->cditem != 1) return {};
  PDRAGITEM item = DrgQueryDragitemPtr(info, 0);
  if (!item) return {};
  std::string name = text(item->hstrTargetName);
  if (name.empty()) name = text(item->hstrSourceName);
  return save::leafFor(name);
}

Result saveAt(PDRAGINFO info, const std::string& leaf, const std::string& location) {
  PDRAGITEM item = DrgQueryDragitemPtr(info, 0);
  if (!item || leaf.empty()) return Result::Refused;
  // As any target, the stand-in holds the drag's record while it works on it and at
  // the end deletes the items' string handles (the source does not).
  if (!DrgAccessDraginfo(info)) return Result::Refused;
  Result r = render(item, leaf, location);
  if (r == Result::Saved || r == Result::Failed) DrgDeleteDraginfoStrHandles(info);
  DrgFreeDraginfo(info);
  return r;
}

void tellExists(HWND source, const std::string& leaf) {
  std::string caption(static_cast<size_t>(WinQueryWindowTextLength(source)) + 1, '\0');
  caption.resize(static_cast<size_t>(
      WinQueryWindowText(source, static_cast<LONG>(caption.size()), caption.data())));
  std::string message =
      "A file named " + leaf + " is there already. It was left as it is; nothing was saved.";
  WinMessageBox(HWND_DESKTOP, source, message.c_str(), caption.c_str(), 0, MB_OK | MB_MOVEABLE);
}

}  // namespace pm::drag::desktop
