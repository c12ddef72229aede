// The X11 back end: one X top-level window for each top-level window of the
// platform, painted through an offscreen cairo surface and fed with Xlib's input.
//
// Invariants:
// - The core's outer rectangle of a window is the truth; the X window is that
//   rectangle minus the window manager's frame extents, with the frame's top left
//   corner at the rectangle's top left (north-west gravity). Without a window manager
//   the extents are 0 and both coincide.
// - Each window keeps a back buffer of its X size. Painting goes into it and is
//   copied to the screen at endPaint and on expose, so nothing flickers and an expose
//   costs no repaint; only a resize asks the core to paint again.
// - Events the core sees are in screen coordinates with the origin at the lower left.
//   Consecutive pointer motions are merged. Activation that the core asked for is
//   not reported back to it; activation by the user or the window manager is.
// - A pointer grab taken for a drag is released on every path (ungrabPointer, the
//   window's destruction, the back end's closing).
// - The back end is told everything it shows and reads nothing of the platform's
//   state; event times are the server's, moved onto the monotonic clock.
// - Once the connection to the server broke (lost_), no Xlib call starts again: every
//   entry does nothing, nextEvent reports EventKind::DisplayLost once, and what lives
//   on the server side (the Display, the windows' X surfaces) is kept, never freed,
//   since freeing it would talk to a server that is gone.
//
// Every X event goes through a table of handlers (x11_handlers.h) in which each
// protocol below registers itself; every window property is read through the
// bounded reader (x11_property.h).
//
// Start reading at X11Backend::open (x11_display.cpp). The files:
//   x11_backend.h        this class, and the state of each protocol
//   x11_open.{h,cpp}     the entry for the back-end factory
//   x11_display.cpp      the connection, the atoms, the window manager, the clock, the loss
//   x11_handlers.{h,cpp} the table of event handlers, by event type and message type
//   x11_property.{h,cpp} the bounded reader of window properties
//   x11_events.cpp       the event queues, waiting, and the order of the handlers
//   x11_input.cpp        keys, buttons, the wheel and pointer motion
//   x11_window_events.cpp focus, exposure, mapping, configuration, WM protocols
//   x11_windows.cpp      the X windows, their properties and placement, the stacking
//   x11_paint.cpp        back buffers and presenting them
//   x11_watchdog.{h,cpp} the busy pointer and the last picture while the program is away
//   x11_output.cpp       the pointer, the bell, screenshots
//   x11_drag.cpp         the drag's images and pointer shapes, the pointer grab
//   x11_drag_peer.cpp    the drag endpoint we name and the peer under the pointer
//   x11_foreign.cpp      the events we follow on other programs' windows
//   x11_settings.cpp     the desktop's settings (XSETTINGS, Xft.dpi)
//   x11_clipboard.cpp    the CLIPBOARD selection
//   x11_xdnd_messages.cpp the messages both sides of the drag protocol send
//   x11_xdnd_source.cpp  the drag protocol (XDND) with our drag as the source
//   x11_direct_save.cpp  direct save (XDS) on top of the source
//   x11_desktop_offer.cpp the other forms of the offer: file list, text, bytes
//   x11_selection_out.cpp values sent through a selection, whole or by INCR
//   x11_xdnd_target.cpp  the drag protocol with our windows as the target
//   x11_startup.{h,cpp}  the startup notification of the launcher that started us
//   x11_trace.{h,cpp}    the x11 channel of the trace
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <poll.h>

#include <chrono>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pm/backend/backend.h"
#include "pm/backend/inbox.h"
#include "pm/backend/x11/x11_handlers.h"
#include "pm/backend/x11/x11_startup.h"
#include "pm/backend/x11/x11_watchdog.h"

