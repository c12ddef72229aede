// The Wayland back end: one xdg_toplevel for each top-level window of the platform,
// painted with cairo into shared-memory buffers and fed with the seat's input.
//
// Invariants:
// - A Wayland client cannot place its windows nor learn where the compositor put
//   them. The core's outer rectangle of a window is kept as the window's place on a
//   screen of the platform's own: pointer positions on a surface are moved by it into
//   screen coordinates (origin at the lower left), so the core's hit tests find the
//   window the compositor shows under the pointer. Sizes the compositor asks for
//   (a tiling compositor does) reach the core as Configured at the remembered place.
// - Platform pixels are buffer pixels. At an output scale of 2 (or a fractional 1.5)
//   the desktop's resolution is 192 (144) dots per inch and every buffer is drawn at
//   that size; a viewport (or the integer buffer scale) maps it onto the surface's
//   logical size, so nothing is drawn twice or stretched.
// - Each window keeps a back image of its size: painting goes into it, and endPaint
//   copies it into a free shared-memory buffer and commits that with the painted
//   part as damage. A frame callback paces the commits: while one is outstanding the
//   newest picture waits for it.
// - When the compositor draws the decorations (xdg-decoration, server side) the
//   platform's frames draw none; otherwise (GNOME) they draw their own title bar and
//   border, and a press there moves or resizes the window through the compositor.
// - Once the connection broke (lost_), nothing is sent again (libwayland only frees
//   what is destroyed then); nextEvent reports EventKind::DisplayLost once.
//
// Start reading at WaylandBackend::open (wl_display.cpp); windows are in
// wl_windows.cpp, painting in wl_paint.cpp, the seat's pointer and keyboard in
// wl_input.cpp, the wait for events in wl_events.cpp, the clipboard and the drag in
// wl_data.cpp, the replies to other programs' reads in wl_data_out.cpp, a drag's
// offer to other programs' windows in wl_desktop_offer.cpp, other programs' drags
// over our windows in wl_desktop_drop.cpp, drags between two programs of this
// platform in wl_peer.cpp, the launch's activation token in wl_activation.cpp, the
// desktop's settings in wl_settings.cpp, the trace in wl_trace.h.
#pragma once

#include <span>

#include <cairo.h>
#include <wayland-client.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pm/backend/backend.h"
#include "pm/backend/inbox.h"

struct xdg_wm_base;
struct xdg_surface;
struct xdg_toplevel;
struct zxdg_decoration_manager_v1;
struct zxdg_toplevel_decoration_v1;
struct wp_viewporter;
struct wp_viewport;
struct wp_fractional_scale_manager_v1;
struct wp_fractional_scale_v1;
struct xdg_activation_v1;

namespace pm::backend::wayland {

// The private type of a drag of this platform: its data names the drag endpoint and
// the process of the program that drags (wl_peer.cpp).
inline constexpr const char* kPeerType = "application/x-pm-drag-endpoint";

// One shared-memory buffer of a window; busy from its commit until the compositor
// releases it.
struct ShmBuffer {
  wl_buffer* buffer = nullptr;
  void* data = nullptr;
  size_t bytes = 0;
  int cx = 0, cy = 0;
  bool busy = false;
};

struct Surface {
  HWND hwnd = 0;
  NativeStyle style;
  std::string title;
  wl_surface* surface = nullptr;
  xdg_surface* xsurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  zxdg_toplevel_decoration_v1* decoration = nullptr;
  wp_viewport* viewport = nullptr;
  wp_fractional_scale_v1* fractional = nullptr;
  Rect outer;  // where the core wants it (platform coordinates)
  bool serverDecorated = false;
  bool visible = false;
  bool configured = false;  // the first configure of this mapping came
  long cx = 1, cy = 1;      // size of the buffer (platform pixels)
  cairo_surface_t* back = nullptr;
  cairo_t* paint = nullptr;
  bool backValid = false;
  std::vector<std::unique_ptr<ShmBuffer>> buffers;
  wl_callback* frame = nullptr;  // outstanding frame callback
  bool commitOwed = false;       // a picture waits for the frame callback
  Rect damage;                   // what it changed (buffer pixels), union since the last commit
  bool damaged = false;
};

class WaylandBackend final : public Backend {
 public:
  // Null when no compositor answers on $WAYLAND_DISPLAY or it lacks xdg_wm_base.
  static std::unique_ptr<WaylandBackend> open();
  ~WaylandBackend() override;

