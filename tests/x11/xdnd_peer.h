// Stand-ins for other programs on the desktop's drag protocol. XdndPeer is a window
// that takes drops and asks for a direct save: a top-level window of its own
// connection, served by a thread of the test. What it asks for and how it behaves
// after the drop are the test's to choose, so that it can play a file manager that
// names a bad location, hangs or dies. XdndSource drags a list of files onto one of
// our windows, so that a test can offer what no real file manager would.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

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
// the source of a drag offering text/uri-list, driven from the test's thread with
// the protocol's messages alone (no pointer).
class XdndSource {
 public:
  struct Outcome {
    bool answered = false;  // an XdndStatus came for the position
    bool accepted = false;  // it took the drop there
    bool asked = false;     // the target asked for the list
    bool finished = false;  // XdndFinished came after the drop
    bool finishedAccepted = false;
  };

  explicit XdndSource(const std::string& display);
  ~XdndSource();
  XdndSource(const XdndSource&) = delete;
  XdndSource& operator=(const XdndSource&) = delete;

  // Enters `target`, moves to (x, y) on the screen (X coordinates) and, when the
  // answer accepts and `drop` is set, drops there (else leaves), serving `uriList`
  // whenever it is asked for; each wait lasts at most `ms`.
  Outcome drag(Window target, int x, int y, const std::string& uriList, bool drop, int ms = 5000);

 private:
  Display* d_ = nullptr;
  Window win_ = 0;
};

}  // namespace pmtest
