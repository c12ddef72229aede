// The back end: the one boundary between the platform and a display.
//
// The contract is push-only. The core and the drag manager tell the back end
// everything it shows: the native top-level windows and their places, the paint
// passes, the pointer grab on a top-level window and the drag view. The back end
// never reads their state; it reports what happens on the display (input, and the
// window manager's requests) through nextEvent, each event stamped with when it
// happened. It knows nothing of the platform's other windows, of controls or drags.
//
// Every entry has a do-nothing default, and `Backend` itself is the null back end:
// no windows, no input, nothing drawn. current() gives it whenever no display is open
// (before open(), after the session ended), so no caller ever asks whether there is
// one.
// Coordinates are screen pixels with the origin at the lower left.
//
// Start reading at `Backend`; open() (open.h) picks the implementation from
// PM_DISPLAY and installs it.
#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <vector>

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

// ARGB pixels (0xAARRGGBB, not premultiplied, top row first). The pixels belong to
// the caller and are valid only during the call that hands them over.
struct Image {
  long cx = 0;
  long cy = 0;
  const ULONG* argb = nullptr;
  explicit operator bool() const { return argb != nullptr && cx > 0 && cy > 0; }
};

// Milliseconds of the monotonic clock that event times are given in.
inline unsigned long monotonicMs() {
  using namespace std::chrono;
  return static_cast<unsigned long>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

enum Modifier : unsigned { kShift = 1, kCtrl = 2, kAlt = 4 };

enum class EventKind {
  ButtonDown,       // button, pt, mods
  ButtonUp,         // button, pt, mods
  Motion,           // pt, mods
  Wheel,            // pt, steps
  KeyDown,          // vk (VK_*) or ch, mods
  KeyUp,            // vk or ch, mods
  CloseRequest,     // window: the window manager asked to close it
  Configured,       // window, rect: the window manager moved or resized it (outer rect)
  Activated,        // window: the window manager activated it
  Exposed,          // window: its contents must be painted again
  DisplayLost,      // the connection to the display broke; the back end shows nothing more
  SettingsChanged,  // the desktop's settings (pm/desktop/settings.h) changed
  Readable,         // fd: a descriptor that watch() was given has something to read (or, under
                    // watchWritable, room to write)
  DesktopStatus,    // button 1: the other program's window under the drag takes the drop, 0: not
  // The outcome of dropOnDesktop. button 0: not taken; 1: the target asks for the
  // file (desktopSaveLocation); 2: it is done (it said so, or asked nothing more in
  // time).
  DesktopDropped,
  // After dropOnDesktop: the target asks for the bytes of the form `button`
  // (DesktopForm), which serveDesktop has not given yet. Once per drop.
  DesktopWants,
  // Another program's drag over one of our windows (desktopDragOffer tells what it
  // offers). Each DesktopDragOver is answered once with answerDesktopDrag.
  DesktopDragOver,   // window (our top-level), pt
  DesktopDragLeave,  // window: it left, or was given up
  DesktopDragDrop,   // window, pt: dropped where the last answer took it; endDesktopDrag follows
  // The dropped text that requestDesktopDragText asked for: bytes are there for
  // takeDesktopDragText, or it ended. fd >= 0 instead: a descriptor to read the whole
  // text from, to its end, which the drag manager now owns.
  DesktopDragData,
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
  int fd = -1;  // Readable
  // When it happened, in monotonicMs(): the back end stamps what its display reports;
  // injected events keep the time they were given. 0: the core stamps it on arrival.
  unsigned long timeMs = 0;
};

// What a native top-level window should look like.
struct NativeStyle {
  bool titleBar = false;
  bool sysMenu = false;
  bool sizeBorder = false;
  bool minButton = false;
  bool maxButton = false;
  bool taskList = false;     // false: keep it out of task bars
  bool dialog = false;       // message boxes: modal, without minimize or maximize
  std::vector<Image> icons;  // for the desktop, every size it comes in; none when empty
  HWND transientFor = 0;     // the top-level window a dialog belongs to (0: none)
  std::string role;          // what kind of window this is, for session managers
  // The smallest client the window may be shrunk to (0: no limit); the back end may
  // raise it so that the title stays readable.
  long minCx = 0;
  long minCy = 0;
};

// What another program's drag over our windows offers. A back end says what it has
// of each form; the drag manager chooses.
struct DesktopDragOffer {
  // Its files, as its text/uri-list wrote them (one a line, bounded); empty: none.
  std::vector<std::string> uris;
  bool text = false;  // it offers text (UTF-8, or plain)
  // A program of this platform: its drag endpoint and its process, as its offer
  // names them (its word, to be checked); empty: another kind of program. Its drag
  // is the drag manager's, and the other forms are not taken.
  std::string peerEndpoint{};
  long peerPid = 0;
};

// How a dropped text stands after takeDesktopDragText.
enum class TextData {
  More,    // more is coming
  End,     // that was all of it
  Failed,  // it broke off (the other program stopped sending, or sent what is not text)
};

// The forms in which a drag's items may leave for another program's window.
enum class DesktopForm {
  DirectSave,  // the target names a folder and we save the file there
  FileList,    // a list of files (file: URIs) holding the rendered items
  Text,        // the item's lines, as text
  Data,        // the item's bytes (the direct save's fallback)
};

// What a drag offers to the windows of other programs on the desktop. Empty: nothing,
// those windows refuse the drop.
struct DesktopOffer {
  std::vector<DesktopForm> forms;  // in order of preference
  // DirectSave: the leaf name of the file the target may ask us to save in a folder
  // of its choice.
  std::string saveLeaf;
  // FileList: the list (text/uri-list, lines ended by CR LF) naming the files the
  // drop renders; a peer may have it before the drop, the files exist after it.
  std::string fileList;
  // Text: what a text form gives before the drop, when nothing is rendered yet (a
  // text field may ask while the pointer passes, to decide whether it takes the
  // drop; it asks again on the drop and then has the item's text).
  std::string preview;
  bool has(DesktopForm f) const {
    for (DesktopForm g : forms)
      if (g == f) return true;
    return false;
  }
  explicit operator bool() const { return !forms.empty(); }
};

// The rendered bytes of a drop, for the forms that carry them (Text, Data): a
// descriptor the back end reads at any offset (pread) and duplicates for as long
// as it needs it; `utf8` tells whether the bytes are UTF-8 (else they are Latin-1,
// and the forms that promise UTF-8 widen them: widenLatin1).
struct DesktopContent {
  bool ready = false;  // rendered: the files of the list are there, fd holds the one item
  int fd = -1;
  bool utf8 = true;
};

// Latin-1 bytes as UTF-8, for the text forms of a table that is not UTF-8.
inline void widenLatin1(const char* in, size_t n, std::string& out) {
  for (size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

// How a direct save ended, as the target hears it.
enum class DesktopSaveAnswer {
  Saved,     // the file is there
  Failed,    // nothing was saved
  Fallback,  // the place cannot be written from here: take the bytes (Data) instead
};

// One image of the drag view, placed relative to the pointer.
struct DragImage {
  Image pixels;
  long dx = 0, dy = 0;    // offset of the image's centre from the pointer
  long cx = 32, cy = 32;  // drawn size
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual const char* name() const { return "null"; }
  virtual Point screenSize() const { return {1024, 768}; }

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
  // is empty it repaints each dirty one: beginPaint gives a surface to paint on, a
  // cairo_t* that only the paint code looks into, for the whole top-level window in
  // its own pixel coordinates (origin at the upper left, as cairo has it); the core
  // sends WM_PAINT to the visible windows inside that have something to paint,
  // parents before children, and endPaint presents the result: only `changed`, the
  // parts painted (same coordinates, a few rectangles that may overlap), differs from
  // what the surface held before. A back end that cannot draw returns null and nothing
  // is painted.
  virtual void invalidate(HWND /*topLevel*/) {}
  virtual void* beginPaint(HWND /*topLevel*/) { return nullptr; }
  virtual void endPaint(HWND /*topLevel*/, std::span<const Rect> /*changed*/) {}
  virtual void flush() {}

  // Input. Injected events (the script, tests) come before the display's own.
  virtual void inject(const Event&) {}
  // Next event, waiting at most timeoutMs (< 0: forever). False on timeout.
  virtual bool nextEvent(Event&, int /*timeoutMs*/) { return false; }
  // Whether an event is ready without waiting.
  virtual bool pending() { return false; }
  // Wakes a nextEvent() that is waiting (a message was posted).
  virtual void wake() {}
  // Descriptors that the waits of nextEvent also watch for input (the drag manager's
  // sockets): while one has something to read, nextEvent reports it as Readable, and
  // goes on reporting it until it has been read. unwatch() before closing it.
  virtual void watch(int /*fd*/) {}
  virtual void unwatch(int /*fd*/) {}
  // While `on`, a watched descriptor is also reported (as Readable) when it can be
  // written: the drag manager queues what a slow peer's socket cannot take yet and
  // turns this on until the queue is written out. A back end that polls its
  // descriptors adds POLLOUT for these; unwatch() turns it off.
  virtual void watchWritable(int /*fd*/, bool /*on*/) {}
  // Whether the display went away, found out without waiting and without reading
  // input; nextEvent then reports EventKind::DisplayLost.
  virtual bool lost() { return false; }

  // The pointer. The grab (a capture, a drag) holds pointer and keyboard for the
  // given top-level window until ungrabPointer or that window's destruction.
  virtual Point pointer() const { return {}; }
  virtual void grabPointer(HWND /*topLevel*/) {}
  virtual void ungrabPointer() {}
  // The top-level window under the point in the display's own stacking order, when
  // the display knows better than the core (other programs' windows): 0 = ask the core,
  // HWND_DESKTOP = a window of another program lies there, none of ours is under it.
  virtual HWND topLevelAt(Point) const { return 0; }

  // The drag view: while a drag runs, its images follow the pointer, and the pointer
  // shows a no-drop sign wherever the window under it does not take the drop. Shown
  // once at the drag's start (no drop allowed yet), moved after each pointer motion
  // with the target's answer, hidden at the end (and by ungrabPointer). `items` is
  // how many items the drag carries: when the images shown are fewer, the view
  // shows that number beside them.
  virtual void showDragView(std::span<const DragImage> /*images*/, long /*items*/, Point /*at*/) {}
  virtual void moveDragView(Point /*at*/, bool /*dropAllowed*/) {}
  virtual void hideDragView() {}

  // Whether other programs on this display can take part in a drag: then the drag
  // manager listens on a socket, and every top-level window names it (`endpoint`, a
  // leaf name in the runtime directory) for the programs that look at the window.
  virtual bool sharesDesktop() const { return false; }
  virtual void setDragEndpoint(const std::string& /*endpoint*/) {}
  // The endpoint named by another program's top-level window under the point, and the
  // process the window says it belongs to; empty when the window names none (or is
  // ours). Both are that program's word, to be checked.
  struct DragPeer {
    std::string endpoint;
    long pid = 0;
  };
  virtual DragPeer dragPeerAt(Point) const { return {}; }
  // The visible top-level windows of other programs that name an endpoint, for a
  // drag moved from the keyboard from window to window: each by an id of the
  // display's (stable while the window lives) and a point inside it that nothing
  // covers; in the order of their ids.
  struct PeerWindow {
    unsigned long id = 0;
    Point at;
  };
  virtual std::vector<PeerWindow> dragPeerWindows() const { return {}; }
  // Whether, over another program's window, only that program sees where the pointer
  // is: then a program of this platform there reports the positions itself (its drag
  // over our windows comes as DesktopDragOver with desktopDragOffer naming it), and
  // dragPeerAt finds none.
  virtual bool peersReportPositions() const { return false; }
  // Drags onto other programs' windows. The drag loop states the offer at the drag's
  // start (after showDragView), tells each pointer position over another program's
  // window (topLevelAt gave HWND_DESKTOP) and the leaving of it; the target's answers
  // come back as DesktopStatus events. dropOnDesktop drops there and returns at once:
  // what the target does comes as events, DesktopWants for each form whose bytes
  // it asks for before they are there (serveDesktop hands them over) and one
  // DesktopDropped that ends the drop, all within a bounded time whatever the
  // target does. finishDesktopDrop ends the exchange and the offer; transfers under
  // way go on from the event loop until they are done or their reader stalls.
  virtual void offerToDesktop(const DesktopOffer&) {}
  virtual void dragOverDesktop(Point /*at*/) {}
  virtual void leaveDesktop() {}
  virtual void dropOnDesktop() {
    Event e;
    e.kind = EventKind::DesktopDropped;  // not taken
    inject(e);
  }
  // Whether the target under the drag asked for the form before the drop (a file
  // manager that reads the file list while the pointer passes may use it at the drop
  // without asking again).
  virtual bool desktopAskedEarly(DesktopForm) const { return false; }
  // Where the target asks the file to be saved, as it wrote it (bounded); empty:
  // nowhere. desktopPeerHost: the host the target's window says its program runs
  // on (bounded, that program's word); empty: it does not say.
  virtual std::string desktopSaveLocation() { return {}; }
  virtual std::string desktopPeerHost() { return {}; }
  virtual void answerDesktopSave(DesktopSaveAnswer) {}
  // The drop's rendered bytes are there (and the files of the file list): every
  // request waiting for them is answered, and every later one of this drop.
  virtual void serveDesktop(const DesktopContent&) {}
  // Ends the exchange; a direct save still unanswered hears `saved`.
  virtual void finishDesktopDrop(bool /*saved*/) {}

  // Another program's drag over our windows: what it offers, known before the first
  // DesktopDragOver of a visit. answerDesktopDrag answers the last DesktopDragOver
  // (for a program of this platform it may also come later, when its answer changed);
  // endDesktopDrag ends a drop (accepted: we took the data).
  virtual DesktopDragOffer desktopDragOffer() { return {}; }
  virtual void answerDesktopDrag(bool /*accept*/) {}
  virtual void endDesktopDrag(bool /*accepted*/) {}
  // After the DesktopDragDrop of a drag that offers text, and before endDesktopDrag:
  // asks the other program for its text. DesktopDragData events follow, within a
  // bounded time whatever it does, until takeDesktopDragText says the text ended.
  virtual void requestDesktopDragText() {
    Event e;
    e.kind = EventKind::DesktopDragData;  // takeDesktopDragText: failed
    inject(e);
  }
  // Moves the bytes that arrived since the last call into `bytes` (replacing what it
  // held); More: the text goes on.
  virtual TextData takeDesktopDragText(std::string& bytes) {
    bytes.clear();
    return TextData::Failed;
  }

  // The desktop's clipboard now holds `text` (UTF-8), for any program to paste.
  virtual void setClipboard(const std::string& /*text*/) {}

  // Sound.
  virtual void bell() {}
  virtual void beep(ULONG /*frequency*/, ULONG /*milliseconds*/) {}

  // PNG of the screen as the display shows it; false when the display has no image
  // of its own (the platform then composes its windows itself) or cannot give one.
  virtual bool screenshot(const std::string& /*path*/) { return false; }
};

// Hands the open session its back end (open() does); it ends with the session.
void install(std::unique_ptr<Backend> backend);
// Whether a display is open (from a successful open() to the end of the session).
bool isOpen();
// The open back end, or the null back end; never null.
Backend& current();
// The next open() uses this back end instead of asking PM_DISPLAY (tests).
void setNext(std::unique_ptr<Backend> backend);
std::unique_ptr<Backend> takeNext();

}  // namespace pm::backend