  const char* name() const override { return "wayland"; }
  Point screenSize() const override;

  void createTopLevel(HWND, const NativeStyle&) override;
  void destroyTopLevel(HWND) override;
  void setTitle(HWND, const std::string&) override;
  void place(HWND, const Rect& outer) override;
  void show(HWND, bool visible) override;
  void minimize(HWND) override;
  void maximize(HWND, bool on) override;
  Insets frameInsets(HWND) const override;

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

  Point pointer() const override { return lastPointer_; }
  void grabPointer(HWND) override {}
  void ungrabPointer() override;
  HWND topLevelAt(Point) const override;

  void showDragView(std::span<const DragImage> images, long items, Point at) override;
  void moveDragView(Point at, bool dropAllowed) override;
  void hideDragView() override;

  DesktopDragOffer desktopDragOffer() override;
  void answerDesktopDrag(bool accept) override;
  void endDesktopDrag(bool accepted) override;
  void requestDesktopDragText() override;

  void offerToDesktop(const DesktopOffer& offer) override;
  void dropOnDesktop() override;
  bool desktopAskedEarly(DesktopForm form) const override;
  void serveDesktop(const DesktopContent& content) override;
  void finishDesktopDrop(bool saved) override;

  void setClipboard(const std::string& text) override;

  bool sharesDesktop() const override { return dataDevice_ != nullptr; }
  void setDragEndpoint(const std::string& endpoint) override { dragEndpoint_ = endpoint; }
  bool peersReportPositions() const override { return true; }

  // Listeners of the protocol objects (C callbacks) reach these.
  void onGlobal(wl_registry*, uint32_t name, const char* interface, uint32_t version);
  void onOutputScale(int32_t scale);
  void onOutputMode(int32_t cx, int32_t cy);
  void onPreferredScale(double scale);
  void onToplevelConfigure(Surface& s, int32_t cx, int32_t cy);
  void onSurfaceConfigure(Surface& s, uint32_t serial);
  void onDecorationMode(Surface& s, bool serverSide);
  void onClose(Surface& s);
  void onFrameDone(Surface& s);
  void onBufferRelease(wl_buffer* b);
  void onSeatCapabilities(uint32_t caps);
  void onPointerEnter(uint32_t serial, wl_surface* surface, double sx, double sy);
  void onPointerLeave(wl_surface* surface);
  void onPointerMotion(uint32_t time, double sx, double sy);
  void onPointerButton(uint32_t serial, uint32_t time, uint32_t button, bool down);
  void onPointerAxis(uint32_t time, uint32_t axis, double value, int discrete);
  void onKeymap(int fd, uint32_t size);
  void onKeyboardEnter(uint32_t serial, wl_surface* surface);
  void onKeyboardLeave();
  void onKey(uint32_t serial, uint32_t time, uint32_t key, bool down);
  void onModifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);
  void onRepeatInfo(int32_t rate, int32_t delay);
  void onDataEnter(uint32_t serial, wl_surface* surface, double sx, double sy, wl_data_offer*);
  void onDataLeave();
  void onDataMotion(uint32_t time, double sx, double sy);
  void onDataDrop();
  void onDataOffer(wl_data_offer*);
  void onOfferType(wl_data_offer*, const char* mime);
  void onSourceSend(wl_data_source*, const char* mime, int fd);
  void onSourceEnded(wl_data_source*, bool cancelled);
  void onSourceTarget(wl_data_source*, const char* mime);
  void onSourceFinished(wl_data_source*);

  // For tests.
  double scale() const { return scale_; }
  bool serverDecorations(HWND) const;

 private:
  explicit WaylandBackend(wl_display* display);
  bool setUp();

  Surface* find(HWND) const;
  Surface* findSurface(wl_surface*) const;