namespace pm::backend::x11 {

struct Atoms {
  Atom wmProtocols, wmDeleteWindow, wmState, netWmPing, netWmName, netWmIcon, utf8String,
      netWmState, netWmStateSkipTaskbar, netWmStateMaxVert, netWmStateMaxHorz, netWmStateHidden,
      netFrameExtents, netRequestFrameExtents, netActiveWindow, netWmWindowType,
      netWmWindowTypeNormal, netWmWindowTypeDialog, netWmWindowTypeDnd, netWmPid,
      netSupportingWmCheck, motifWmHints, pmWindow, pmDragEndpoint, netWmUserTime, netWmStateModal,
      wmWindowRole, xsettingsSelection, xsettingsSettings, manager, clipboard, targets, text,
      pmClock, netSupported;
  // The desktop's drag and drop.
  Atom xdndAware, xdndProxy, xdndEnter, xdndPosition, xdndStatus, xdndLeave, xdndDrop, xdndFinished,
      xdndSelection, xdndTypeList, xdndActionCopy, xdndDirectSave0, textPlain, atomPair, multiple,
      textUriList, pmXdndData, incr;
  // The forms a drag of ours offers besides the direct save.
  Atom textPlainUtf8, octetStream, xdndActionList, xdndActionDescription;
};

// A drag of ours over another program's window (x11_xdnd_source.cpp): the offer's
// types and action, and where the exchange with the target stands.
struct XdndSourceState {
  bool active = false;
  Window source = 0;        // our window that owns XdndSelection and names itself
  std::vector<Atom> types;  // what is offered, in order of preference
  Atom action = 0;          // the action asked for
  Window target = 0;        // the target's top-level client, 0: none
  Window sendTo = 0;        // where its messages go (its proxy, or itself)
  int version = 0;          // spoken with the target: min(ours, its)
  bool entered = false;     // XdndEnter sent
  bool positionOutstanding = false;
  bool positionQueued = false;  // a newer position waits for the outstanding status
  Point queued;                 // root coordinates (origin upper left)
  bool accepted = false;        // the target's last status takes the drop
  bool dropped = false;
  bool finished = false;  // XdndFinished came
  bool gone = false;      // the window messages go to was destroyed
  // After the drop: waiting for the last position's answer, then for the target to
  // ask for the file; each wait ends by the deadline.
  enum class Drop { Not, AwaitStatus, AwaitRequest, Over } drop = Drop::Not;
  std::chrono::steady_clock::time_point deadline;
};

// A client message of the drag protocol (x11_xdnd_messages.cpp), sent to `to` about
// `window`: l[0] names our window `from`, `rest` fills l[1] to l[4].
void sendXdndMessage(Display* dpy, Window to, Window window, Atom type, Window from,
                     const long (&rest)[4]);
// The SelectionNotify that answers `r`: the data is in `property`; 0: refused.
void notifySelection(Display* dpy, const XSelectionRequestEvent& r, Atom property);

// Another program's drag over one of our windows (x11_xdnd_target.cpp).
struct XdndTargetState {
  Window source = 0;  // its source window; 0: no drag is visiting
  Window over = 0;    // our client window it entered
  HWND hwnd = 0;
  int version = 0;
  bool uriList = false;  // text/uri-list among its types
  Atom textType = 0;     // the first of our text types among its types; 0: none
  enum class Data { NotAsked, Asked, Ready } data = Data::NotAsked;
  std::chrono::steady_clock::time_point deadline;  // for the asked-for list
  std::vector<std::string> uris;
  bool pending = false;   // a position waits for the list
  Point last;             // the newest position, platform coordinates
  bool reported = false;  // a DesktopDragOver went out for this visit
  bool owed = false;      // the last DesktopDragOver is not answered yet
  bool accepted = false;  // the last answer
  bool dropped = false;
  Time dropTime = CurrentTime;
  bool sourceGone = false;
  // The dropped text, asked for after the drop; Incr: it comes in parts.
  enum class Text { NotAsked, Asked, Incr, Ended, Failed } text = Text::NotAsked;
  std::string textBytes;                               // arrived and not taken yet
  bool textQueued = false;                             // a DesktopDragData event waits to be taken
  std::chrono::steady_clock::time_point textDeadline;  // for its next part
};

// A value being sent through a selection by INCR (x11_selection_out.cpp).
struct OutgoingTransfer {
  Window requestor = 0;
  Atom property = 0;
  Atom type = 0;
  std::string bytes;  // an in-memory value, sent from `sent` on
  size_t sent = 0;
  int fd = -1;  // or a descriptor of ours, read from `at` on
  off_t at = 0;
  bool widen = false;                              // its Latin-1 bytes go as UTF-8
  std::chrono::steady_clock::time_point deadline;  // for the requestor to read the last piece
};

// The forms of the drag's offer (x11_desktop_offer.cpp).
struct OfferState {
  DesktopOffer offer;
  unsigned askedEarly = 0;  // forms asked for before the drop, a bit each
  unsigned wanted = 0;      // forms told to the platform (DesktopWants)
  bool served = false;      // serveDesktop came
  bool ready = false;       // and the items are rendered
  int fd = -1;              // our duplicate of the rendered bytes' descriptor
  bool utf8 = true;
  std::vector<XSelectionRequestEvent> waiting;  // for serveDesktop
};

// A direct save being offered (x11_direct_save.cpp).
struct DirectSaveState {
  std::string leaf;
  bool requested = false;  // the target asked for the save's outcome
  XSelectionRequestEvent request{};
};

struct NativeWindow {
  HWND hwnd = 0;
  Window win = 0;
  NativeStyle style;
  Rect outer;      // where the core wants it (outer rectangle, platform coordinates)
  Insets extents;  // the window manager's frame around it
  bool extentsKnown = false;
  bool visible = false;
  bool iconic = false;      // minimized through the window manager
  bool mapped = false;      // the server has mapped it (through the window manager, if any)
  bool reparented = false;  // a window manager's frame holds it
  long cx = 1, cy = 1;      // size of the X window
  long titleCx = 0;         // the width its title needs
  bool everMapped = false;
  cairo_surface_t* back = nullptr;
  cairo_surface_t* front = nullptr;
  cairo_t* paint = nullptr;
  bool backValid = false;
  // The back buffer's pixels in memory shared with the server (MIT-SHM), when it
  // offers that; null: the buffer is cairo's own and goes by XPutImage.
  struct SharedImage* shared = nullptr;
};

class X11Backend final : public Backend {
 public:
  // Null when no X display can be opened.
  static std::unique_ptr<X11Backend> open();
  ~X11Backend() override;

