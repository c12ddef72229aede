// The positions of a drag between two programs, reported by the target
// (peer_pointer.h).
//
// The target keeps the one peer whose drag is over its windows now; the source
// hands the reports to its running drag loop, which checks them against what its back
// end says (the pointer must be off our own windows). Reports are posted: the target
// does not wait, and the drag loop asks each position again with DragOver.
#include "pm/drag/peer_pointer.h"

#include <string>

#include "pm/base/state.h"
#include "pm/drag/peers.h"

namespace pm::drag::remote::pointer {
namespace {

struct Pointers : base::SlotState {
  static constexpr base::Slot kSlot = base::Slot::DragPointer;
  std::function<void(const Report&)> heard;  // the source's running drag loop
  // The target's side: the peer whose drag is over our windows, our last answer to
  // it, and whether it could not be reached in this visit.
  PeerId visiting = 0;
  bool accept = false;
  bool unreachable = false;
};

Pointers* pointers() { return base::sessionState<Pointers>(); }
// Without making it.
Pointers* existing() { return base::session() ? base::session()->existing<Pointers>() : nullptr; }

void endVisit(Pointers& p, bool tellPeer) {
  if (tellPeer && p.visiting) sendTo(p.visiting, wire::make::pointer(false, 0, 0));
  p.visiting = 0;
  p.accept = false;
  p.unreachable = false;
}

// A position of the peer's drag over our window `e.window`.
void over(Pointers& p, const pm::backend::Event& e, const pm::backend::DesktopDragOffer& offer) {
  pm::backend::Backend& be = pm::backend::current();
  if (p.unreachable) return be.answerDesktopDrag(false);
  PeerId peer = p.visiting;
  if (!peer || !alive(peer)) {
    peer = peerAt(offer.peerEndpoint, static_cast<pid_t>(offer.peerPid));
    if (!peer) {
      trace("the program whose drag is over us cannot be reached");
      p.unreachable = true;
      return be.answerDesktopDrag(false);
    }
    if (peer != p.visiting) p.accept = false;
    p.visiting = peer;
  }
  sendTo(peer,
         wire::make::pointer(true, static_cast<int16_t>(e.pt.x), static_cast<int16_t>(e.pt.y)));
  be.answerDesktopDrag(p.accept);
}

}  // namespace

void listen(std::function<void(const Report&)> heard) {
  if (Pointers* p = heard ? pointers() : existing()) p->heard = std::move(heard);
}

void onPointer(PeerId id, const wire::Message& m) {
  Pointers* p = pointers();
  if (!p || !p->heard || !pm::backend::current().peersReportPositions()) {
    trace("a pointer report without a drag here is dropped");
    return;
  }
  auto heard = p->heard;  // the loop may stop listening inside
  heard({id, m.flags == 1, m.x, m.y});
}

bool desktopDrag(const pm::backend::Event& e) {
  using K = pm::backend::EventKind;
  pm::backend::Backend& be = pm::backend::current();
  Pointers* p = pointers();
  switch (e.kind) {
    case K::DesktopDragOver: {
      pm::backend::DesktopDragOffer offer = be.desktopDragOffer();
      if (offer.peerEndpoint.empty()) {
        if (p && p->visiting) endVisit(*p, true);
        return false;
      }
      if (!p) {
        be.answerDesktopDrag(false);
        return true;
      }
      over(*p, e, offer);
      return true;
    }
    case K::DesktopDragLeave:
      if (!p || (!p->visiting && !p->unreachable)) return false;
      endVisit(*p, true);
      return true;
    case K::DesktopDragDrop:
      if (!p || (!p->visiting && !p->unreachable)) return false;
      // The source drops through its conversation with us; the desktop's drag ends.
      be.endDesktopDrag(p->accept);
      endVisit(*p, false);
      return true;
    default:
      return false;
  }
}

void answered(PeerId id, MRESULT answer) {
  Pointers* p = existing();
  if (!p || p->visiting != id) return;
  bool accept = SHORT1FROMMR(answer) == DOR_DROP;
  if (accept == p->accept) return;
  p->accept = accept;
  pm::backend::current().answerDesktopDrag(accept);
}

}  // namespace pm::drag::remote::pointer