  // wl_display.cpp
  void applyScale(double scale);
  // wl_activation.cpp
  void takeActivationToken();
  void activateOnce(Surface& s);
  // wl_settings.cpp
  void readPortalSettings();
  void markLost();

  // wl_windows.cpp
  void makeRole(Surface& s);
  void dropRole(Surface& s);
  void applySizeHints(Surface& s);
  void sizeToOuter(Surface& s);
  // The buffer's top left corner in screen coordinates (origin at the upper left).
  Point surfaceOrigin(const Surface& s) const;
  // A surface position (logical) as a platform point.
  Point toScreen(const Surface& s, double sx, double sy) const;
  long logical(long px) const;

  // wl_paint.cpp
  void resizeBack(Surface& s);
  void commit(Surface& s);
  ShmBuffer* freeBuffer(Surface& s);
  void releaseBuffers(Surface& s);
  void setSurfaceScale(Surface& s);

  // wl_input.cpp
  void setCursor(uint32_t serial);
  bool moveOrResize(Surface& s, uint32_t serial);
  void pushPointer(EventKind kind, Point pt, uint32_t time);
  unsigned modifiers() const;
  void keyEvent(uint32_t key, bool down, uint32_t time);
  int repeatWaitMs() const;
  void repeatExpire();
  unsigned long eventTime(uint32_t time);

  // wl_events.cpp
  bool fetch(int timeoutMs);
  bool dispatchOnce(int waitMs, bool& woken);
  void push(const Event& e);
  void pushWindow(EventKind kind, HWND hwnd);

  // wl_data.cpp
  const char* sourceRole(wl_data_source* source) const;  // for the trace
  void endDrag();
  void startDrag();
  void acceptOwnDrag(bool accept);
  // wl_desktop_offer.cpp: a drag's offer to another program's window.
  void desktopSend(const char* mime, int fd);
  void desktopAnswer(const std::string& mime, int fd);
  void desktopDropOver(int outcome);
  void desktopWants(DesktopForm form);
  void desktopDone();
  int desktopWaitMs() const;
  void desktopExpire();
  // wl_peer.cpp: a drag between two programs of this platform.
  void peerSend(int fd);
  void peerRead(const std::string& data);
  // Another program's drag over our windows.
  void foreignEnter(Point pt);
  void foreignRead();
  void foreignListed();
  void foreignReport();
  void foreignLeave();
  void foreignReset(bool tellLeave);
  int foreignWaitMs() const;
  void foreignExpire();
  // wl_data_out.cpp: replies to other programs' reads.
  void sendOut(int fd, std::string bytes, int from, bool widen);
  void writeOut();
  int outgoingWaitMs() const;
  void outgoingExpire();

  wl_display* display_;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_output* output_ = nullptr;
  wl_data_device_manager* dataManager_ = nullptr;
  wl_data_device* dataDevice_ = nullptr;
  xdg_wm_base* wmBase_ = nullptr;
  zxdg_decoration_manager_v1* decorationManager_ = nullptr;
  wp_viewporter* viewporter_ = nullptr;
  wp_fractional_scale_manager_v1* fractionalManager_ = nullptr;
  xdg_activation_v1* activation_ = nullptr;
  std::string activationToken_;  // the launch's, until the first window is shown
  uint32_t compositorVersion_ = 0;
  uint32_t seatVersion_ = 0;

  bool lost_ = false;
  bool lossReported_ = false;
  double scale_ = 1;             // platform pixels a logical pixel
  int outputScale_ = 1;          // the integer scale of the output
  bool fractionalSeen_ = false;  // a fractional scale was offered
  Point outputSize_{1024, 768};  // the output's mode, in its own pixels

  std::map<HWND, std::unique_ptr<Surface>> windows_;
  Inbox inbox_;  // inject() and wake() may come from any thread
  std::deque<Event> ready_;
  std::vector<int> watched_;
  std::vector<int> writable_;  // watchWritable(): of watched_, also for writing

  // The pointer.
  wl_pointer* pointer_ = nullptr;
  Surface* pointerOver_ = nullptr;
  uint32_t pressSerial_ = 0;  // of the newest press, for a drag or a move
  int pressedButton_ = 0;     // the platform's number of the button held, 0: none
  Point lastPointer_;
  double axisAccumulated_ = 0;
  wl_cursor_theme* cursorTheme_ = nullptr;
  wl_surface* cursorSurface_ = nullptr;

