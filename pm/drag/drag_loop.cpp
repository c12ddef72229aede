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
// Over another program's window that names a drag endpoint (the back end's
// dragPeerAt), the drag goes on with that program's drag manager (remote.h): the
// record is offered to it once, each position is sent with one request outstanding,
// and its answers arrive while the loop pumps; a release there waits, bounded, for
// the answer to the last position, and a drop there returns the proxy of the peer's
// window that took it once the peer has handled the drop. Offers that were not
// dropped are withdrawn when the drag ends.
//
// A window whose frame is in an open conversation with another program is not sent
// DM_DRAGOVER: it answers DOR_NODROP (remote.h, busy).
//
// Only one drag runs at a time. The record is reached only through the drag record
// table; if it is freed during the drag, the drag ends as cancelled without another
// message.
#include <deque>
#include <map>
#include <string>

#include "pm/backend/backend.h"
#include "pm/base/state.h"
#include "pm/base/trace.h"
#include "pm/core/loop.h"
#include "pm/core/window.h"
#include "pm/drag/drag_view.h"
#include "pm/drag/draginfo.h"
#include "pm/drag/fail.h"
#include "pm/drag/feedback.h"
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
  enum class State { Running, Dropped, DroppedOnPeer, Cancelled };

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
  bool overPeer(pm::backend::Point pt, unsigned mods);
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
  bool listening_ = false;  // the loop is waiting in the pump for input
  // Another program's window under the pointer.
  remote::PeerId peer_ = 0;
  uint32_t conversation_ = 0;
  std::map<remote::PeerId, uint32_t> offers_;
};

bool DragLoop::filter(const pm::backend::Event& e) {
  if (!listening_) return false;
  using K = pm::backend::EventKind;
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
      if (conversation_) {
        remote::awaitAnswer(conversation_);
        state_ = conversation_ && SHORT1FROMMR(answer_) == DOR_DROP ? State::DroppedOnPeer
                                                                    : State::Cancelled;
        break;
      }
      state_ = target_ && SHORT1FROMMR(answer_) == DOR_DROP ? State::Dropped : State::Cancelled;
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

// The record's offer to the program whose window is under the pointer, and the
// position asked of it; false when no such program takes part.
bool DragLoop::overPeer(pm::backend::Point pt, unsigned mods) {
  pm::backend::Backend& be = pm::backend::current();
  if (be.topLevelAt(pt) != HWND_DESKTOP) return false;
  pm::backend::Backend::DragPeer named = be.dragPeerAt(pt);
  if (named.endpoint.empty()) return false;
  remote::PeerId peer = remote::peerAt(named.endpoint, static_cast<pid_t>(named.pid));
  if (!peer) return false;
  if (peer != peer_) {
    leavePeer();
    traceDrag("over another program's window");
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
          traceDrag("another program's window answers " + answerText(answer));
        publish();
        pm::backend::current().moveDragView(pointer_, SHORT1FROMMR(answer_) == DOR_DROP);
      });
  return true;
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
  pointer_ = pt;
  moved_ = true;
  mods_ = mods;
  POINTL ptl{pt.x, pt.y};
  HWND under = WinWindowFromPoint(HWND_DESKTOP, &ptl, TRUE);
  if (under == HWND_DESKTOP) under = 0;
  if (!under && state_ == State::Running && overPeer(pt, mods)) {
    if (target_) leaveTarget();
    publish();
    pm::backend::current().moveDragView(pointer_, SHORT1FROMMR(answer_) == DOR_DROP);
    return;
  }
  if (conversation_) {
    leavePeer();
    traceDrag("off another program's window");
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
  pm::backend::current().moveDragView(pointer_, target_ && SHORT1FROMMR(answer_) == DOR_DROP);
}

void DragLoop::publish() {
  DragFeedback& f = editFeedback();
  f.target = target_;
  f.indicator = SHORT1FROMMR(answer_);
  f.operation = SHORT2FROMMR(answer_);
  f.pointer = pointer_;
  changed();
}

HWND DragLoop::run() {
  // The drag owns the pointer now: a capture that the press set (the source's) ends,
  // since the release that would have ended it goes to the drag.
  WinSetCapture(HWND_DESKTOP, 0);
  pm::core::pushInputFilter([this](const pm::backend::Event& e) { return filter(e); });
  showDragView(source_, feedback().images);

  while (state_ == State::Running) {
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
    if (!handled && (pm::core::quitPending() || !pm::backend::isOpen())) state_ = State::Cancelled;
  }

  pm::core::popInputFilter();
  hideDragView();

  if (state_ == State::DroppedOnPeer && draginfo::live(info_)) {
    uint32_t conversation = conversation_;
    offers_.erase(peer_);
    withdrawOffers();
    HWND taken = remote::drop(conversation, static_cast<SHORT>(pointer_.x),
                              static_cast<SHORT>(pointer_.y), operationFor(mods_));
    traceDrag(taken ? "dropped on another program's window" : "another program refused the drop");
    return taken;
  }
  if (conversation_) leavePeer();
  withdrawOffers();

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
             PVOID /*pRsvd*/) {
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
  HWND target = DragLoop(hwndSource, pdinfo, vkTerminate).run();
  // The session may have ended inside the loop.
  running = pm::base::sessionState<Running>();
  if (!running) return target;
  running->dragging = false;

  DragFeedback& done = editFeedback();
  serial = done.serial;
  done = DragFeedback{};
  done.serial = serial;
  changed();
  return target;
}

}  // extern "C"