  const char* name() const override { return "x11"; }
  Point screenSize() const override;

  void createTopLevel(HWND, const NativeStyle&) override;
  void destroyTopLevel(HWND) override;
  void setTitle(HWND, const std::string&) override;
  void place(HWND, const Rect& outer) override;
  void show(HWND, bool visible) override;
  void raise(HWND) override;
  void activate(HWND) override;
  void minimize(HWND) override;
  void maximize(HWND, bool on) override;
  Insets frameInsets(HWND) const override;

  void invalidate(HWND) override {}
  void* beginPaint(HWND) override;
  void endPaint(HWND, std::span<const Rect> changed) override;
  void flush() override;

  void inject(const Event& e) override;
  bool nextEvent(Event& e, int timeoutMs) override;
  bool pending() override;
  void wake() override;
  bool lost() override;
  void watch(int fd) override;
  void unwatch(int fd) override;
  void watchWritable(int fd, bool on) override;
  bool sharesDesktop() const override { return true; }
  void setDragEndpoint(const std::string& endpoint) override;
  DragPeer dragPeerAt(Point pt) const override;
  std::vector<PeerWindow> dragPeerWindows() const override;

  Point pointer() const override;
  void grabPointer(HWND topLevel) override;
  void ungrabPointer() override;
  HWND topLevelAt(Point) const override;

  void showDragView(std::span<const DragImage> images, long items, Point at) override;
  void moveDragView(Point at, bool dropAllowed) override;
  void hideDragView() override;

  void offerToDesktop(const DesktopOffer& offer) override;
  void dragOverDesktop(Point at) override;
  void leaveDesktop() override;
  void dropOnDesktop() override;
  bool desktopAskedEarly(DesktopForm form) const override;
  std::string desktopSaveLocation() override;
  std::string desktopPeerHost() override;
  void answerDesktopSave(DesktopSaveAnswer answer) override;
  void serveDesktop(const DesktopContent& content) override;
  void finishDesktopDrop(bool saved) override;
  DesktopDragOffer desktopDragOffer() override;
  void answerDesktopDrag(bool accept) override;
  void endDesktopDrag(bool accepted) override;
  void requestDesktopDragText() override;
  TextData takeDesktopDragText(std::string& bytes) override;

  void setClipboard(const std::string& text) override;
  void bell() override;
  void beep(ULONG frequency, ULONG milliseconds) override;
  bool screenshot(const std::string& path) override;

  // For tests.
  Display* display() const { return dpy_; }
  Window xWindow(HWND) const;
  bool windowManagerRunning() const { return wmRunning_; }

 private:
  explicit X11Backend(Display* dpy);

  NativeWindow* find(HWND) const;
  NativeWindow* findX(Window) const;

  // x11_display.cpp
  bool detectWindowManager();
  void syncClock();
  static void onConnectionLost(Display*, void* self);
  // Frees what a window holds on the client side; keeps its X surface when the
  // connection is gone.
  void releaseBuffers(NativeWindow& w);