  // The keyboard.
  wl_keyboard* keyboard_ = nullptr;
  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* xkbState_ = nullptr;
  Surface* keyboardOn_ = nullptr;
  uint32_t lastSerial_ = 0;  // of the newest input, for the clipboard
  int repeatRate_ = 25, repeatDelay_ = 600;
  uint32_t repeatKey_ = 0;  // 0: none repeats
  std::chrono::steady_clock::time_point repeatNext_;
  long long timeOffset_ = 0;
  bool haveTimeOffset_ = false;

  // The clipboard and the drag.
  // Where the pointer is while it is over another program's window: outside every
  // place the platform gives its windows.
  static constexpr Point kElsewhere{-30000, -30000};
  static constexpr size_t kMaxClipboardBytes = 256 * 1024;
  wl_data_source* clipboardSource_ = nullptr;
  std::string clipboard_;
  struct Outgoing {
    int fd = -1;
    std::string data;
    size_t done = 0;
    int from = -1;       // a file whose bytes follow data, read as the reader takes them
    off_t at = 0;        // where its next bytes are
    bool widen = false;  // its bytes are Latin-1, sent as UTF-8
    std::chrono::steady_clock::time_point deadline{};  // dropped when it reads nothing by then
  };
  std::vector<Outgoing> outgoing_;
  wl_data_source* dragSource_ = nullptr;
  wl_surface* dragIcon_ = nullptr;
  std::unique_ptr<ShmBuffer> dragIconBuffer_;
  Surface* dragOver_ = nullptr;  // our surface a drag is over (ours or another's)
  wl_data_offer* dragOffer_ = nullptr;
  uint32_t dragEnterSerial_ = 0;
  bool dragEnded_ = false;
  bool startOwed_ = false;
  wl_surface* dragOrigin_ = nullptr;
  std::vector<std::string> offeredTypes_;  // of the newest offer, bounded
  wl_data_offer* typesOf_ = nullptr;       // the offer they belong to

  // Another program's drag over one of our windows.
  struct Foreign {
    bool active = false;  // it is over one of our windows
    int listFd = -1;      // its text/uri-list, being read
    std::string list;     // what came so far (bounded)
    std::chrono::steady_clock::time_point deadline;
    std::vector<std::string> uris;
    bool listed = false;    // the list is here (or will never be)
    bool reported = false;  // a DesktopDragOver went out for this visit
    bool owed = false;      // the last one is not answered yet
    bool moved = false;     // a position came while one was owed
    bool accepted = false;  // the last answer
    bool dropped = false;
    const char* textType = nullptr;  // the text type it is asked for; null: none offered
    Point at;
    // A program of this platform: its drag names its endpoint (being read, then here).
    bool peer = false;
    std::string peerEndpoint;
    long peerPid = 0;
  } in_;
  std::string dragEndpoint_;  // ours, named in our drags
  bool peerTook_ = false;     // a program of this platform takes our drag where it is

  // A drag's offer to other programs' windows, and its drop on one.
  struct Out {
    DesktopOffer offer;                // empty: nothing is offered
    bool performed = false;            // the compositor dropped it on another program
    wl_data_source* source = nullptr;  // kept after the drag until the reader is done
    bool finished = false;             // the target said so
    bool awaiting = false;             // dropOnDesktop came, DesktopDropped is owed
    bool ended = false;                // finishDesktopDrop came
    int outcome = -1;                  // DesktopDropped's, once known
    std::chrono::steady_clock::time_point deadline;
    unsigned askedEarly = 0;  // forms asked for before the drop (bits by DesktopForm)
    unsigned wanted = 0;      // forms told as DesktopWants
    bool served = false;      // serveDesktop came
    bool ready = false;
    bool utf8 = true;
    int fd = -1;  // the rendered bytes (ours)
    struct Request {
      std::string mime;
      int fd;
    };
    std::vector<Request> waiting;  // for serveDesktop
  } out_;
};

}  // namespace pm::backend::wayland
