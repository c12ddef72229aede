// The target's side of a conversation with another program (remote_target.h).
//
// Every message from the peer is checked against this side's tables before it reaches
// a window: the conversation must be a copy of that peer's, a transfer one that went
// to that peer and is not yet completed. Window procedures run inside the deliveries
// and may call back in, so entries are looked up again by key after each one.
#include "pm/drag/remote_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pm/drag/draginfo.h"
#include "pm/drag/fail.h"
#include "pm/drag/peer_pointer.h"
#include "pm/drag/peers.h"
#include "pm/drag/strings.h"
#include "pm/drag/transfer.h"

namespace pm::drag::remote::target {
namespace {

using wire::Message;

// Records of one peer that may be on offer to us at once.
constexpr size_t kMaxCopiesPerPeer = 4;

Side& side() { return state()->target; }

// A conversation number means something only together with its peer: each program counts its own
// from 1, so two peers can both have a conversation 1 open with us.
Copy* copyOf(Side& s, PeerId peer, uint32_t conversation) {
  for (auto& [info, c] : s.copies)
    if (c.peer == peer && c.conversation == conversation) return &c;
  return nullptr;
}

PDRAGINFO copyInfo(Side& s, PeerId peer, uint32_t conversation) {
  for (auto& [info, c] : s.copies)
    if (c.peer == peer && c.conversation == conversation) return const_cast<PDRAGINFO>(info);
  return nullptr;
}

// Whether the peer's drag may still be dropped on us: a copy Offered.
bool stillOffered(Side& s, PDRAGINFO info) {
  auto it = s.copies.find(info);
  return it != s.copies.end() && it->second.state == CopyState::Offered;
}

// Forgets a copy; a dropped one counts as a conversation that ended.
void forget(Remote& r, std::map<const DRAGINFO*, Copy>::iterator it) {
  // Only a Dropped copy was ever a conversation, so one that was merely offered or withdrawn
  // leaves the count alone. The handles in `made` are ours to erase, and they are the ones
  // fillCopy added.
  if (it->second.state == CopyState::Dropped) ++r.ended;
  for (HSTR h : it->second.made) strings::erase(h);
  r.target.copies.erase(it);
}

// Takes the entry out of the table before the record is destroyed, so no lookup can find a record
// that is gone. An `info` that is not a copy, or no longer one, is left alone.
void endCopy(Remote& r, const DRAGINFO* info) {
  auto it = r.target.copies.find(info);
  if (it == r.target.copies.end()) return;
  forget(r, it);
  draginfo::destroy(info);
}

// The drag-over and drop of a peer's drag reach our window under the point.
HWND windowAt(SHORT x, SHORT y) {
  POINTL pt{x, y};
  HWND w = WinWindowFromPoint(HWND_DESKTOP, &pt, TRUE);
  return w == HWND_DESKTOP ? 0 : w;
}

void leaveOver(PDRAGINFO info) {
  auto it = side().copies.find(info);
  if (it == side().copies.end() || !it->second.over) return;
  HWND over = it->second.over;
  // Cleared before the message goes out: if the window procedure calls back in and gets here
  // again, the second call returns early and the window is sent one DM_DRAGLEAVE.
  it->second.over = 0;
  if (WinIsWindow(0, over)) {
    // The hold count is taken before the message and handed to trimHolds after it, so a procedure
    // that looked at the record and did not free it does not keep the copy alive. With 0 holds
    // before, it goes back to 0.
    ULONG held = draginfo::holds(info);
    WinSendMsg(over, DM_DRAGLEAVE, MPFROMP(info), nullptr);
    draginfo::trimHolds(info, held);
  }
}

// DM_DRAGOVER (or the drop's check) at the point: the window's answer, or no drop.
MRESULT overAt(PDRAGINFO info, const Message& m) {
  HWND w = windowAt(m.x, m.y);
  // The window being left hears DM_DRAGLEAVE before the new one hears DM_DRAGOVER. The callers
  // have checked that the entry exists, but the leave runs window code that may end the copy,
  // hence the lookup that follows.
  if (w != side().copies[info].over) leaveOver(info);
  auto it = side().copies.find(info);
  if (it == side().copies.end() || !w || remote::busy(w)) return MRFROM2SHORT(DOR_NODROP, 0);
  it->second.over = w;
  // The position and operation go into the record before the send, since the window reads them
  // there while it handles DM_DRAGOVER.
  info->xDrop = m.x;
  info->yDrop = m.y;
  info->usOperation = m.operation;
  ULONG held = draginfo::holds(info);
  MRESULT answer = WinSendMsg(w, DM_DRAGOVER, MPFROMP(info), MPFROM2SHORT(m.x, m.y));
  draginfo::trimHolds(info, held);
  return answer;
}

// Gives back the proxy's hold on a transfer that is still ours.
void giveBack(uint64_t tid, PDRAGTRANSFER xfer, HWND proxy) {
  // The entry is looked up by number because the transfer may have ended while a request was
  // waiting. transferEnded has then erased it, and the pointer must not be released again.
  if (state()->target.sent.count(tid)) transfer::release(xfer, proxy);
}

// The render file the program named, opened for the peer to write through; none
// when it is not a regular file we can open.
link::Fd renderFile(PDRAGTRANSFER xfer) {
  auto name = strings::text(xfer->hstrRenderToName);
  if (!name || name->empty()) return {};
  std::string path(*name);
  // Without O_CREAT the program must have created the file already. O_NOFOLLOW refuses a symbolic
  // link as the last part of the path, and O_NONBLOCK keeps the open from waiting on a FIFO that
  // has no reader.
  int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  // The type is checked on the open descriptor and not on the path, so the file that was checked
  // is the one that is sent. link::Fd takes the descriptor over here; the other path closes it by
  // hand.
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return link::Fd(fd);
  if (fd >= 0) ::close(fd);
  return {};
}

MRESULT sendRender(HWND proxy, const Proxy& px, bool alive, ULONG msg, PDRAGTRANSFER xfer) {
  Remote* r = state();
  // The item must lie in a copy of that peer's record and name this window.
  const DRAGINFO* info = nullptr;
  size_t index = 0;
  for (auto& [i, c] : r->target.copies) {
    const DRAGITEM* slots = draginfo::slots(i);
    // The element's item pointer must fall inside this copy's slots, and its distance from the
    // first slot is the item number sent to the peer: a pointer to the third slot gives 2.
    if (c.peer != px.peer || xfer->pditem < slots || xfer->pditem >= slots + c.items.size())
      continue;
    info = i;
    index = static_cast<size_t>(xfer->pditem - slots);
  }
  if (!info || xfer->pditem->hwndItem != proxy) {
    transfer::release(xfer, proxy);
    return fail(PMERR_INVALID_PARAMETERS, MRESULT{nullptr});
  }
  uint64_t tid = 0;
  // An element sent with DM_RENDERPREPARE and later with DM_RENDER keeps one number, so the peer
  // sees one transfer. Numbers start at 1, which leaves 0 to mean that none was found.
  for (auto& [id, s] : r->target.sent)
    if (s.xfer == xfer) tid = id;
  if (!tid) {
    tid = r->target.nextTransfer++;
    Sent s;
    s.xfer = xfer;
    s.peer = px.peer;
    s.conversation = r->target.copies[info].conversation;
    s.item = static_cast<uint16_t>(index);
    s.proxy = proxy;
    r->target.sent[tid] = s;
  }
  auto refuse = [&]() -> MRESULT {
    // Only a failed DM_RENDER gets the retry flag. It is set before the hold is given back,
    // because the element may end with that hold and must not be written to afterwards.
    if (msg == DM_RENDER && transfer::live(xfer)) xfer->fsReply |= DMFL_RENDERRETRY;
    giveBack(tid, xfer, proxy);
    return nullptr;
  };
  // Tested only after the entry is in the table, since giveBack releases nothing for a number it
  // cannot find there.
  if (!alive) return refuse();
  link::Fd file = msg == DM_RENDER ? renderFile(xfer) : link::Fd();
  auto rmf = strings::text(xfer->hstrSelectedRMF);
  Message m = wire::make::render(
      r->target.sent[tid].conversation, msg, static_cast<uint16_t>(index), tid, xfer->hwndClient,
      rmf ? std::string(*rmf).substr(0, wire::kMaxString) : std::string(),
      static_cast<uint32_t>(xfer->ulTargetInfo), xfer->usOperation,
      xfer->fsReply & wire::kReplyFlags);
  // Other messages can be delivered while this waits, so the element may have ended and the table
  // may have changed by the time it returns. That is why what follows checks transfer::live and
  // looks the entry up again.
  auto answer = request(px.peer, m, file ? file.get() : -1);
  if (!answer) return refuse();
  if (transfer::live(xfer)) xfer->fsReply = answer->flags;
  if (!answer->result) {
    if (msg == DM_RENDER) giveBack(tid, xfer, proxy);
    return nullptr;
  }
  if (msg == DM_RENDER) {
    Remote* st = state();
    // The source may have completed it while we waited for its answer: a completion
    // that came first stays (a second one is then refused as out of place).
    if (auto it = st->target.sent.find(tid);
        it != st->target.sent.end() && it->second.state == SentState::Asked)
      it->second.state = SentState::Rendering;
    armTimer(*st);
  }
  return reinterpret_cast<MRESULT>(answer->result);
}

MRESULT sendEnd(HWND proxy, const Proxy& px, bool alive, MPARAM mp1, MPARAM mp2) {
  ULONG itemId = LONGFROMMP(mp1);
  for (auto& [info, c] : side().copies) {
    if (c.peer != px.peer || c.state != CopyState::Dropped) continue;
    const DRAGITEM* slots = draginfo::slots(info);
    for (size_t i = 0; i < c.items.size(); ++i) {
      if (c.ended[i] || slots[i].hwndItem != proxy || slots[i].ulItemID != itemId) continue;
      // Marked before the request, so an end sent again for this item no longer matches it. If two
      // items share a window and an id, the first call ends item 0 and the second ends item 1.
      c.ended[i] = true;
      // With the peer gone there is nobody to tell, but the item still counts as ended and the
      // caller gets no error.
      if (!alive) return nullptr;
      auto answer =
          request(px.peer, wire::make::endConversation(
                               c.conversation, static_cast<uint16_t>(i), c.items[i].itemId,
                               static_cast<uint16_t>(LONGFROMMP(mp2)) & wire::kConversationFlags));
      return answer ? reinterpret_cast<MRESULT>(answer->result) : nullptr;
    }
  }
  return fail(PMERR_INVALID_PARAMETERS, MRESULT{nullptr});
}

}  // namespace

void onOffer(PeerId id, const Message& m) {
  Remote& r = *state();
  size_t mine = 0;
  // Dropped copies do not count toward the limit, but withdrawn ones that the program still holds
  // do. With three offered and one withdrawn the count is 4, and a further offer is dropped.
  for (const auto& [i, c] : r.target.copies) mine += c.peer == id && c.state != CopyState::Dropped;
  if (copyOf(r.target, id, m.conversation) || mine >= kMaxCopiesPerPeer) {
    trace("an offer out of place is dropped");
    return;
  }
  // When no record can be allocated the offer is simply forgotten. Later drag-overs and drops for
  // that conversation find no copy and are answered with 0.
  PDRAGINFO info = draginfo::allocCopy(static_cast<ULONG>(m.items.size()));
  if (!info) return;
  // The source's window lives in another program, so the record names a proxy of ours for it. Only
  // the header is filled in here; the item slots are left to fillCopy.
  info->hwndSource = proxyFor(r, id, m.window);
  info->usOperation = m.operation;
  info->xDrop = m.x;
  info->yDrop = m.y;
  Copy c;
  c.peer = id;
  c.conversation = m.conversation;
  c.items = m.items;
  c.ended.assign(m.items.size(), false);
  r.target.copies[info] = std::move(c);
  trace("offer of " + std::to_string(m.items.size()) + " items");
}

void onDragOver(PeerId id, const Message& m) {
  PDRAGINFO info = copyInfo(side(), id, m.conversation);
  // The source asks one position at a time and holds back the next until this one is answered, so
  // every path through here has to reply.
  if (!info || !stillOffered(side(), info)) return reply(id, m.seq, 0);  // DOR_NODROP
  MRESULT answer = overAt(info, m);
  pointer::answered(id, answer);
  reply(id, m.seq, reinterpret_cast<uint64_t>(answer));
}

void onDragLeave(PeerId id, const Message& m) {
  // The copy stays Offered, so the pointer may come back and a later drag-over finds it again.
  if (PDRAGINFO info = copyInfo(side(), id, m.conversation)) leaveOver(info);
}

void onDrop(PeerId id, const Message& m) {
  PDRAGINFO info = copyInfo(side(), id, m.conversation);
  if (!info || !stillOffered(side(), info)) return reply(id, m.seq, 0);
  HWND w = windowAt(m.x, m.y);
  // The window is asked once more at the drop point, and the drop goes ahead only on DOR_DROP. An
  // earlier answer is not relied on, as the pointer may have moved since.
  MRESULT answer = overAt(info, m);
  Remote* r = state();
  auto it = r->target.copies.find(info);
  if (it == r->target.copies.end() || SHORT1FROMMR(answer) != DOR_DROP) {
    if (it != r->target.copies.end()) leaveOver(info);
    return reply(id, m.seq, 0);
  }
  it->second.over = 0;
  // Set before DM_DROP is sent, because the window may already end items or free the record while
  // it handles the message: sendEnd accepts Dropped copies alone, and letGo tells the peer only
  // about those.
  it->second.state = CopyState::Dropped;
  it->second.dropWindow = w;
  trace("drop on " + std::to_string(w));
  WinSendMsg(w, DM_DROP, MPFROMP(info), nullptr);
  // The reply waits until the window procedure has returned. It carries the window's handle, which
  // is not zero, whereas a refused drop is answered with 0.
  reply(id, m.seq, w);
  // A program that took nothing of the drop keeps nothing of it.
  if ((r = state()) && r->target.copies.count(info) && draginfo::holds(info) == 0) {
    sendTo(id, wire::make::release(m.conversation));
    if ((r = state())) endCopy(*r, info);
  }
  if ((r = state())) armTimer(*r);
}

void onWithdraw(PeerId id, const Message& m) {
  PDRAGINFO info = copyInfo(side(), id, m.conversation);
  // A withdrawal that comes after the drop is ignored, since the conversation then belongs to this
  // program and ends through letGo.
  if (!info || side().copies[info].state == CopyState::Dropped) return;
  leaveOver(info);
  Remote& again = *state();
  if (!again.target.copies.count(info)) return;
  again.target.copies[info].state = CopyState::Withdrawn;
  // If the program still holds the record, the copy stays as Withdrawn until letGo forgets it, and
  // no release is sent to the peer for it.
  if (draginfo::holds(info) == 0) endCopy(again, info);
}

void onRenderComplete(PeerId id, const Message& m) {
  auto it = side().sent.find(m.transfer);
  if (it == side().sent.end() || it->second.peer != id ||
      it->second.conversation != m.conversation || it->second.state == SentState::Completed) {
    trace("a completion out of place is dropped");
    return;
  }
  Sent& s = it->second;
  // Marked first, so that a second completion is dropped even if it arrives during the steps
  // below.
  s.state = SentState::Completed;
  PDRAGTRANSFER xfer = s.xfer;
  // Read before the release, which may end the element. The completion is posted only if the
  // element is still live after it.
  HWND client = xfer->hwndClient;
  transfer::release(xfer, s.proxy);  // the source is done with it
  if (transfer::live(xfer))
    WinPostMsg(client, DM_RENDERCOMPLETE, MPFROMP(xfer), MPFROMLONG(m.flags));
  armTimer(*state());
}

void peerLost(PeerId id) {
  // The drags on offer end.
  std::vector<const DRAGINFO*> copies;
  // The keys are gathered first because the loop below sends messages and removes entries, either
  // of which would upset a walk over the map itself.
  for (auto& [info, c] : side().copies)
    if (c.peer == id) copies.push_back(info);
  for (const DRAGINFO* info : copies) {
    leaveOver(const_cast<PDRAGINFO>(info));
    Remote* r = state();
    auto it = r->target.copies.find(info);
    if (it == r->target.copies.end()) continue;
    // A dropped copy outlives its peer: the program may still be reading it, and its
    // DM_ENDCONVERSATION messages are then settled here without a request.
    if (it->second.state == CopyState::Dropped) continue;
    it->second.state = CopyState::Withdrawn;
    if (draginfo::holds(info) == 0) endCopy(*r, info);
  }
  // The renderings under way fail.
  std::vector<uint64_t> sentIds;
  for (auto& [tid, s] : side().sent)
    if (s.peer == id && s.state != SentState::Completed) sentIds.push_back(tid);
  for (uint64_t tid : sentIds) {
    auto it = side().sent.find(tid);
    if (it == side().sent.end()) continue;
    Sent& s = it->second;
    // Noted before the state is overwritten. A failure is posted only when the source had accepted
    // DM_RENDER, since only then is the client waiting for a DM_RENDERCOMPLETE.
    bool rendering = s.state == SentState::Rendering;
    s.state = SentState::Completed;
    PDRAGTRANSFER xfer = s.xfer;
    transfer::release(xfer, s.proxy);
    if (rendering && transfer::live(xfer))
      WinPostMsg(xfer->hwndClient, DM_RENDERCOMPLETE, MPFROMP(xfer), MPFROMLONG(DMFL_RENDERFAIL));
  }
}

bool open(const Side& side) {
  for (const auto& [i, c] : side.copies)
    if (c.state == CopyState::Dropped) return true;
  for (const auto& [i, s] : side.sent)
    if (s.state != SentState::Completed) return true;
  return false;
}

bool busy(const Side& side, HWND frame) {
  for (const auto& [info, c] : side.copies)
    if (c.state == CopyState::Dropped && c.dropWindow && frameOf(c.dropWindow) == frame)
      return true;
  return false;
}

MRESULT send(HWND proxy, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Remote* r = state();
  // Copied rather than referenced, because requests made further down can run code that changes
  // the table of proxies.
  const Proxy px = r->proxies[proxy];
  bool alive = peerOf(*r, px.peer) != nullptr;
  if (msg == DM_RENDER || msg == DM_RENDERPREPARE) {
    auto xfer = static_cast<PDRAGTRANSFER>(PVOIDFROMMP(mp1));
    if (!transfer::live(xfer)) return fail(PMERR_INVALID_PARAMETERS, MRESULT{nullptr});
    return sendRender(proxy, px, alive, msg, xfer);
  }
  if (msg == DM_ENDCONVERSATION) return sendEnd(proxy, px, alive, mp1, mp2);
  return fail(PMERR_INVALID_PARAMETERS, MRESULT{nullptr});
}

std::optional<BOOL> retry(HWND proxy, PDRAGTRANSFER xfer, ULONG fl) {
  Remote* r = state();
  const Proxy px = r->proxies[proxy];
  for (auto& [tid, s] : r->target.sent) {
    if (s.xfer != xfer || s.proxy != proxy) continue;
    if (!peerOf(*r, px.peer)) {
      // As this program's source would: the rendering failed.
      WinPostMsg(xfer->hwndClient, DM_RENDERCOMPLETE, MPFROMP(xfer), MPFROMLONG(DMFL_RENDERFAIL));
      return TRUE;
    }
    sendTo(px.peer, wire::make::renderComplete(s.conversation, tid,
                                               static_cast<uint16_t>(fl) & wire::kConversationFlags,
                                               /*toSource=*/true));
    return TRUE;
  }
  return std::nullopt;
}

void fillCopy(PDRAGINFO info) {
  Remote* r = existing();
  if (!r) return;
  auto it = r->target.copies.find(info);
  if (it == r->target.copies.end()) return;
  Copy& c = it->second;
  DRAGITEM* slots = draginfo::slots(info);
  auto add = [&](const std::string& text) {
    HSTR h = strings::add(text);
    // Each handle is noted so that forget can erase it with the copy. The slots only borrow them.
    c.made.push_back(h);
    return h;
  };
  for (size_t i = 0; i < c.items.size(); ++i) {
    const wire::Item& w = c.items[i];
    DRAGITEM& d = slots[i];
    // The peer's window handle means nothing here, so the item names a proxy. Messages for the
    // item then come to send, and sendRender and sendEnd compare this field with the proxy they
    // were called for.
    d.hwndItem = proxyFor(*r, c.peer, w.hwndItem);
    d.ulItemID = static_cast<ULONG>(w.itemId);
    d.hstrType = add(w.type);
    d.hstrRMF = add(w.rmf);
    d.hstrContainerName = add(w.containerName);
    d.hstrSourceName = add(w.sourceName);
    // An item whose target name is its source name shares one handle, which is noted once and so
    // erased once: such an item makes four handles instead of five.
    d.hstrTargetName = w.targetIsSource ? d.hstrSourceName : add(w.targetName);
    d.cxOffset = w.cxOffset;
    d.cyOffset = w.cyOffset;
    d.fsControl = w.fsControl;
    d.fsSupportedOps = w.fsSupportedOps;
  }
}

std::optional<bool> letGo(PDRAGINFO info) {
  Remote* r = existing();
  if (!r) return std::nullopt;
  auto it = r->target.copies.find(info);
  if (it == r->target.copies.end()) return std::nullopt;
  Copy& c = it->second;
  if (c.state == CopyState::Offered) return true;  // the drag goes on over us
  if (c.state == CopyState::Dropped) {
    sendTo(c.peer, wire::make::release(c.conversation));
    // Sending may itself lead to the copy or the whole state going away, so both are checked
    // before the entry is touched again.
    if (!(r = state()) || !r->target.copies.count(info)) return true;
  }
  // The entry and its string handles go, but unlike endCopy this does not destroy the record. The
  // false result tells the caller that the table no longer knows it.
  forget(*r, r->target.copies.find(info));
  armTimer(*r);
  return false;
}

void transferEnded(const DRAGTRANSFER* xfer) {
  for (auto it = side().sent.begin(); it != side().sent.end(); ++it)
    if (it->second.xfer == xfer) {
      // The loop must stop here because the erase invalidates the iterator. One match is enough,
      // as sendRender keeps a single entry for each element.
      side().sent.erase(it);
      break;
    }
}

}  // namespace pm::drag::remote::target
