// DrgDrag: the modal loop of a direct-manipulation drag.
//
// The loop runs on the message pump (pm::core::pumpOnce) with an input filter that
// takes every pointer and key event while the drag lasts; posted messages and
// painting go on as usual. Events are only queued by the filter and handled by the
// loop itself, so that no window procedure runs inside the pump's filter call.
//
// Protocol, with `target` the deepest window under the pointer:
//  - on each pointer motion: DM_DRAGLEAVE (mp1 the DRAGINFO) to the
//    window the pointer left, then DM_DRAGOVER (mp1 the DRAGINFO with xDrop/yDrop the
//    pointer's screen position, mp2 MPFROM2SHORT(x, y)) to the target, whose answer
//    (low word the drop indicator, high word the default operation) is kept;
//  - release of the drag button (VK_ENDDRAG: the first button released; VK_BUTTONn:
//    that button), after a drag-over at the release point if the pointer was not
//    there yet: where the last answer was DOR_DROP, DM_DROP to the target, and
//    DrgDrag returns it; elsewhere DM_DRAGLEAVE and null;
//  - Esc, or a WM_QUIT reaching the head of the queue (it stays queued): DM_DRAGLEAVE
//    to the target and null.
// The filter takes input only while the loop itself waits for it: while a target
// handles one of the messages above, and after the loop for DM_DROP and the final
// DM_DRAGLEAVE, input goes its usual way, so that a modal loop the target runs (a
// message box) gets it.
//
// A target's access to the DRAGINFO lasts for the drag-over or drag-leave message
// that it answers: whatever holds it took and did not give back by then are taken
// back (draginfo.h), so a target that only looked cannot keep the record alive after
// the drag. Only a drop gives a target a hold that outlives the message.
//
// The back end grabs the pointer for the drag on the source's top-level window and
// shows the drag view (drag_view.h): the images follow the pointer, and the pointer
// shows a no-drop sign wherever the last answer was not DOR_DROP. Afterwards it
// hides the view and lets go.
//
// Over another program's window (the back end's topLevelAt says HWND_DESKTOP) the
// drag speaks the desktop's protocol through the back end instead: a drag of one
// item offers it as a file to save (desktop_save.h), the target's answers arrive as
// DesktopStatus events, and a drop there makes the item's source render it into
// the file the target asked for; DrgDrag then returns HWND_DESKTOP once the source's
// conversation for the item has run and ended, and null when it never started.
//
// Over a window of another program of this platform (one that names a drag endpoint,
// the back end's dragPeerAt) the drag goes on with that program's drag manager
// instead (remote.h): the record is offered to it once, each position is sent with
// one request outstanding, and its answers arrive while the loop pumps; a release
// there waits, bounded, for the answer to the last position, and a drop there
// returns the proxy of the peer's window that took it, once the peer has handled the
// drop. Offers that were not dropped are withdrawn when the drag ends.
//
// Where only the other program sees the pointer over its windows (Wayland; the back
// end's peersReportPositions), that program reports the positions and its leaving
// (peer_pointer.h), on its own screen: while the back end says the pointer is off
// our windows, those positions are the drag's, and the drag goes on with that
// program as above.
//
// A window whose frame is in an open conversation with another program is not sent
// DM_DRAGOVER: it answers DOR_NODROP (remote.h, busy).
//
// Only one drag runs at a time. The record is reached only through the drag record
// table; if it is freed during the drag, the drag ends as cancelled without another
// message.
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "pm/backend/backend.h"
#include "pm/base/state.h"
#include "pm/base/trace.h"
#include "pm/core/entry.h"
#include "pm/core/loop.h"
#include "pm/core/window.h"
#include "pm/drag/desktop_save.h"
#include "pm/drag/drag_view.h"
#include "pm/drag/draginfo.h"
#include "pm/drag/fail.h"
#include "pm/drag/feedback.h"
#include "pm/drag/peer_pointer.h"
#include "pm/drag/remote.h"

