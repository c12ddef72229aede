// Files and text dragged from another program (a file manager, an editor) onto our
// windows, arriving as the items of an ordinary drop.
//
// The back end reports such a drag as DesktopDragOver / DesktopDragLeave /
// DesktopDragDrop events (pm/backend/backend.h), each naming the top-level window
// of ours that the other program says the pointer is over. For each visit the drag
// manager chooses the richest form offered, files over text, and builds a drag
// record whose source is a bridge, an object window of the platform's own: one item
// per file when every offered file passes the checks (dropped_files.h), or one item
// for the text. A drag that offers files none of which may be taken is refused
// without asking. The window under the pointer inside the named window then hears
// DM_DRAGOVER and DM_DRAGLEAVE as from any drag, and its answer goes back to the
// other program.
//
// On the drop the window gets DM_DROP, and the bridge serves its rendering
// conversation like any source: a DM_RENDER is accepted at once, the file's bytes
// are copied into the file the target names by a worker thread (file_copy.h), or
// the text is asked of the other program and written there as it arrives
// (dropped_text.h), and DM_RENDERCOMPLETE follows when that is done, so that the
// event loop never waits for a copy. Once every item has heard DM_ENDCONVERSATION
// the bridge lets go of the record, tells the user in one message box which item
// could not be taken and why, and goes away. The user's files are only read. A file
// is labelled by its folder's name (container name) and its own name (source name),
// a text by "text" and its first words, cut to what a record's label holds.
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pm/backend/backend.h"
#include "pm/base/state.h"
#include "pm/base/trace.h"
#include "pm/core/loop.h"
#include "pm/core/window.h"
#include "pm/drag/drag.h"
#include "pm/drag/draginfo.h"
#include "pm/drag/dropped_files.h"
#include "pm/drag/dropped_text.h"
#include "pm/drag/file_copy.h"
#include "pm/drag/file_uri.h"
#include "pm/drag/peer_pointer.h"
#include "pm/drag/remote.h"
#include "pm/drag/strings.h"
#include "pm/pmwin.h"

namespace pm::drag {
namespace {

using pm::backend::TextData;

constexpr const char* kBridgeClass = "PMDesktopFiles";
// The rendering conversation's mechanism: the target names a file, the source
// writes the item into it. The program's targets take items that offer it.
constexpr const char* kRmf = "<DRM_QUILLET,DRF_UNKNOWN>";
// The bridge, once its items ended with a failure: tell the user, then go.
constexpr ULONG kTellFailure = WM_USER + 1;
// How long a text handed over as a descriptor may stay silent before its drop ends
// as broken off: as long as the X11 back end waits for each part of one.
constexpr ULONG kTextTimer = 1;
constexpr unsigned long kTextStallMs = 2000;

// What a record's label holds with its NUL; a text's label is "text:" and its words.
constexpr size_t kLabelBytes = 100;
constexpr std::string_view kTextFolder = "text";

void traceDrag(const std::string& text) {
  if (pm::trace::on(pm::trace::kDrag)) pm::trace::line(pm::trace::kDrag, text);
}

// What the bridge window of one drag record holds (its window pointer).
struct Delivery {
  PDRAGINFO info = nullptr;
  HWND frame = 0;  // the top-level window it was dropped on
  std::vector<dropped::File> files;
  bool text = false;          // its one item is the other program's text
  ULONG open = 0;             // items whose conversation has not ended
  bool desktopEnded = false;  // the other program was told the outcome
  // The renderings under way, by item; the bridge holds their transfers.
  std::map<ULONG, PDRAGTRANSFER> rendering;
  std::unique_ptr<dropped::CopyWorker> worker;
  std::unique_ptr<dropped::TextIntake> intake;
  int textFd = -1;        // when the back end handed the text over as a descriptor
  bool textCame = false;  // something was read from it since the stall timer's last tick
  // The first item that failed, and how many did.
  std::string failedWhat;
  dropped::Failure failedWhy = dropped::Failure::None;
  ULONG failed = 0;
};

// The visit of another program's drag, if one is going on, and the deliveries of
// earlier drops still under way.
struct Visit : base::SlotState {
  static constexpr base::Slot kSlot = base::Slot::DragDesktop;
  bool active = false;
  HWND bridge = 0;  // 0: the drag was refused
  PDRAGINFO info = nullptr;
  HWND target = 0;  // the window under the pointer that was asked last
  MRESULT answer = nullptr;
  // Outlive the visit:
  HWND textBridge = 0;          // the delivery waiting for the other program's text
  std::map<int, HWND> watched;  // descriptors the back end watches for a delivery

