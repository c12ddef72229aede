// The platform's state and its two lifetimes: the process and the session.
//
// A session is created by WinInitialize and destroyed by WinTerminate; it holds
// the open back end, every window, the queue, focus, input and loop state, painting, loaded
// resources and their accounting, string handles, drag records and transfers, the drag loop and its
// feedback, the controls' per-window data, the open message boxes and the trace channels. A test
// gets a fresh platform by ending one session and starting another.
//
// The process holds what must outlive sessions or come before the first one: the
// resources a program declares in its static initialisers, the faults a test arms
// before WinInitialize (and the call counts it reads after WinTerminate), the last
// error (WinInitialize's own failure is read with no session open), the event hook,
// the listener and the message-box setting (events are written from the program's
// first instruction on), the automation script and transcript of the environment,
// the input clock and the idle hook the script runs through, why the last session
// ended from outside (the display went away), the control program's directory
// searches, the numbering of anchor blocks, queues, window handles, resource handles
// and string handles (a handle of an ended session never comes back to life in a
// later one), and the count of what ended sessions left alive (PmLiveCount still sees
// a leaked drag record after WinTerminate), the desktop's settings (painting outside
// a session follows them too), the text layouts and images that painting keeps, the
// null back end and the one a test hands in for the next session.
//
// Each room keeps its own state types, private to the files that use them, and finds
// them through a slot of the session or of the process: a state type derives from
// SlotState, names its slot (`static constexpr Slot kSlot`) and is made on first use.
// This file lists the slots only by name, so it includes nothing of the rooms above
// it. The order of the list is the teardown order, backwards: the rooms above go
// before the core, the controls' data (whose records are accounted) before the
// windows, the windows (whose frames hold pointers and accelerator tables) before
// the resources, then the accounting, and the back end last of all: the windows tell
// it that they go.
//
// One thread: the platform runs on the thread that calls WinInitialize; the
// session's queue and delivery state and the process's last error are that
// thread's. Nothing here is locked.
//
// Start reading at Slots and Session below (state.cpp); trace.h is the room's other
// half, the trace channels.
#pragma once

#include <cstddef>
#include <memory>

namespace pm::base {

// Slots of a session, grouped by room. They go from the last up: the controls' data
// before the drag manager's, and both before the core's.
enum class Slot : unsigned {
  // back end
  Backend,
  // core
  Accounting,
  Resources,
  Windows,
  Queue,
  Focus,
  Input,
  Loop,
  Paint,
  // drag manager
  DragStrings,
  DragRecords,
  DragTransfers,
  DragFeedback,
  DragLoop,
  DragDesktop,
  DragOffers,
  DragRemote,
  DragPointer,
  // controls
  ControlPainter,
  Containers,
  ListBoxes,
  Buttons,
  MessageBoxes,
  Count
};

// Slots of the process, grouped by room; they too go from the last up.
enum class ProcessSlot : unsigned {
  // desktop settings
  Desktop,
  // drawing
  Fonts,
  TextLayouts,
  Images,
  // back end
  Backends,
  // core
  LastError,
  Faults,
  Leftovers,
  Numbering,
  Resources,
  Loop,
  Ending,
  Events,
  // drag manager
  DragNumbering,
  // control program
  Searches,
  // automation
  Automation,
  Count
};

class SlotState {
 public:
  virtual ~SlotState() = default;
};

// A set of slots: each is empty until its state is first asked for. Destroying the
// set destroys the states from the highest slot down; a state made while another
// goes (a destructor that calls into a room already gone) goes as well.
template <class Key>
class Slots {
 public:
  Slots() = default;
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;
  ~Slots() { clear(); }

  // The state of T's slot when it was made; null otherwise (nothing is made).
  template <class T>
  T* existing() {
    return static_cast<T*>(slots_[static_cast<size_t>(T::kSlot)].get());
  }

  template <class T>
  T& get() {
    std::unique_ptr<SlotState>& p = slots_[static_cast<size_t>(T::kSlot)];
    if (!p) [[unlikely]]
      return make<T>(p);
    return static_cast<T&>(*p);
  }

  template <class T>
  [[gnu::noinline]] static T& make(std::unique_ptr<SlotState>& p) {
    p = std::make_unique<T>();
    return static_cast<T&>(*p);
  }

  void clear() {
    for (;;) {
      size_t i = kCount;
      while (i > 0 && !slots_[i - 1]) --i;
      if (i == 0) return;
      // The state stays in its slot while it is destroyed, so that what its
      // destructor calls still finds it.
      delete slots_[i - 1].get();
      (void)slots_[i - 1].release();
    }
  }

 private:
  static constexpr size_t kCount = static_cast<size_t>(Key::Count);
  std::unique_ptr<SlotState> slots_[kCount];
};

class Session : public Slots<Slot> {
 public:
  unsigned traceChannels = 0;  // bits of pm::trace::Channel
  unsigned long serial = 0;    // one more for each session of the process
};

namespace detail {
extern Session* openSession;
}

// The open session; null outside WinInitialize .. WinTerminate.
inline Session* session() { return detail::openSession; }
// Opens a new session (none may be open) and closes the open one.
Session& openSession();
void closeSession();

// The process's slots, alive from the first use to the end of the process.
Slots<ProcessSlot>& process();

// The state of the open session's slot, made on first use; null without a session.
template <class T>
T* sessionState() {
  Session* s = session();
  return s ? &s->get<T>() : nullptr;
}

template <class T>
T& processState() {
  return process().get<T>();
}

}  // namespace pm::base