namespace pm::drag {
namespace {

// Whether a DrgDrag of the session is under way.
struct Running : base::SlotState {
  static constexpr base::Slot kSlot = base::Slot::DragLoop;
  bool dragging = false;
};

// The drag channel of the trace.
void traceDrag(const std::string& text) {
  if (pm::trace::on(pm::trace::kDrag)) pm::trace::line(pm::trace::kDrag, text);
}

std::string answerText(MRESULT answer) {
  const char* indicator = "?";
  switch (SHORT1FROMMR(answer)) {
    case DOR_NODROP:
      indicator = "DOR_NODROP";
      break;
    case DOR_DROP:
      indicator = "DOR_DROP";
      break;
    case DOR_NODROPOP:
      indicator = "DOR_NODROPOP";
      break;
    case DOR_NEVERDROP:
      indicator = "DOR_NEVERDROP";
      break;
  }
  return std::string(indicator) + " operation " + std::to_string(SHORT2FROMMR(answer));
}

USHORT operationFor(unsigned mods) {
  bool ctrl = mods & pm::backend::kCtrl;
  bool shift = mods & pm::backend::kShift;
  if (ctrl && shift) return DO_LINK;
  if (ctrl) return DO_COPY;
  if (shift) return DO_MOVE;
  return DO_DEFAULT;
}

class DragLoop {
 public:
  DragLoop(HWND source, PDRAGINFO info, LONG vkTerminate)
      : source_(source), info_(info), button_(buttonFor(vkTerminate)) {}

  HWND run();

 private:
  enum class State { Running, Dropped, DroppedOnDesktop, DroppedOnPeer, Cancelled };

  // The button whose release ends the drag; 0: the first one released.
  static int buttonFor(LONG vk) {
    if (vk == VK_BUTTON1 || vk == VK_BUTTON2 || vk == VK_BUTTON3) return static_cast<int>(vk);
    return 0;
  }

  bool filter(const pm::backend::Event& e);
  void handle(const pm::backend::Event& e);
  void moveTo(pm::backend::Point pt, unsigned mods);
  MRESULT notify(HWND hwnd, ULONG msg, MPARAM mp2);
  void leaveTarget();
  void publish();
  HWND dropOnDesktop();
  bool overPeer(pm::backend::Point pt, unsigned mods, remote::PeerId known = 0);
  void peerReport(const remote::pointer::Report& r);
  void leavePeer();
  void withdrawOffers();

