// Files dragged from another program (a file manager) onto our windows, arriving as
// the items of an ordinary drop.
//
// The back end reports such a drag as DesktopDragOver / DesktopDragLeave /
// DesktopDragDrop events (pm/backend/backend.h). For each visit the drag manager
// checks the offered files (dropped_files.h): when every one is a local, regular,
// readable file, it builds a drag record with one item per file, whose source is a
// bridge: an object window of the platform's own. The window under the pointer then
// hears DM_DRAGOVER and DM_DRAGLEAVE as from any drag, and its answer goes back to
// the other program; a drag that fails the checks is refused without asking.
//
// On the drop the window gets DM_DROP, and the bridge serves its rendering
// conversation like any source: a DM_RENDER copies the file's bytes into the file
// the target names and posts DM_RENDERCOMPLETE, and once every item has heard
// DM_ENDCONVERSATION the bridge lets go of the record and goes away. The user's
// files are only read. Each item is labelled by the folder's name (container
// name) and the file's name (source name).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "pm/backend/backend.h"
#include "pm/base/state.h"
#include "pm/base/trace.h"
#include "pm/core/window.h"
#include "pm/drag/copy_bytes.h"
#include "pm/drag/drag.h"
#include "pm/drag/draginfo.h"
#include "pm/drag/dropped_files.h"
#include "pm/drag/file_uri.h"
#include "pm/drag/strings.h"
#include "pm/pmwin.h"

namespace pm::drag {
namespace {

constexpr const char* kBridgeClass = "PMDesktopFiles";
// The rendering conversation's mechanism: the target names a file, the source
// writes the item into it. The program's targets take items that offer it.
constexpr const char* kRmf = "<DRM_QUILLET,DRF_UNKNOWN>";

void traceDrag(const std::string& text) {
  if (pm::trace::on(pm::trace::kDrag)) pm::trace::line(pm::trace::kDrag, text);
}

// What the bridge window of one drag record holds (its window pointer).
struct Delivery {
  PDRAGINFO info = nullptr;
  std::vector<dropped::File> files;
  ULONG open = 0;  // items whose conversation has not ended
};

// The visit of another program's drag, if one is going on.
struct Visit : base::SlotState {
  static constexpr base::Slot kSlot = base::Slot::DragDesktop;
  bool active = false;
  HWND bridge = 0;  // 0: the drag's files failed the checks
  PDRAGINFO info = nullptr;
  HWND target = 0;  // the window under the pointer that was asked last
  MRESULT answer = nullptr;