  // x11_windows.cpp
  void applyGeometry(NativeWindow& w);
  void readExtents(NativeWindow& w);
  // Reads the frame's extents again; when they changed, places the window anew so
  // that its outer rectangle stays the one the core asked for. True when it did.
  bool followExtents(NativeWindow& w);
  void waitForExtents(NativeWindow& w);
  void setIcon(NativeWindow& w);
  void setHints(NativeWindow& w);
  void sendNetWmState(NativeWindow& w, bool add, Atom a1, Atom a2);
  bool isDragIcon(Window win) const;

  // The topmost viewable child of the root under a platform point, our drag view and
  // other programs' drag icons skipped; 0: none.
  Window rootChildAt(Point pt) const;

  // x11_paint.cpp
  void resizeBuffers(NativeWindow& w);
  // A back buffer of w's size in shared memory; null when the server cannot take one.
  cairo_surface_t* sharedBuffer(NativeWindow& w);
  void releaseShared(NativeWindow& w);
  bool sameLayout() const;
  void present(NativeWindow& w);
  void present(NativeWindow& w, const Rect& part);
  Window topAncestor(Window w) const;

  // x11_events.cpp
  void registerHandlers();  // every protocol's, in the order they are asked
  bool translate(XEvent& xe, Event& e);
  unsigned long eventTime(Time xtime);
  bool fetch(int timeoutMs);
  bool queueReadable(const std::vector<pollfd>& fds, size_t first);
  // Reads what the server has sent, queueing the platform's events, until stop().
  template <typename Stop>
  void drain(Stop stop) {
    while (!lost_ && !stop() && XPending(dpy_) > 0) drainOne();
  }
  void drainOne();

  // x11_input.cpp
  void registerInput();

  // x11_window_events.cpp
  void registerWindowEvents();
  void onConfigure(NativeWindow& w, XConfigureEvent ce);

  // x11_clipboard.cpp
  void registerClipboard();
  void answerClipboard(const XSelectionRequestEvent& rq);

  // x11_foreign.cpp
  enum class Watch { Settings, XdndSource, XdndTarget, SelectionOut };
  bool ownWindow(Window w) const;  // the root, or a window the back end made
  // Follows `mask` on another program's window for `why`; false (and nothing
  // selected) for a window of ours.
  bool watchForeign(Window w, Watch why, long mask);
  // Stops following it for `why`; `gone`: the window was destroyed.
  void unwatchForeign(Window w, Watch why, bool gone = false);

  // x11_settings.cpp
  void registerSettings();
  void startSettings();
  void watchSettings();
  bool readSettings();  // true when the platform's settings changed
  void settingsMayHaveChanged();
  void applySettings();
  int settingsWaitMs() const;
  void settingsExpire();

  // x11_drag_peer.cpp
  void nameDragEndpoint(Window win);
  DragPeer peerOf(Window rootChild) const;
  bool ours(Window rootChild) const;

  // x11_drag.cpp
  void showNoDrop(bool noDrop);
  void putOverWhite(Pixmap target, cairo_surface_t* img);

  // x11_xdnd_source.cpp: the drag protocol as source.
  void registerXdndSource();
  // Whether a selection request is for the XdndSelection of the drag we offer.
  bool xdndOwnsRequest(const XSelectionRequestEvent& r) const;
  void xdndBegin(Window source, std::vector<Atom> types, Atom action);
  void xdndEnd();
  void xdndOver(Window rootChild, Point rootPt);
  void xdndLeave();
  void xdndSendPosition(Point rootPt);
  void xdndSend(Atom type, long l1, long l2, long l3, long l4);
  long xdndTime() const;
  // The drop, step by step: sent when the last answer took it; its outcome as a
  // DesktopDropped event (button as there).
  void xdndDropNow();
  void xdndDropOver(int outcome);
  void xdndSaveAsked();
  // After the drop: the target has a while again to ask or say it is done.
  void rearmDropWait();
  // How long the wait for events may last before a wait of the drop runs out (-1:
  // no limit), and the running out.
  int xdndSourceWaitMs() const;
  void xdndSourceExpire();

  // x11_xdnd_target.cpp: the drag protocol as target.
  void registerXdndTarget();
  void setXdndAware(Window w);
  void xdndTargetMessage(const XClientMessageEvent& m);
  bool xdndTargetSelection(const XSelectionEvent& s);  // true when it was the list's answer
  void xdndTargetPush(EventKind kind, Point pt);
  void xdndTargetSend(Atom type, long l1, long l2, long l3, long l4);
  void xdndTargetReset(bool tellLeave);
  void xdndTargetOver(Point pt);
  bool xdndTargetTextPart(const XPropertyEvent& p);  // true when it was a part of the text
  void xdndTargetTextArrived(std::string_view bytes, XdndTargetState::Text now);
  // How long the wait for events may last before the list's wait runs out (-1: no
  // limit), and the running out.
  int xdndTargetWaitMs() const;
  void xdndTargetExpire();