  HWND source_;
  PDRAGINFO info_;
  int button_;
  State state_ = State::Running;
  std::deque<pm::backend::Event> events_;
  pm::backend::Point pointer_;
  bool moved_ = false;  // pointer_ is known
  unsigned mods_ = 0;
  HWND target_ = 0;
  MRESULT answer_ = nullptr;
  bool listening_ = false;        // the loop is waiting in the pump for input
  std::string offer_;             // the leaf offered to other programs' windows; empty: none
  bool overDesktop_ = false;      // the pointer is over another program's window
  bool desktopAccepted_ = false;  // which takes the drop, as it last said
  // A window of another program of this platform under the pointer.
  remote::PeerId peer_ = 0;
  uint32_t conversation_ = 0;
  std::map<remote::PeerId, uint32_t> offers_;
  std::deque<remote::pointer::Report> reports_;  // from the program under the pointer
  bool reported_ = false;                        // pointer_ is the peer's report
};

bool DragLoop::filter(const pm::backend::Event& e) {
  using K = pm::backend::EventKind;
  if (e.kind == K::DesktopStatus) {  // whenever it comes: nobody else waits for it
    events_.push_back(e);
    return true;
  }
  if (!listening_) return false;
  switch (e.kind) {
    case K::ButtonDown:
    case K::ButtonUp:
    case K::Motion:
    case K::Wheel:
    case K::KeyDown:
    case K::KeyUp:
      events_.push_back(e);
      return true;
    default:
      return false;
  }
}

void DragLoop::handle(const pm::backend::Event& e) {
  using K = pm::backend::EventKind;
  switch (e.kind) {
    case K::Motion:
      moveTo(e.pt, e.mods);
      break;
    case K::ButtonUp:
      if (button_ != 0 && e.button != button_) break;
      if (!moved_ || e.pt.x != pointer_.x || e.pt.y != pointer_.y) moveTo(e.pt, e.mods);
      if (state_ != State::Running) break;
      // Over another program's window the answer to the last position may still be
      // on its way: the back end waits for it and drops only when it says so.
      if (conversation_) {
        remote::awaitAnswer(conversation_);
        state_ = conversation_ && SHORT1FROMMR(answer_) == DOR_DROP ? State::DroppedOnPeer
                                                                    : State::Cancelled;
      } else if (overDesktop_)
        state_ = State::DroppedOnDesktop;
      else
        state_ = target_ && SHORT1FROMMR(answer_) == DOR_DROP ? State::Dropped : State::Cancelled;
      break;
    case K::DesktopStatus:
      if (!overDesktop_) break;
      desktopAccepted_ = e.button != 0;
      pm::backend::current().moveDragView(pointer_, desktopAccepted_);
      break;
    case K::KeyDown:
      if (e.vk == VK_ESC) {
        state_ = State::Cancelled;
      } else if (moved_ && e.mods != mods_) {
        moveTo(pointer_, e.mods);  // Ctrl or Shift changes the operation on offer
      }
      break;
    case K::KeyUp:
      if (moved_ && e.mods != mods_) moveTo(pointer_, e.mods);
      break;
    default:
      break;
  }
}

MRESULT DragLoop::notify(HWND hwnd, ULONG msg, MPARAM mp2) {
  ULONG held = draginfo::holds(info_);
  MRESULT r = WinSendMsg(hwnd, msg, MPFROMP(info_), mp2);
  draginfo::trimHolds(info_, held);
  if (!draginfo::live(info_)) state_ = State::Cancelled;
  return r;
}

void DragLoop::leaveTarget() {
  HWND left = target_;
  target_ = 0;
  answer_ = nullptr;
  if (left && WinIsWindow(0, left) && draginfo::live(info_)) notify(left, DM_DRAGLEAVE, nullptr);
}

// The record's offer to the program of this platform whose window is under the
// pointer, and the position asked of it; false when no such program is there.
bool DragLoop::overPeer(pm::backend::Point pt, unsigned mods, remote::PeerId known) {
  remote::PeerId peer = known;
  if (!peer) {
    pm::backend::Backend::DragPeer named = pm::backend::current().dragPeerAt(pt);
    if (named.endpoint.empty()) return false;
    peer = remote::peerAt(named.endpoint, static_cast<pid_t>(named.pid));
  }
  if (!peer) return false;
  if (peer != peer_) {
    leavePeer();
    traceDrag("over a window of another program of this platform");
  }
  info_->hwndSource = source_;
  info_->xDrop = static_cast<SHORT>(pt.x);
  info_->yDrop = static_cast<SHORT>(pt.y);
  info_->usOperation = operationFor(mods);
  uint32_t& conversation = offers_[peer];
  if (!conversation) conversation = remote::offer(peer, info_);
  if (!conversation) {
    offers_.erase(peer);
    return false;
  }
  peer_ = peer;
  conversation_ = conversation;
  remote::dragOver(
      conversation, info_->xDrop, info_->yDrop, info_->usOperation, [this](MRESULT answer) {
        answer_ = answer;
        if (pm::trace::on(pm::trace::kDrag))
          traceDrag("the other program answers " + answerText(answer));
        publish();
        pm::backend::current().moveDragView(pointer_, SHORT1FROMMR(answer_) == DOR_DROP);
      });
  return true;
}

// A position the program under the pointer reports, taken only while the back end
// says the pointer is off our windows (a report may come late).
void DragLoop::peerReport(const remote::pointer::Report& r) {
  pm::backend::Backend& be = pm::backend::current();
  if (state_ != State::Running) return;
  if (!r.over) {
    if (!reported_ || r.peer != peer_) return;
    reported_ = false;
    leavePeer();
    traceDrag("off the other program's window");
    moveTo(be.pointer(), mods_);  // wherever our back end says the pointer is now
    return;
  }
  if (be.topLevelAt(be.pointer()) != HWND_DESKTOP) return;
  if (target_) leaveTarget();
  if (overDesktop_) be.leaveDesktop();
  overDesktop_ = desktopAccepted_ = false;
  pointer_ = {r.x, r.y};
  moved_ = true;
  reported_ = overPeer(pointer_, mods_, r.peer);
  if (!reported_) leavePeer();
  publish();
  be.moveDragView(pointer_, reported_ && SHORT1FROMMR(answer_) == DOR_DROP);
}

void DragLoop::leavePeer() {
  if (conversation_) remote::dragLeave(conversation_);
  peer_ = 0;
  conversation_ = 0;
  answer_ = nullptr;
}

void DragLoop::withdrawOffers() {
  for (auto [peer, conversation] : offers_) remote::withdraw(conversation);
  offers_.clear();
}

void DragLoop::moveTo(pm::backend::Point pt, unsigned mods) {
  // Over a program that reports the positions, ours only say that the pointer is
  // off our windows; a change of the keys asks again.
  if (reported_ && ((pt.x == pointer_.x && pt.y == pointer_.y) ||
                    pm::backend::current().topLevelAt(pt) == HWND_DESKTOP)) {
    if (mods != mods_ && !(reported_ = overPeer(pointer_, mods, peer_))) leavePeer();
    mods_ = mods;
    return;
  }
  reported_ = false;
  pointer_ = pt;
  moved_ = true;
  mods_ = mods;
  POINTL ptl{pt.x, pt.y};
  HWND under = WinWindowFromPoint(HWND_DESKTOP, &ptl, TRUE);
  if (under == HWND_DESKTOP) under = 0;
  pm::backend::Backend& be = pm::backend::current();
  bool foreign = !under && be.topLevelAt(pt) == HWND_DESKTOP;
  bool peer = foreign && state_ == State::Running && overPeer(pt, mods);
  if (!peer && conversation_) {
    leavePeer();
    traceDrag("off the other program's window");
  }
  bool desktop = foreign && !peer && !offer_.empty();
  if (desktop) {
    be.dragOverDesktop(pt);
  } else if (overDesktop_) {
    be.leaveDesktop();
    desktopAccepted_ = false;
  }
  if (desktop != overDesktop_) traceDrag(desktop ? "over another program's window" : "off it");
  overDesktop_ = desktop;
  if (peer) {
    if (target_) leaveTarget();
    publish();
    be.moveDragView(pointer_, SHORT1FROMMR(answer_) == DOR_DROP);
    return;
  }
  if (under != target_) {
    leaveTarget();
    traceDrag(under ? "over " + pm::core::describe(under) : std::string("over no window"));
  }
  target_ = under;
  publish();
  if (target_ && state_ == State::Running) {
    info_->hwndSource = source_;
    info_->xDrop = static_cast<SHORT>(pt.x);
    info_->yDrop = static_cast<SHORT>(pt.y);
    info_->usOperation = operationFor(mods);
    answer_ = remote::busy(target_) ? MRFROM2SHORT(DOR_NODROP, 0)
                                    : notify(target_, DM_DRAGOVER, MPFROM2SHORT(pt.x, pt.y));
    if (pm::trace::on(pm::trace::kDrag))
      traceDrag("at " + std::to_string(pt.x) + "," + std::to_string(pt.y) + " " +
                pm::core::describe(target_) + " answers " + answerText(answer_));
  }
  publish();
  be.moveDragView(pointer_,
                  overDesktop_ ? desktopAccepted_ : target_ && SHORT1FROMMR(answer_) == DOR_DROP);
}

void DragLoop::publish() {
  DragFeedback& f = editFeedback();
  f.target = target_;
  f.indicator = SHORT1FROMMR(answer_);
  f.operation = SHORT2FROMMR(answer_);
  f.pointer = pointer_;
  changed();
}

// The drop on another program's window: it names where to save the item, we save it
// there and tell it the outcome. The drag counts as dropped (the source's
// conversation ran, and ended) only when the item's source was asked to render.
// The wait for the other program dispatches as any modal loop does, so the program
// stays responsive however that program behaves; the back end bounds it.
HWND DragLoop::dropOnDesktop() {
  pm::backend::Backend& be = pm::backend::current();
  int outcome = -1;
  pm::core::pushInputFilter([&outcome](const pm::backend::Event& e) {
    if (e.kind != pm::backend::EventKind::DesktopDropped) return false;
    outcome = e.button;
    return true;
  });
  be.dropOnDesktop();
  while (outcome < 0) {
    if (!pm::core::pumpOnce(true) && (pm::core::quitPending() || !pm::backend::isOpen())) break;
  }
  pm::core::popInputFilter();
  std::string location = outcome == 1 ? be.desktopSaveLocation() : std::string();
  desktop::Result r = desktop::Result::Refused;
  if (!location.empty() && draginfo::live(info_)) r = desktop::saveAt(info_, offer_, location);
  // Our own result decides: a file manager may report success in its answer to a
  // failed save.
  be.finishDesktopDrop(r == desktop::Result::Saved);
  static const char* const kOutcome[] = {"refused", "the file exists", "saved", "failed"};
  traceDrag(outcome <= 0       ? std::string("not taken by another program's window")
            : location.empty() ? std::string("another program's window named no file")
                               : std::string("saved for another program's window: ") +
                                     kOutcome[static_cast<int>(r)]);
  if (r == desktop::Result::Exists) desktop::tellExists(source_, offer_);
  return r == desktop::Result::Saved || r == desktop::Result::Failed ? HWND_DESKTOP : 0;
}

HWND DragLoop::run() {
  // The drag owns the pointer now: a capture that the press set (the source's) ends,
  // since the release that would have ended it goes to the drag.
  WinSetCapture(HWND_DESKTOP, 0);
  pm::core::pushInputFilter([this](const pm::backend::Event& e) { return filter(e); });
  // However the loop ends, a failure (no memory left) included, the input goes back
  // to the windows and the dragged images go away.
  struct Restore {
    ~Restore() {
      pm::core::popInputFilter();
      remote::pointer::listen({});
      try {
        hideDragView();
      } catch (...) {
      }
    }
  };
  std::optional<Restore> restore(std::in_place);
  pm::backend::Backend& be = pm::backend::current();
  if (be.peersReportPositions())
    remote::pointer::listen([this](const remote::pointer::Report& r) { reports_.push_back(r); });

  try {
    showDragView(source_, feedback().images, info_->cditem);
    offer_ = desktop::offeredLeaf(info_);
    if (!offer_.empty()) be.offerToDesktop({offer_});
    while (state_ == State::Running) {
      while (!reports_.empty() && state_ == State::Running) {
        remote::pointer::Report r = reports_.front();
        reports_.pop_front();
        peerReport(r);
      }
      while (!events_.empty() && state_ == State::Running) {
        pm::backend::Event e = events_.front();
        events_.pop_front();
        handle(e);
      }
      if (state_ != State::Running) break;
      // Without a display no input can come that would end the drag.
      listening_ = true;
      bool handled = pm::core::pumpOnce(true);
      listening_ = false;
      if (!handled && (pm::core::quitPending() || !pm::backend::isOpen()))
        state_ = State::Cancelled;
    }
  } catch (...) {
    // The drag is cancelled: other programs' windows are told, and the target it was
    // over hears that it left.
    listening_ = false;
    state_ = State::Cancelled;
    restore.reset();
    try {
      if (!offer_.empty()) be.finishDesktopDrop(false);
      leavePeer();
      withdrawOffers();
      leaveTarget();
    } catch (...) {
    }
    throw;
  }
  restore.reset();

  if (state_ == State::DroppedOnPeer && draginfo::live(info_)) {
    if (!offer_.empty()) be.finishDesktopDrop(false);
    uint32_t conversation = conversation_;
    offers_.erase(peer_);
    withdrawOffers();
    HWND taken = remote::drop(conversation, static_cast<SHORT>(pointer_.x),
                              static_cast<SHORT>(pointer_.y), operationFor(mods_));
    traceDrag(taken ? "dropped on the other program's window" : "the other program refused it");
    return taken;
  }
  leavePeer();
  withdrawOffers();
  if (state_ == State::DroppedOnDesktop) return dropOnDesktop();
  if (!offer_.empty()) be.finishDesktopDrop(false);

  if (state_ == State::Dropped && draginfo::live(info_) && WinIsWindow(0, target_)) {
    traceDrag("dropped on " + pm::core::describe(target_));
    WinSendMsg(target_, DM_DROP, MPFROMP(info_), nullptr);
    return target_;
  }
  traceDrag("cancelled");
  leaveTarget();
  return 0;
}

}  // namespace
}  // namespace pm::drag