  void reset() {
    active = false;
    bridge = target = 0;
    info = nullptr;
    answer = nullptr;
  }
};

// Copies the file at `from` into the file at `to` (which the target created);
// false when anything fails.
bool copyFile(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  int out = -1;
  bool ok = fstat(in, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) out = open(to.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  ok = ok && out >= 0;
  ok = ok && copyBytes(in, out);
  if (out >= 0 && close(out) != 0) ok = false;
  close(in);
  return ok;
}

// The text of a string handle; empty when it is not one.
std::string text(HSTR h) { return std::string(strings::text(h).value_or("")); }

MRESULT bridgeProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* d = static_cast<Delivery*>(WinQueryWindowPtr(hwnd, QWL_USER));
  switch (msg) {
    case DM_RENDERPREPARE:
      return MRFROMLONG(TRUE);
    case DM_RENDER: {
      auto* xfer = static_cast<PDRAGTRANSFER>(PVOIDFROMMP(mp1));
      if (!d || !xfer || !xfer->pditem || xfer->pditem->ulItemID >= d->files.size())
        return MRFROMLONG(FALSE);
      const dropped::File& f = d->files[xfer->pditem->ulItemID];
      bool ok = copyFile(f.path, text(xfer->hstrRenderToName));
      traceDrag("file " + f.path + (ok ? " copied for the drop" : " could not be copied"));
      DrgPostTransferMsg(xfer->hwndClient, DM_RENDERCOMPLETE, xfer,
                         ok ? DMFL_RENDEROK : DMFL_RENDERFAIL, 0, FALSE);
      DrgFreeDragtransfer(xfer);
      return MRFROMLONG(TRUE);
    }
    case DM_ENDCONVERSATION:
      if (d && d->open > 0 && --d->open == 0) {
        if (draginfo::live(d->info)) DrgFreeDraginfo(d->info);
        WinSetWindowPtr(hwnd, QWL_USER, nullptr);
        delete d;
        WinDestroyWindow(hwnd);
      }
      return 0;
    case WM_DESTROY:
      // Destroyed before every item ended (the session is closing): the record goes
      // with the session.
      if (d) {
        WinSetWindowPtr(hwnd, QWL_USER, nullptr);
        delete d;
      }
      break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Builds the record and its bridge for the files of the drag now visiting.
void begin(Visit& v, HWND over) {
  v.reset();
  v.active = true;
  std::vector<std::string> uris = pm::backend::current().desktopDragUris();
  if (pm::trace::on(pm::trace::kDrag))
    for (size_t i = 0; i < uris.size() && i < 4; ++i) traceDrag("offered " + uris[i]);
  auto files = dropped::readableFiles(uris, uri::hostName());
  traceDrag("another program's drag, " +
            (files.empty() ? std::string("refused") : std::to_string(files.size()) + " files"));
  if (files.empty()) return;
  HAB hab = WinQueryAnchorBlock(over);
  WinRegisterClass(hab, kBridgeClass, bridgeProc, 0, sizeof(void*));
  HWND bridge = WinCreateWindow(HWND_OBJECT, kBridgeClass, nullptr, 0, 0, 0, 0, 0, 0, HWND_TOP, 0,
                                nullptr, nullptr);
  PDRAGINFO info = bridge ? DrgAllocDraginfo(static_cast<ULONG>(files.size())) : nullptr;
  if (!info) {
    if (bridge) WinDestroyWindow(bridge);
    return;
  }
  info->hwndSource = bridge;
  info->usOperation = DO_COPY;
  for (ULONG i = 0; i < files.size(); ++i) {
    DRAGITEM item{};
    item.hwndItem = bridge;
    item.ulItemID = i;
    item.hstrType = DrgAddStrHandle("Unknown");
    item.hstrRMF = DrgAddStrHandle(kRmf);
    item.hstrContainerName = DrgAddStrHandle(files[i].folder.c_str());
    item.hstrSourceName = DrgAddStrHandle(files[i].name.c_str());
    item.hstrTargetName = item.hstrSourceName;
    item.fsSupportedOps = DO_COPYABLE;
    DrgSetDragitem(info, &item, sizeof item, i);
  }
  auto* d = new Delivery{info, std::move(files), 0};
  WinSetWindowPtr(bridge, QWL_USER, d);
  v.bridge = bridge;
  v.info = info;
}

// A message to a window about the record; the window's holds beyond what it had are
// taken back (it only looked).
MRESULT notify(Visit& v, HWND hwnd, ULONG msg, MPARAM mp2) {
  ULONG held = draginfo::holds(v.info);
  MRESULT r = WinSendMsg(hwnd, msg, MPFROMP(v.info), mp2);
  draginfo::trimHolds(v.info, held);
  return r;
}

void leaveTarget(Visit& v) {
  HWND left = v.target;
  v.target = 0;
  v.answer = nullptr;
  if (left && WinIsWindow(0, left) && draginfo::live(v.info))
    notify(v, left, DM_DRAGLEAVE, nullptr);
}

// The visit is over without a drop: the bridge takes its record back.
void end(Visit& v) {
  leaveTarget(v);
  if (v.bridge) {
    if (draginfo::live(v.info)) {
      DrgDeleteDraginfoStrHandles(v.info);
      DrgFreeDraginfo(v.info);
    }
    WinDestroyWindow(v.bridge);
  }
  v.reset();
}

bool over(Visit& v, const pm::backend::Event& e) {
  if (!v.active) begin(v, e.window);
  if (!v.bridge || !draginfo::live(v.info)) return false;
  POINTL ptl{e.pt.x, e.pt.y};
  HWND under = WinWindowFromPoint(HWND_DESKTOP, &ptl, TRUE);
  if (under == HWND_DESKTOP) under = 0;
  if (under != v.target) leaveTarget(v);
  v.target = under;
  if (!under) return false;
  v.info->xDrop = static_cast<SHORT>(e.pt.x);
  v.info->yDrop = static_cast<SHORT>(e.pt.y);
  v.answer = notify(v, under, DM_DRAGOVER, MPFROM2SHORT(e.pt.x, e.pt.y));
  return SHORT1FROMMR(v.answer) == DOR_DROP;
}

void drop(Visit& v) {
  pm::backend::Backend& be = pm::backend::current();
  HWND target = v.target;
  if (!v.bridge || !target || SHORT1FROMMR(v.answer) != DOR_DROP || !WinIsWindow(0, target) ||
      !draginfo::live(v.info)) {
    be.endDesktopDrag(false);
    end(v);
    return;
  }
  // From here the record is the delivery's: its bridge ends it with the last item.
  auto* d = static_cast<Delivery*>(WinQueryWindowPtr(v.bridge, QWL_USER));
  d->open = static_cast<ULONG>(d->files.size());
  v.reset();
  traceDrag("files dropped on " + pm::core::describe(target));
  // The other program is done once we have the files' names: what follows is ours.
  be.endDesktopDrag(true);
  WinSendMsg(target, DM_DROP, MPFROMP(d->info), nullptr);
}

}  // namespace

void desktopDrag(const pm::backend::Event& e) {
  using K = pm::backend::EventKind;
  Visit* v = base::sessionState<Visit>();
  pm::backend::Backend& be = pm::backend::current();
  if (!v) {
    if (e.kind == K::DesktopDragOver) be.answerDesktopDrag(false);
    if (e.kind == K::DesktopDragDrop) be.endDesktopDrag(false);
    return;
  }
  switch (e.kind) {
    case K::DesktopDragOver:
      be.answerDesktopDrag(over(*v, e));
      break;
    case K::DesktopDragLeave:
      end(*v);
      break;
    case K::DesktopDragDrop:
      drop(*v);
      break;
    default:
      break;
  }
}

}  // namespace pm::drag