  // x11_direct_save.cpp: the direct-save offer on top of it.
  void registerDirectSave();
  void directSaveBegin(const std::string& leaf);
  void directSaveEnd();
  std::string directSaveLocation();
  void directSaveAnswer(char answer);

  // x11_desktop_offer.cpp: the other forms.
  void registerDesktopOffer();
  std::vector<Atom> offerTypes(const DesktopOffer& offer) const;
  bool formOf(Atom target, DesktopForm& form) const;
  void answerForm(const XSelectionRequestEvent& r, DesktopForm form);
  void offerEnd();

  // x11_selection_out.cpp: values sent through a selection. `bytes`, or the bytes
  // of `fd` (duplicated) when it is not -1.
  void registerSelectionOut();
  void sendSelection(const XSelectionRequestEvent& r, Atom type, std::string bytes, int fd,
                     bool widen);
  size_t selectionPiece() const;
  bool readPiece(OutgoingTransfer& t, size_t max, std::string& piece);
  void endTransfer(std::list<OutgoingTransfer>::iterator it, bool gone);
  void endAllTransfers();
  int selectionOutWaitMs() const;
  void selectionOutExpire();

  Display* dpy_;
  XErrorHandler previousErrorHandler_ = nullptr;  // restored when the back end closes
  XIOErrorHandler previousIOErrorHandler_ = nullptr;
  bool lost_ = false;          // the connection to the server broke
  int sharedOffered_ = -1;     // whether the server takes shared-memory images; -1: not asked
  bool lossReported_ = false;  // nextEvent has told the core
  int screen_;
  Window root_;
  Atoms atoms_{};
  EventHandlers handlers_;
  bool wmRunning_ = false;
  bool wmTellsExtents_ = false;
  std::map<HWND, std::unique_ptr<NativeWindow>> windows_;
  std::map<Window, NativeWindow*> byX_;
  Inbox inbox_;  // inject() and wake() may come from any thread
  std::deque<Event> ready_;
  std::vector<int> watched_;       // watch()
  std::vector<int> writable_;      // watchWritable(): of watched_, also for writing
  std::string dragEndpoint_;       // named on every top-level window; empty: none
  unsigned long focusSerial_ = 0;  // focus events older than our last request are stale
  Window focusRequested_ = 0;
  HWND pendingActivate_ = 0;  // to activate once the window manager has mapped it
  long long timeOffset_ = 0;  // monotonic clock minus X server time, the smallest seen
  bool haveTimeOffset_ = false;
  Point lastPointer_;
  bool lastPointerInjected_ = false;  // then pointer() answers lastPointer_

  StartupNotice startup_;  // the end of a start from the desktop's menu (x11_startup.cpp)

  std::map<Window, std::map<Watch, long>> foreign_;  // x11_foreign.cpp

  // The desktop's settings.
  Window settingsOwner_ = 0;  // the settings manager's window, 0 when none runs
  // Settings are read at most every kSettingsGapMs; a change within that time waits
  // for it (and reads what the manager has published by then).
  static constexpr unsigned long kSettingsGapMs = 250;
  unsigned long settingsReadMs_ = 0;  // monotonicMs() of the last read
  bool settingsPending_ = false;

  // The clipboard.
  static constexpr size_t kMaxClipboardBytes = 256 * 1024;
  Window selectionWindow_ = 0;  // owns the selection; made on first use
  bool ownClipboard_ = false;
  std::string clipboard_;
  Time lastInputTime_ = 0;  // server time of the newest input event
  std::string resources_;   // the screen's resources (RESOURCE_MANAGER) as last read

  // The drag.
  HWND grabbed_ = 0;
  Window dragWindow_ = 0;
  Cursor noDropCursor_ = 0;
  Cursor arrowCursor_ = 0;
  bool noDropShown_ = false;
  long dragCx_ = 0, dragCy_ = 0, dragDx_ = 0, dragDy_ = 0;
  Point dragAt_{-1, -1};  // where the image window was last put
  XdndSourceState xdnd_;
  XdndTargetState in_;
  Atom textTypes_[3] = {};  // the text we take, richest first
  DirectSaveState save_;
  OfferState offer_;
  std::list<OutgoingTransfer> outgoing_;

  // Null when its connection could not be opened: windows may then go stale.
  std::unique_ptr<Watchdog> watchdog_;
};

}  // namespace pm::backend::x11