using namespace pm::drag;

extern "C" {

HWND DrgDrag(HWND hwndSource, PDRAGINFO pdinfo, PDRAGIMAGE pdimg, ULONG cdimg, LONG vkTerminate,
             PVOID /*pRsvd*/) try {
  if (injectedFailure("DrgDrag")) return 0;
  Running* running = pm::base::sessionState<Running>();
  if (!running) return fail(PMERR_NOT_IN_A_PM_SESSION, HWND{0});
  if (running->dragging) return fail(PMERR_DRAG_IN_PROGRESS, HWND{0});
  if (!draginfo::live(pdinfo)) return fail(PMERR_INVALID_PARAMETERS, HWND{0});
  if (!WinIsWindow(0, hwndSource)) return fail(PMERR_INVALID_HWND, HWND{0});

  pdinfo->hwndSource = hwndSource;
  DragFeedback& f = editFeedback();
  unsigned long serial = f.serial;
  f = DragFeedback{};
  f.active = true;
  f.source = hwndSource;
  f.serial = serial;
  if (pdimg) f.images.assign(pdimg, pdimg + cdimg);
  changed();

  traceDrag("start from " + pm::core::describe(hwndSource) + ", " + std::to_string(pdinfo->cditem) +
            " items, " + std::to_string(cdimg) + " images");
  running->dragging = true;
  // However the drag ends, a failure included, the next one may start and no record
  // is drawn as dragged any more; unless the session ended inside the loop.
  struct Over {
    ~Over() {
      Running* running = pm::base::sessionState<Running>();
      if (!running) return;
      running->dragging = false;
      DragFeedback& done = editFeedback();
      unsigned long serial = done.serial;
      done = DragFeedback{};
      done.serial = serial;
      changed();
    }
  } over;
  return DragLoop(hwndSource, pdinfo, vkTerminate).run();
} catch (...) {
  return pm::core::failedEntry<HWND>({});
}

}  // extern "C"
