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
// drag speaks the desktop's protocol through the back end instead: the drag offers
// its items in the forms of desktop_offer.h, the target's answers arrive as
// DesktopStatus events, and a drop there makes the items' sources render them for
// the target; DrgDrag then returns HWND_DESKTOP once the sources' conversations
// have run and ended, and null when none started.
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
// A drag the user started from the keyboard (a container's Shift+F10: the program's
// DrgDrag comes from the CN_INITDRAG it sent, see controls::keyboardDragStart) runs
// on keys alone, from the centre of the dragged record's icon: the arrow keys move
// it by a step, Tab and Shift+Tab to the next and previous window that takes part
// (the client of each of our frames, then each window of another program of this
// platform, in a fixed order), Enter drops it where it is as a release would, Esc
// cancels; pointer motion and buttons are passed over. Every move is a drag-over as
// a pointer motion is, so the drag view and the target's emphasis follow it.
//
// Only one drag runs at a time. The record is reached only through the drag record
// table; if it is freed during the drag, the drag ends as cancelled without another
// message.
#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "pm/backend/backend.h"
#include "pm/base/state.h"
#include "pm/base/trace.h"
#include "pm/controls/container.h"
#include "pm/core/entry.h"
#include "pm/core/loop.h"
#include "pm/core/window.h"
#include "pm/desktop/settings.h"
#include "pm/drag/desktop_offer.h"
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

// How far an arrow key moves a keyboard drag, at the base resolution.
constexpr long kKeyStep = 16;

// A window a keyboard drag can be moved to with Tab: one of ours (its top-level
// window's handle) or another program's (the display's id of it), and the point the
// drag goes to there.
struct Stop {
  bool ours = true;
  unsigned long id = 0;
  pm::backend::Point at;
};

// Each visible frame of ours with a client window, at the first point of its client
// (the centre, else one of a 5 by 5 grid) that no other window covers, by handle;
// then the other programs' windows, as the back end orders them.
std::vector<Stop> stops() {
  pm::backend::Backend& be = pm::backend::current();
  std::vector<Stop> all;
  for (HWND h = WinQueryWindow(HWND_DESKTOP, QW_TOP); h; h = WinQueryWindow(h, QW_NEXT)) {
    HWND client = WinWindowFromID(h, FID_CLIENT);
    if (!client || !WinIsWindowVisible(h)) continue;
    SWP swp;
    if (!WinQueryWindowPos(client, &swp) || swp.cx <= 0 || swp.cy <= 0) continue;
    constexpr long kGrid = 5;
    std::vector<POINTL> tries{{swp.cx / 2, swp.cy / 2}};
    for (long gy = 0; gy < kGrid; ++gy)
      for (long gx = 0; gx < kGrid; ++gx)
        tries.push_back({swp.cx * (2 * gx + 1) / (2 * kGrid), swp.cy * (2 * gy + 1) / (2 * kGrid)});
    for (POINTL pt : tries) {
      WinMapWindowPoints(client, HWND_DESKTOP, &pt, 1);
      pm::core::Window* under =
          pm::core::topLevelOf(pm::core::find(WinWindowFromPoint(HWND_DESKTOP, &pt, TRUE)));
      if (!under || under->hwnd != h) continue;
      if (be.topLevelAt({pt.x, pt.y}) == HWND_DESKTOP) continue;  // another program's lies above
      all.push_back({true, h, {pt.x, pt.y}});
      break;
    }
  }
  std::sort(all.begin(), all.end(), [](const Stop& a, const Stop& b) { return a.id < b.id; });
  for (const auto& w : be.dragPeerWindows()) all.push_back({false, w.id, w.at});
  return all;
}