  void reset() {
    active = false;
    bridge = target = 0;
    info = nullptr;
    answer = nullptr;
  }
};

Visit* visit() { return base::sessionState<Visit>(); }

Delivery* deliveryOf(HWND bridge) {
  return bridge && WinIsWindow(0, bridge)
             ? static_cast<Delivery*>(WinQueryWindowPtr(bridge, QWL_USER))
             : nullptr;
}

// The text of a string handle; empty when it is not one.
std::string text(HSTR h) { return std::string(strings::text(h).value_or("")); }

void watch(HWND bridge, int fd) {
  pm::backend::current().watch(fd);
  if (Visit* v = visit()) v->watched[fd] = bridge;
}

void unwatch(int fd) {
  if (fd < 0) return;
  pm::backend::current().unwatch(fd);
  if (Visit* v = visit()) v->watched.erase(fd);
}

// Tells the other program, once, whether we took what it dropped.
void endDesktop(Delivery& d, bool took) {
  if (d.desktopEnded) return;
  d.desktopEnded = true;
  pm::backend::current().endDesktopDrag(took);
}

// Ends an item's rendering: its target hears the outcome, the bridge lets go of
// the transfer.
void complete(Delivery& d, ULONG item, dropped::Failure why, const std::string& what) {
  auto it = d.rendering.find(item);
  if (it == d.rendering.end()) return;
  PDRAGTRANSFER xfer = it->second;
  d.rendering.erase(it);
  bool ok = why == dropped::Failure::None;
  traceDrag(what + (ok ? " copied for the drop" : " could not be copied: " + failureText(why)));
  if (!ok && d.failed++ == 0) {
    d.failedWhat = what;
    d.failedWhy = why;
  }
  DrgPostTransferMsg(xfer->hwndClient, DM_RENDERCOMPLETE, xfer,
                     ok ? DMFL_RENDEROK : DMFL_RENDERFAIL, 0, FALSE);
  DrgFreeDragtransfer(xfer);
}

void copiesEnded(Delivery& d) {
  for (const auto& r : d.worker->take()) complete(d, r.item, r.failure, "file " + r.path);
}

// The text has ended (or failed): the item is named by its first words and ends.
void textEnded(HWND bridge, Delivery& d, bool arrived) {
  if (Visit* v = visit(); v && v->textBridge == bridge) v->textBridge = 0;
  unwatch(d.textFd);
  if (d.textFd >= 0) {
    close(d.textFd);
    pm::core::stopTimer(bridge, kTextTimer);
  }
  d.textFd = -1;
  if (!d.intake) return;
  if (!arrived) d.intake->fail(dropped::Failure::Broken);
  bool ok = d.intake->finish();
  if (PDRAGITEM item = DrgQueryDragitemPtr(d.info, 0); item && ok) {
    // The label is "text:" and the words, and its NUL.
    std::string label = dropped::textLabel(d.intake->start(), kLabelBytes - kTextFolder.size() - 2);
    HSTR old = item->hstrSourceName;
    item->hstrSourceName = item->hstrTargetName = DrgAddStrHandle(label.c_str());
    if (old) DrgDeleteStrHandle(old);
  }
  dropped::Failure why = ok ? dropped::Failure::None : d.intake->failure();
  d.intake.reset();
  endDesktop(d, ok);
  complete(d, 0, why, "the dropped text");
}

bool renderFile(HWND bridge, Delivery& d, PDRAGTRANSFER xfer, const std::string& to) {
  if (!d.worker) {
    d.worker = std::make_unique<dropped::CopyWorker>();
    if (!d.worker->ok()) {
      d.worker.reset();
      return false;
    }
    watch(bridge, d.worker->readyFd());
  }
  ULONG id = xfer->pditem->ulItemID;
  d.rendering[id] = xfer;
  d.worker->add(id, std::make_unique<dropped::FileCopy>(d.files[id], to));
  return true;
}

bool renderText(HWND bridge, Delivery& d, PDRAGTRANSFER xfer, const std::string& to) {
  Visit* v = visit();
  if (d.intake || !v || v->textBridge) return false;
  int out = open(to.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (out < 0) return false;
  d.intake = std::make_unique<dropped::TextIntake>(out, dropped::room("."));
  d.rendering[0] = xfer;
  v->textBridge = bridge;
  pm::backend::current().requestDesktopDragText();
  return true;
}

// The drop's items have all ended.
void delivered(HWND hwnd, Delivery* d) {
  traceDrag("the drop from another program has ended");
  if (d->worker) unwatch(d->worker->readyFd());
  d->worker.reset();
  for (auto& [id, xfer] : d->rendering) DrgFreeDragtransfer(xfer);
  d->rendering.clear();
  if (d->text) textEnded(hwnd, *d, false);
  endDesktop(*d, false);
  if (draginfo::live(d->info)) DrgFreeDraginfo(d->info);
  d->info = nullptr;
  if (d->failed > 0) {
    WinPostMsg(hwnd, kTellFailure, nullptr, nullptr);
    return;
  }
  WinSetWindowPtr(hwnd, QWL_USER, nullptr);
  delete d;
  WinDestroyWindow(hwnd);
}

void tellFailure(const Delivery& d) {
  HWND owner = d.frame && WinIsWindow(0, d.frame) ? d.frame : HWND_DESKTOP;
  std::string caption;
  if (owner != HWND_DESKTOP) {
    caption.resize(static_cast<size_t>(WinQueryWindowTextLength(owner)) + 1);
    caption.resize(static_cast<size_t>(
        WinQueryWindowText(owner, static_cast<LONG>(caption.size()), caption.data())));
  }
  std::string message =
      d.text ? "The dropped text was not taken" : "The " + d.failedWhat + " was not copied";
  if (d.failed > 1) message += ", nor were " + std::to_string(d.failed - 1) + " other files";
  message += ". " + failureText(d.failedWhy);
  WinMessageBox(HWND_DESKTOP, owner, message.c_str(), caption.c_str(), 0, MB_OK | MB_MOVEABLE);
}

MRESULT bridgeProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* d = static_cast<Delivery*>(WinQueryWindowPtr(hwnd, QWL_USER));
  switch (msg) {
    case DM_RENDERPREPARE:
      return MRFROMLONG(TRUE);
    case DM_RENDER: {
      auto* xfer = static_cast<PDRAGTRANSFER>(PVOIDFROMMP(mp1));
      if (!d || !d->info || !xfer || !xfer->pditem ||
          xfer->pditem->ulItemID >= (d->text ? 1 : d->files.size()) ||
          d->rendering.count(xfer->pditem->ulItemID))
        return MRFROMLONG(FALSE);
      std::string to = text(xfer->hstrRenderToName);
      bool taken = d->text ? renderText(hwnd, *d, xfer, to) : renderFile(hwnd, *d, xfer, to);
      return MRFROMLONG(taken);
    }
    case DM_ENDCONVERSATION:
      if (d && d->open > 0) {
        // An item ended before its rendering did (its target went away).
        auto it = d->rendering.find(static_cast<ULONG>(LONGFROMMP(mp1)));
        if (it != d->rendering.end()) {
          DrgFreeDragtransfer(it->second);
          d->rendering.erase(it);
        }
        if (--d->open == 0) delivered(hwnd, d);
      }
      return 0;
    case WM_TIMER:
      // A text that stopped coming through its descriptor breaks off.
      if (d && LONGFROMMP(mp1) == kTextTimer && d->textFd >= 0) {
        if (!d->textCame) {
          traceDrag("the dropped text stopped coming");
          textEnded(hwnd, *d, false);
        }
        d->textCame = false;
        return 0;
      }
      break;
    case kTellFailure:
      if (d) {
        WinSetWindowPtr(hwnd, QWL_USER, nullptr);
        tellFailure(*d);
        delete d;
        WinDestroyWindow(hwnd);
      }
      return 0;
    case WM_DESTROY:
      // Destroyed before every item ended (the session is closing): the record goes
      // with the session.
      if (d) {
        WinSetWindowPtr(hwnd, QWL_USER, nullptr);
        if (d->worker) unwatch(d->worker->readyFd());
        unwatch(d->textFd);
        if (d->textFd >= 0) close(d->textFd);
        if (Visit* v = visit(); v && v->textBridge == hwnd) v->textBridge = 0;
        delete d;
      }
      break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Builds the record and its bridge for what the drag now visiting offers.
void begin(Visit& v, HWND over) {
  v.reset();
  v.active = true;
  pm::backend::DesktopDragOffer offer = pm::backend::current().desktopDragOffer();
  if (pm::trace::on(pm::trace::kDrag))
    for (size_t i = 0; i < offer.uris.size() && i < 4; ++i) traceDrag("offered " + offer.uris[i]);
  std::string host = uri::hostName();
  std::vector<dropped::File> files;
  bool takeText = false;
  std::string why;
  if (dropped::namesFiles(offer.uris, host))
    files = dropped::readableFiles(offer.uris, host, &why);
  else if (offer.text)
    takeText = true;
  else
    why = "nothing we take";
  traceDrag("another program's drag, " + (takeText ? std::string("text")
                                          : files.empty()
                                              ? "refused: " + why
                                              : std::to_string(files.size()) + " files"));
  if (files.empty() && !takeText) return;
  HAB hab = WinQueryAnchorBlock(over);
  WinRegisterClass(hab, kBridgeClass, bridgeProc, 0, sizeof(void*));
  HWND bridge = WinCreateWindow(HWND_OBJECT, kBridgeClass, nullptr, 0, 0, 0, 0, 0, 0, HWND_TOP, 0,
                                nullptr, nullptr);
  ULONG count = takeText ? 1 : static_cast<ULONG>(files.size());
  PDRAGINFO info = bridge ? DrgAllocDraginfo(count) : nullptr;
  if (!info) {
    if (bridge) WinDestroyWindow(bridge);
    return;
  }
  info->hwndSource = bridge;
  info->usOperation = DO_COPY;
  for (ULONG i = 0; i < count; ++i) {
    DRAGITEM item{};
    item.hwndItem = bridge;
    item.ulItemID = i;
    item.hstrType = DrgAddStrHandle("Unknown");
    item.hstrRMF = DrgAddStrHandle(kRmf);
    // A text's own name is known once it has come (textEnded).
    item.hstrContainerName =
        DrgAddStrHandle(takeText ? kTextFolder.data() : files[i].folder.c_str());
    item.hstrSourceName = DrgAddStrHandle(takeText ? "" : files[i].name.c_str());
    item.hstrTargetName = item.hstrSourceName;
    item.fsSupportedOps = DO_COPYABLE;
    DrgSetDragitem(info, &item, sizeof item, i);
  }
  auto* d = new Delivery;
  d->info = info;
  d->files = std::move(files);
  d->text = takeText;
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

// The window under the point inside `top`, the top-level window the other
// program's drag is over. Only that window counts: whatever lies above it on the
// screen at that point (the other program's drag icon, which need not say what it
// is) is not what the pointer is over for this drag.
HWND windowUnder(HWND top, pm::backend::Point pt) {
  if (!top || !WinIsWindow(0, top)) return 0;
  POINTL ptl{pt.x, pt.y};
  WinMapWindowPoints(HWND_DESKTOP, top, &ptl, 1);
  return WinWindowFromPoint(top, &ptl, TRUE);
}

bool over(Visit& v, const pm::backend::Event& e) {
  if (!v.active) begin(v, e.window);
  if (!v.bridge || !draginfo::live(v.info)) {
    traceDrag("another program's drag at " + std::to_string(e.pt.x) + "," + std::to_string(e.pt.y) +
              ": refused");
    return false;
  }
  HWND under = windowUnder(e.window, e.pt);
  if (under != v.target) leaveTarget(v);
  v.target = under;
  if (under) {
    v.info->xDrop = static_cast<SHORT>(e.pt.x);
    v.info->yDrop = static_cast<SHORT>(e.pt.y);
    v.answer = notify(v, under, DM_DRAGOVER, MPFROM2SHORT(e.pt.x, e.pt.y));
  }
  bool takes = under && SHORT1FROMMR(v.answer) == DOR_DROP;
  traceDrag("another program's drag at " + std::to_string(e.pt.x) + "," + std::to_string(e.pt.y) +
            (under ? " over " + pm::core::describe(under) : std::string(" over none of ours")) +
            (takes ? ": drop" : ": no drop"));
  return takes;
}

void drop(Visit& v, HWND top) {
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
  d->open = d->text ? 1 : static_cast<ULONG>(d->files.size());
  d->frame = top;
  v.reset();
  traceDrag((d->text ? "text dropped on " : "files dropped on ") + pm::core::describe(target));
  // With files the other program is done once we have their names: what follows is
  // ours. A text is still to be asked for.
  if (!d->text) endDesktop(*d, true);
  WinSendMsg(target, DM_DROP, MPFROMP(d->info), nullptr);
}

// A part of the dropped text, or its end, or a descriptor to read it from.
void textData(Visit& v, const pm::backend::Event& e) {
  pm::backend::Backend& be = pm::backend::current();
  HWND bridge = v.textBridge;
  Delivery* d = deliveryOf(bridge);
  if (e.fd >= 0) {
    if (d && d->intake && d->textFd < 0) {
      d->textFd = e.fd;
      fcntl(e.fd, F_SETFL, fcntl(e.fd, F_GETFL) | O_NONBLOCK);
      watch(bridge, e.fd);
      pm::core::startTimer(bridge, kTextTimer, kTextStallMs);
    } else {
      close(e.fd);
    }
    return;
  }
  std::string bytes;
  TextData state = be.takeDesktopDragText(bytes);
  if (!d || !d->intake || d->textFd >= 0) return;  // not asked for: left over
  if (!d->intake->feed(bytes)) state = TextData::Failed;
  if (state != TextData::More) textEnded(bridge, *d, state == TextData::End);
}

}  // namespace

void desktopDrag(const pm::backend::Event& e) {
  using K = pm::backend::EventKind;
  if (remote::pointer::desktopDrag(e)) return;  // a drag of a program of this platform
  Visit* v = visit();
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
      drop(*v, e.window);
      break;
    case K::DesktopDragData:
      textData(*v, e);
      break;
    default:
      break;
  }
}

void descriptorReady(int fd) {
  Visit* v = visit();
  if (!v || !v->watched.count(fd)) {
    remote::descriptorReady(fd);
    return;
  }
  HWND bridge = v->watched[fd];
  Delivery* d = deliveryOf(bridge);
  if (!d) {
    unwatch(fd);
    return;
  }
  if (d->worker && fd == d->worker->readyFd()) {
    copiesEnded(*d);
  } else if (fd == d->textFd && d->intake) {
    d->textCame = true;
    TextData state = d->intake->readFrom(fd);
    if (state != TextData::More) textEnded(bridge, *d, state == TextData::End);
  }
}

}  // namespace pm::drag
