// The back end: the one boundary between the window manager and a display.
//
// The core keeps every window, its geometry, z-order, focus and activation itself;
// a back end only mirrors top-level windows natively, paints, and delivers input.
// Every entry has a do-nothing default, so running without a display is simply the
// default: the headless back end overrides little more than input and the screen
// size. Coordinates are screen pixels with the origin at the lower left.
//
// Start reading at `Backend`; `open()` picks the implementation from PM_DISPLAY.
#pragma once

#include <memory>
#include <string>

#include "pm/os2def.h"

namespace pm::backend {

struct Point {
  long x = 0;
  long y = 0;
};

struct Rect {
  long x = 0;
  long y = 0;
  long cx = 0;
  long cy = 0;
};

// Decoration sizes a window manager adds around a native window.
struct Insets {
  long left = 0;
  long right = 0;
  long top = 0;
  long bottom = 0;
};

enum Modifier : unsigned { kShift = 1, kCtrl = 2, kAlt = 4 };

enum class EventKind {
  ButtonDown,    // button, pt, mods
  ButtonUp,      // button, pt, mods
  Motion,        // pt, mods
  Wheel,         // pt, steps
  KeyDown,       // vk (VK_*) or ch, mods
  KeyUp,         // vk or ch, mods
  CloseRequest,  // window: the window manager asked to close it
  Configured,    // window, rect: the window manager moved or resized it (outer rect)
  Activated,     // window: the window manager activated it
  Exposed,       // window: its contents must be painted again
};

struct Event {
  EventKind kind = EventKind::Motion;
  HWND window = 0;  // for window events; pointer events are hit-tested by the core
  Point pt;
  Rect rect;
  int button = 0;  // 1, 2, 3
  int steps = 0;   // wheel steps, > 0 away from the user
  unsigned vk = 0;
  unsigned ch = 0;
  unsigned mods = 0;
  unsigned long timeMs = 0;  // 0: the core stamps it on arrival
};

// What a native top-level window should look like.
struct NativeStyle {
  bool titleBar = false;
  bool sysMenu = false;
  bool sizeBorder = false;
  bool minButton = false;
  bool maxButton = false;
  bool taskList = false;  // false: keep it out of task bars
  bool dialog = false;    // message boxes: modal, without minimize or maximize
  HPOINTER icon = 0;
  HWND transientFor = 0;  // the top-level window a dialog belongs to (0: none)
  std::string role;       // what kind of window this is, for session managers
  // The smallest client the window may be shrunk to (0: no limit); the back end may
  // raise it so that the title stays readable.
  long minCx = 0;
  long minCy = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual const char* name() const = 0;
  virtual Point screenSize() const = 0;

  // Native top-level windows. `outer` includes the window manager's decorations.
  virtual void createTopLevel(HWND, const NativeStyle&) {}
  virtual void destroyTopLevel(HWND) {}
  virtual void setTitle(HWND, const std::string&) {}
  virtual void place(HWND, const Rect& /*outer*/) {}
  virtual void show(HWND, bool /*visible*/) {}
  virtual void raise(HWND) {}
  virtual void activate(HWND) {}
  virtual void minimize(HWND) {}
  virtual void maximize(HWND, bool /*on*/) {}
  virtual Insets frameInsets(HWND) const { return {}; }

  // Painting. The core marks a top-level window dirty (invalidate); when the queue
  // is empty it repaints each dirty one: beginPaint gives a cairo_t* (as void*) for
  // the whole top-level window in its own pixel coordinates (origin at the upper
  // left, as cairo has it), the core sends WM_PAINT to every visible window inside,
  // parents before children, and endPaint presents the result. A back end that
  // cannot draw returns null and nothing is painted.
  virtual void invalidate(HWND /*topLevel*/) {}
  virtual void* beginPaint(HWND /*topLevel*/) { return nullptr; }
  virtual void endPaint(HWND /*topLevel*/) {}
  virtual void flush() {}

  // Input. Injected events (the script, tests) come before native ones.
  virtual void inject(const Event& e) = 0;
  // Next event, waiting at most timeoutMs (< 0: forever). False on timeout.
  virtual bool nextEvent(Event& e, int timeoutMs) = 0;
  // Whether an event is ready without waiting.
  virtual bool pending() = 0;
  // Wakes a nextEvent() that is waiting (a message was posted).
  virtual void wake() {}

  // Pointer.
  virtual Point pointer() const = 0;
  virtual void grabPointer(HWND) {}
  virtual void ungrabPointer() {}
  virtual void setPointerShape(HPOINTER) {}
  // The top-level window under the point in the display's own stacking order, when
  // the display knows better than the core (other programs' windows): 0 = ask the core,
  // HWND_DESKTOP = a window of another program lies there, none of ours is under it.
  virtual HWND topLevelAt(Point) const { return 0; }

  // Sound.
  virtual void bell() {}
  virtual void beep(ULONG /*frequency*/, ULONG /*milliseconds*/) {}

  // PNG of the whole screen; false when unsupported.
  virtual bool screenshot(const std::string& /*path*/) { return false; }
};

// Opens the back end that PM_DISPLAY asks for (headless, or X11 on $DISPLAY).
// Returns false when no display can be had; current() is then null.
bool open();
void close();
Backend* current();
// The next open() uses this back end instead of asking PM_DISPLAY (tests).
void setNext(std::unique_ptr<Backend> backend);

}  // namespace pm::backend
