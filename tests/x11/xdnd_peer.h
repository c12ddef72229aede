// Stand-ins for other programs on the desktop's drag protocol. XdndPeer is a window
// that takes drops and asks for a direct save: a top-level window of its own
// connection, served by a thread of the test. What it asks for and how it behaves
// after the drop are the test's to choose, so that it can play a file manager that
// names a bad location, hangs or dies. XdndSource drags files or text onto one of
// our windows, so that a test can offer what no real program would.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pmtest {

class XdndPeer {
 public:
  enum class After { Answer, Hang, Die };
  struct Seen {
    bool entered = false;     // an XdndEnter came
    int version = 0;          // the version it spoke
    bool offersSave = false;  // XdndDirectSave0 among its types
    bool offersUriList = false;
    std::string leaf;  // the XdndDirectSave0 property at the enter
    bool leafIsTextPlain = false;
    bool dropped = false;
    char answer = 0;  // 'S', 'E', ... the source's answer to the save; 0: none
  };

  // A window at X position (x, y) of cx by cy pixels on `display`; `aware`: whether it
  // is XdndAware (version 5). On a drop it writes `location` (bytes as given) into the
  // source's XdndDirectSave0 property and asks for the outcome, or hangs, or dies.
  XdndPeer(const std::string& display, int x, int y, int cx, int cy, bool aware,
           std::string location, After after);
  ~XdndPeer();
  XdndPeer(const XdndPeer&) = delete;
  XdndPeer& operator=(const XdndPeer&) = delete;

  bool ready() const { return ready_; }
  Seen seen() const;

 private:
  void run(std::string display, int x, int y, int cx, int cy, bool aware);

  std::string location_;
  After after_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ready_{false};
  mutable std::mutex mutex_;
  Seen seen_;
  std::thread thread_;
};

// A stand-in for another program's drag: a window of its own connection that is
// the source of a drag, driven from the test's thread with the protocol's messages
// alone (no pointer). It offers what the test says, serves it (in parts, INCR, when
// asked to) whenever it is asked for, and can show a drag icon of its own at the
// pointer, as toolkits do, typed or not.
class XdndSource {
 public:
  enum class Icon {
    Plain,     // none: the pointer is bare
    Untyped,   // an override-redirect window without _NET_WM_WINDOW_TYPE
    TwoTypes,  // ... whose types list _NET_WM_WINDOW_TYPE_DND second
  };
  struct Offer {
    std::vector<std::string> types = {"text/uri-list"};
    std::string data;          // served for each of the types
    std::size_t incrPart = 0;  // > 0: served in parts of this size
    Icon icon = Icon::Plain;
    std::function<void()> beforeDrop = [] {};
  };
  struct Outcome {
    bool answered = false;  // an XdndStatus came for the position
    bool accepted = false;  // it took the drop there
    bool asked = false;     // the target asked for the data
    bool finished = false;  // XdndFinished came after the drop
    bool finishedAccepted = false;
  };

  explicit XdndSource(const std::string& display);
  ~XdndSource();
  XdndSource(const XdndSource&) = delete;
  XdndSource& operator=(const XdndSource&) = delete;

  // Enters `target`, moves to (x, y) on the screen (X coordinates) and, when the
  // answer accepts and `drop` is set, drops there (else leaves); each wait lasts at
  // most `ms`.
  Outcome drag(Window target, int x, int y, const Offer& offer, bool drop, int ms = 5000);
  // The same, offering `uriList` as text/uri-list.
  Outcome drag(Window target, int x, int y, const std::string& uriList, bool drop, int ms = 5000) {
    Offer o;
    o.data = uriList;
    return drag(target, x, y, o, drop, ms);
  }

 private:
  Display* d_ = nullptr;
  Window win_ = 0;
};

}  // namespace pmtest
