// The script's commands. Transcript lines (the public format):
//   window "TEXT" X Y CX CY[ active]
//   record "LABEL"[ selected][ source][ inuse][ cursored]   ...then   end
//   cnrtitle "TITLE"
//   item "TEXT"                                              ...then   end
//   point X Y
//   timeout
//   unsupported
//   error: line N: WHAT
// A command that names a missing frame or record writes an error and changes nothing.
#include "pm/automation/interpreter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "pm/automation/input.h"
#include "pm/automation/observe.h"
#include "pm/automation/screenshot.h"
#include "pm/backend/backend.h"
#include "pm/core/events.h"
#include "pm/core/loop.h"
#include "pm/drag/remote.h"
#include "pm/pmwin.h"

namespace pm::automation {
namespace {

// Extra time after the double-click time before a click counts as a new one, for the
// delay between queuing and arrival.
constexpr unsigned long kClickMarginMs = 60;

std::string quote(const std::string& s) { return events::quote(s); }

}  // namespace

// An empty sink drops the line, so an interpreter built without one still runs its commands.
void Interpreter::write(const std::string& line) const {
  if (out_) out_(line);
}

void Interpreter::error(const Command& cmd, const std::string& what) const {
  write("error: line " + std::to_string(cmd.line) + ": " + what);
}

// Gives 0 after writing the error. A caller that gets 0 must stop without a second error line of
// its own.
HWND Interpreter::frameOrError(const Command& cmd, const std::string& name) const {
  HWND frame = findFrame(name);
  if (!frame) error(cmd, "no frame " + quote(name));
  return frame;
}

HWND Interpreter::clientOrError(const Command& cmd, HWND frame, const std::string& name) const {
  HWND client = clientOf(frame);
  if (!client) error(cmd, "no client window in " + quote(name));
  return client;
}

// Leaves `pt` untouched on failure. A label that is not found and a record for which recordPoint
// gives no point end in the same error line. `frameName` serves the messages; the lookup itself
// goes through `frame`.
bool Interpreter::recordPointOrError(const Command& cmd, HWND frame, const std::string& frameName,
                                     const std::string& label, POINTL& pt, Reveal reveal,
                                     const LabelMap* byLabel) const {
  HWND cnr = clientOrError(cmd, frame, frameName);
  if (!cnr) return false;
  PMINIRECORDCORE rec = nullptr;
  if (byLabel) {
    auto it = byLabel->find(label);
    rec = it == byLabel->end() ? nullptr : it->second;
  } else {
    rec = findRecord(cnr, label);
  }
  // Scrolling comes before the point is taken, since it moves the icon on the screen.
  if (rec && reveal == Reveal::Yes) revealRecord(cnr, rec);
  std::optional<POINTL> p = rec ? recordPoint(cnr, rec) : std::nullopt;
  if (!p) {
    error(cmd, "no record " + quote(label) + " in " + quote(frameName));
    return false;
  }
  pt = *p;
  return true;
}

// Compares place and time with the press noteClicks remembered. The system values may come back
// zero or tiny, so the time falls back to 500 ms and the distance is at least 4 each way. With 500
// ms, a click at the same spot has to wait until 560 ms have passed; one 5 away on either axis,
// where the limit is 4, may go at once.
bool Interpreter::clickTooSoon(POINTL pt) const {
  if (!lastClickMs_) return false;
  LONG ms = WinQuerySysValue(HWND_DESKTOP, SV_DBLCLKTIME);
  LONG cx = WinQuerySysValue(HWND_DESKTOP, SV_CXDBLCLK);
  LONG cy = WinQuerySysValue(HWND_DESKTOP, SV_CYDBLCLK);
  if (ms <= 0) ms = 500;
  if (std::labs(pt.x - lastClickPoint_.x) > std::max(cx, 4L) ||
      std::labs(pt.y - lastClickPoint_.y) > std::max(cy, 4L))
    return false;
  return core::nowMs() - *lastClickMs_ < static_cast<unsigned long>(ms) + kClickMarginMs;
}

// The time kept is that of queuing, not of arrival, which is why clickTooSoon adds a margin. When
// a batch holds several presses, as a double-click does, the last one counts.
void Interpreter::noteClicks(const input::Batch& batch) {
  for (const backend::Event& e : batch) {
    if (e.kind == backend::EventKind::ButtonDown && e.button == 1) {
      lastClickMs_ = core::nowMs();
      lastClickPoint_ = {e.pt.x, e.pt.y};
    }
  }
}

// Replaces whatever gesture_ held. dispatch comes here only with gesture_ empty, so no unfinished
// gesture is lost.
Step Interpreter::play(input::Gesture gesture) {
  gesture_ = std::move(gesture);
  return feed();
}

// Queues one batch per call. Again makes the caller run the same command once more, and dispatch
// then comes straight back here. A gesture of three batches gives Again, Again, Yield: the last
// Yield lets the loop consume the final batch before the next command.
Step Interpreter::feed() {
  if (gesture_.empty()) return Step::Yield;
  input::inject(gesture_.front());
  noteClicks(gesture_.front());
  // Popped last, because both calls above still read the front batch.
  gesture_.pop_front();
  return gesture_.empty() ? Step::Yield : Step::Again;
}

Step Interpreter::run(const Command& cmd) {
  try {
    return dispatch(cmd);
  } catch (const std::bad_alloc&) {
    // Batches left behind would be fed by the next command in place of its own work, as dispatch
    // looks at gesture_ first.
    gesture_.clear();
    error(cmd, "no memory left for the command");
    return Step::Next;
  }
}

Step Interpreter::dispatch(const Command& cmd) {
  // A command that returned Again comes in here anew. With batches left it must go on feeding
  // them; running the command from its start would begin the gesture again. With none left, as
  // during a wait or a click held back, the command does start over and looks everything up
  // afresh.
  if (!gesture_.empty()) return feed();
  switch (cmd.op) {
    case Op::Invalid:
      error(cmd, cmd.error);
      return Step::Next;
    case Op::Windows:
      return windows();
    case Op::Records:
      return records(cmd);
    case Op::CnrTitle:
      return cnrTitle(cmd);
    case Op::Items:
      return items(cmd);
    case Op::Select:
      return select(cmd);
    case Op::Drag:
      return drag(cmd, false);
    case Op::DragCancel:
      return drag(cmd, true);
    case Op::DragTo:
      return dragTo(cmd, false);
    case Op::DragCancelTo:
      return dragTo(cmd, true);
    case Op::WaitConversations:
      // Both halves count: with N = 2, two conversations ended and a third still open keep the
      // wait going. The condition is worked out again on each run. The counts can be dereferenced
      // because the parser sets this op only after checking them.
      return waitUntil(drag::remote::conversationsEnded() >=
                               static_cast<unsigned long>(*parseCount(cmd.args[0])) &&
                           !drag::remote::conversationsOpen(),
                       *parseCount(cmd.args[1]));
    case Op::Open:
      return open(cmd);
    case Op::Key:
      return key(cmd);
    case Op::Close:
      return close(cmd);
    case Op::Where:
      return where(cmd);
    case Op::WaitRecords:
      return waitRecords(cmd);
    case Op::WaitWindow:
      return waitWindow(cmd);
    case Op::MsgBoxes:
      return msgBoxes(cmd);
    case Op::Screenshot:
      return screenshot(cmd);
  }
  return Step::Next;
}

// X and Y are the window's lower left corner, with Y counted upwards as Presentation Manager does.
Step Interpreter::windows() {
  HWND active = WinQueryActiveWindow(HWND_DESKTOP);
  for (HWND h : visibleTopLevels()) {
    SWP swp{};
    WinQueryWindowPos(h, &swp);
    std::string line = "window " + quote(windowText(h)) + " " + std::to_string(swp.x) + " " +
                       std::to_string(swp.y) + " " + std::to_string(swp.cx) + " " +
                       std::to_string(swp.cy);
    if (h == active) line += " active";
    write(line);
  }
  return Step::Next;
}

Step Interpreter::records(const Command& cmd) {
  HWND frame = frameOrError(cmd, cmd.args[0]);
  // The client is looked up only when the frame was found, so a missing frame gives one error line
  // rather than two.
  HWND cnr = frame ? clientOrError(cmd, frame, cmd.args[0]) : 0;
  if (!cnr) return Step::Next;
  for (const RecordView& r : containerRecords(cnr)) {
    std::string line = "record " + quote(r.label);
    if (r.attributes & CRA_SELECTED) line += " selected";
    if (r.attributes & CRA_SOURCE) line += " source";
    if (r.attributes & CRA_INUSE) line += " inuse";
    if (r.attributes & CRA_CURSORED) line += " cursored";
    write(line);
  }
  // Written for an empty container too, so a reader can tell "no records" (a lone `end`) from a
  // failed lookup (an error line and no `end`).
  write("end");
  return Step::Next;
}

Step Interpreter::cnrTitle(const Command& cmd) {
  HWND frame = frameOrError(cmd, cmd.args[0]);
  HWND cnr = frame ? clientOrError(cmd, frame, cmd.args[0]) : 0;
  if (cnr) write("cnrtitle " + quote(containerTitle(cnr)));
  return Step::Next;
}

Step Interpreter::items(const Command& cmd) {
  HWND frame = frameOrError(cmd, cmd.args[0]);
  HWND list = frame ? clientOrError(cmd, frame, cmd.args[0]) : 0;
  if (!list) return Step::Next;
  for (const std::string& text : listItems(list)) write("item " + quote(text));
  write("end");
  return Step::Next;
}

// Works out all the points before queuing anything, so one missing label means no click at all.
// Waiting for clickTooSoon happens before play, so the next run looks up the frame, records and
// points again.
Step Interpreter::select(const Command& cmd) {
  HWND frame = frameOrError(cmd, cmd.args[0]);
  if (!frame) return Step::Next;
  HWND cnr = clientOrError(cmd, frame, cmd.args[0]);
  if (!cnr) return Step::Next;
  // One walk serves all labels in both passes. The map's keys point into the records, so it lives
  // no longer than this call and is built anew on a retry.
  const LabelMap byLabel = recordsByLabel(cnr);
  // Each record is scrolled into view in turn; the points are taken once the view
  // has settled, so that the last scrolling moves none of them.
  std::vector<POINTL> points;
  for (Reveal reveal : {Reveal::Yes, Reveal::No}) {
    points.clear();
    for (size_t i = 1; i < cmd.args.size(); ++i) {
      POINTL pt;
      if (!recordPointOrError(cmd, frame, cmd.args[0], cmd.args[i], pt, reveal, &byLabel))
        return Step::Next;
      points.push_back(pt);
    }
  }
  // Records too far apart to be seen at once cannot be clicked one after the other.
  for (const POINTL& pt : points) {
    if (!inView(cnr, pt)) {
      error(cmd, "the records do not fit in the view of " + quote(cmd.args[0]) + " together");
      return Step::Next;
    }
  }
  // The parser demands at least one label, so there is a first point. Pairing this click with an
  // earlier one would make a double-click, which opens rather than selects.
  if (clickTooSoon(points.front())) return Step::Again;
  input::Gesture clicks;
  for (size_t i = 0; i < points.size(); ++i)
    clicks.push_back(input::click(points[i], i == 0 ? 0u : unsigned{backend::kCtrl}));
  return play(std::move(clicks));
}

// Source and target are both resolved before play, so a missing target queues no press that would
// lack its release. The drag ends at the centre of the target's client window, not of its frame.
Step Interpreter::drag(const Command& cmd, bool cancel) {
  HWND frame = frameOrError(cmd, cmd.args[0]);
  if (!frame) return Step::Next;
  POINTL from;
  if (!recordPointOrError(cmd, frame, cmd.args[0], cmd.args[1], from, Reveal::Yes))
    return Step::Next;
  HWND target = frameOrError(cmd, cmd.args[2]);
  HWND targetClient = target ? clientOrError(cmd, target, cmd.args[2]) : 0;
  if (!targetClient) return Step::Next;
  return play(input::drag(from, windowCentre(targetClient),
                          cancel ? input::DragEnd::Cancel : input::DragEnd::Drop));
}

Step Interpreter::dragTo(const Command& cmd, bool cancel) {
  HWND frame = frameOrError(cmd, cmd.args[0]);
  if (!frame) return Step::Next;
  POINTL from;
  if (!recordPointOrError(cmd, frame, cmd.args[0], cmd.args[1], from, Reveal::Yes))
    return Step::Next;
  // The parser has checked that both numbers parse and are at most 32767, so the dereferences hold
  // and the casts lose nothing.
  POINTL to{static_cast<LONG>(*parseCount(cmd.args[2])),
            static_cast<LONG>(*parseCount(cmd.args[3]))};
  return play(input::drag(from, to, cancel ? input::DragEnd::Cancel : input::DragEnd::Drop));
}

Step Interpreter::open(const Command& cmd) {
  HWND frame = frameOrError(cmd, cmd.args[0]);
  POINTL pt;
  if (!frame || !recordPointOrError(cmd, frame, cmd.args[0], cmd.args[1], pt, Reveal::Yes))
    return Step::Next;
  // The first press of the double-click must not pair with an earlier click of the script, or the
  // count of clicks would be off by one.
  if (clickTooSoon(pt)) return Step::Again;
  return play({input::doubleClick(pt)});
}

Step Interpreter::key(const Command& cmd) {
  HWND frame = frameOrError(cmd, cmd.args[0]);
  if (!frame) return Step::Next;
  KeyCode code = *keyByName(cmd.args[1]);
  // Key input goes to the active window, so the frame has to be activated before the key is
  // queued.
  WinSetActiveWindow(HWND_DESKTOP, frame);
  return play({input::keyPress(code.vk, code.ch, code.mods)});
}

Step Interpreter::close(const Command& cmd) {
  HWND frame = frameOrError(cmd, cmd.args[0]);
  if (!frame) return Step::Next;
  // Posted rather than sent, so the frame handles it from the message loop and not inside this
  // command. Yield gives the loop that chance before the next command runs.
  WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, FALSE));
  return Step::Yield;
}