class DragLoop {
 public:
  DragLoop(HWND source, PDRAGINFO info, LONG vkTerminate, const POINTL* keyboardAt)
      : source_(source), info_(info), button_(buttonFor(vkTerminate)) {
    if (keyboardAt) {
      keyboard_ = true;
      pointer_ = {keyboardAt->x, keyboardAt->y};
      moved_ = true;
      if (pm::core::Window* top = pm::core::topLevelOf(pm::core::find(source)))
        stop_.id = top->hwnd;
    }
  }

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
  void release(const pm::backend::Event& e);
  void key(const pm::backend::Event& e);
  void nextStop(int direction);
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
  bool listening_ = false;                 // the loop is waiting in the pump for input
  std::unique_ptr<desktop::Offer> offer_;  // to other programs' windows
  bool overDesktop_ = false;               // the pointer is over another program's window
  bool desktopAccepted_ = false;           // which takes the drop, as it last said
  // A window of another program of this platform under the pointer.
  remote::PeerId peer_ = 0;
  uint32_t conversation_ = 0;
  std::map<remote::PeerId, uint32_t> offers_;
  bool keyboard_ = false;  // moved by keys (see the top of the file)
  Stop stop_;              // the window Tab moved it to last; at first the source's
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

// The drop where the drag is now: a release of the drag button, or Enter.
void DragLoop::release(const pm::backend::Event& e) {
  // Enter with other modifiers held than at the last move asks again for the
  // operation they choose; a release goes by the place alone, as it always did.
  if (!moved_ || e.pt.x != pointer_.x || e.pt.y != pointer_.y || (keyboard_ && e.mods != mods_))
    moveTo(e.pt, e.mods);
  if (state_ != State::Running) return;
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
}

// A key of a keyboard drag.
void DragLoop::key(const pm::backend::Event& e) {
  using pm::desktop::px;
  long dx = 0, dy = 0;
  switch (e.vk) {
    case VK_ESC:
      state_ = State::Cancelled;
      return;
    case VK_ENTER:
    case VK_NEWLINE: {
      pm::backend::Event at = e;
      at.pt = pointer_;
      release(at);
      return;
    }
    case VK_TAB:
      nextStop(e.mods & pm::backend::kShift ? -1 : 1);
      return;
    case VK_LEFT:
      dx = -px(kKeyStep);
      break;
    case VK_RIGHT:
      dx = px(kKeyStep);
      break;
    case VK_UP:
      dy = px(kKeyStep);
      break;
    case VK_DOWN:
      dy = -px(kKeyStep);
      break;
    default:
      if (e.mods != mods_) moveTo(pointer_, e.mods);  // Ctrl or Shift: another operation
      return;
  }
  const pm::backend::Point screen = pm::backend::current().screenSize();
  moveTo({std::clamp(pointer_.x + dx, 0L, screen.x - 1),
          std::clamp(pointer_.y + dy, 0L, screen.y - 1)},
         e.mods);
}

// Tab: to the next window that takes part after the one Tab last went to (at
// first the source's), Shift+Tab the one before; round.
void DragLoop::nextStop(int direction) {
  std::vector<Stop> all = stops();
  if (all.empty()) return;
  const long n = static_cast<long>(all.size());
  long at = -1;
  for (long i = 0; i < n; ++i)
    if (all[i].ours == stop_.ours && all[i].id == stop_.id) at = i;
  long next = at < 0 ? (direction > 0 ? 0 : n - 1) : ((at + direction) % n + n) % n;
  stop_ = all[next];
  traceDrag(std::string("to the next window from the keyboard: ") +
            (stop_.ours ? pm::core::describe(stop_.id) : "another program's"));
  moveTo(stop_.at, 0);
}

void DragLoop::handle(const pm::backend::Event& e) {
  using K = pm::backend::EventKind;
  if (keyboard_ && (e.kind == K::Motion || e.kind == K::ButtonUp)) return;
  if (keyboard_ && e.kind == K::KeyDown) {
    key(e);
    return;
  }
  switch (e.kind) {
    case K::Motion:
      moveTo(e.pt, e.mods);
      break;
    case K::ButtonUp:
      if (button_ != 0 && e.button != button_) break;
      release(e);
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
  bool desktop = foreign && !peer && offer_ && *offer_;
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

// The drop on another program's window (desktop_offer.h). The drag counts as
// dropped only when the items' sources were asked to render. The wait for the other
// program dispatches as any modal loop does, so the program stays responsive however
// that program behaves; the back end bounds it.
HWND DragLoop::dropOnDesktop() { return offer_->drop(source_); }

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
    showDragView(source_, feedback().images, info_->cditem, keyboard_ ? pointer_ : be.pointer());
    offer_ = std::make_unique<desktop::Offer>(info_);
    if (*offer_) be.offerToDesktop(offer_->forms());
    // From the keyboard the drag is over its start at once, as the pointer's first
    // motion puts it.
    if (keyboard_) moveTo(pointer_, 0);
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
      if (offer_ && *offer_) be.finishDesktopDrop(false);
      leavePeer();
      withdrawOffers();
      leaveTarget();
    } catch (...) {
    }
    throw;
  }
  restore.reset();

  if (state_ == State::DroppedOnPeer && draginfo::live(info_)) {
    if (offer_ && *offer_) be.finishDesktopDrop(false);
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
  if (offer_ && *offer_) be.finishDesktopDrop(false);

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
  // The images up to the last one the view can show: a drag of many items keeps no
  // copy of each item's image.
  for (ULONG i = 0, icons = 0; pdimg && i < cdimg && icons < kMostImages; ++i) {
    f.images.push_back(pdimg[i]);
    if ((pdimg[i].fl & DRG_ICON) && pdimg[i].hImage) ++icons;
  }
  // From the keyboard when the program answers a keyboard drag's CN_INITDRAG from
  // the container in the source's window.
  const pm::controls::KeyboardDragStart* keys = pm::controls::keyboardDragStart();
  if (keys && pm::core::topLevelOf(pm::core::find(keys->from)) !=
                  pm::core::topLevelOf(pm::core::find(hwndSource)))
    keys = nullptr;
  f.keyboard = keys != nullptr;
  f.items = pdinfo->cditem;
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
  return DragLoop(hwndSource, pdinfo, vkTerminate, keys ? &keys->at : nullptr).run();
} catch (...) {
  return pm::core::failedEntry<HWND>({});
}

}  // extern "C"