Step Interpreter::where(const Command& cmd) {
  HWND frame = frameOrError(cmd, cmd.args[0]);
  POINTL pt;
  // A query must not scroll the container, hence Reveal::No.
  if (frame && recordPointOrError(cmd, frame, cmd.args[0], cmd.args[1], pt, Reveal::No))
    write("point " + std::to_string(pt.x) + " " + std::to_string(pt.y));
  return Step::Next;
}

// waitDeadline_ carries the wait from one run to the next and must be empty when the command ends,
// or the next wait would inherit it. `done` is tested before the clock, so a condition that comes
// true late still counts. Even with ms = 0 the first call returns Again: the condition gets a
// second look before `timeout` is written.
Step Interpreter::waitUntil(bool done, long ms) {
  if (done) {
    waitDeadline_.reset();
    return Step::Next;
  }
  if (!waitDeadline_) {
    waitDeadline_ = Clock::now() + std::chrono::milliseconds(ms);
    return Step::Again;
  }
  if (Clock::now() < *waitDeadline_) return Step::Again;
  waitDeadline_.reset();
  write("timeout");
  return Step::Next;
}

// The frame must exist already: a missing one ends the command with an error instead of being
// waited for. The count must match exactly, so 4 records do not satisfy a wait for 3.
Step Interpreter::waitRecords(const Command& cmd) {
  HWND frame = frameOrError(cmd, cmd.args[0]);
  HWND cnr = frame ? clientOrError(cmd, frame, cmd.args[0]) : 0;
  if (!cnr) {
    // The frame may vanish in the middle of a wait, and this path bypasses waitUntil, which would
    // have cleared the deadline.
    waitDeadline_.reset();
    return Step::Next;
  }
  long wanted = *parseCount(cmd.args[1]);
  return waitUntil(static_cast<long>(recordCount(cnr)) == wanted, *parseCount(cmd.args[2]));
}

// A window that is not there yet is no error here, so a script can use this before commands that
// need the frame. The text must match in full.
Step Interpreter::waitWindow(const Command& cmd) {
  std::vector<HWND> shown = visibleTopLevels();
  bool found =
      std::any_of(shown.begin(), shown.end(), [&](HWND h) { return windowText(h) == cmd.args[0]; });
  return waitUntil(found, *parseCount(cmd.args[1]));
}

Step Interpreter::msgBoxes(const Command& cmd) {
  // The parser lets through just `auto` and `manual`, so anything but `auto` means manual.
  events::setMsgBoxAuto(cmd.args[0] == "auto");
  return Step::Next;
}

Step Interpreter::screenshot(const Command& cmd) {
  // The namespace is spelled out because the member of the same name would hide the free function.
  if (!automation::screenshot(cmd.args[0])) write("unsupported");
  return Step::Next;
}

}  // namespace pm::automation
