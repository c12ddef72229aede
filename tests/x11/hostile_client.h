// A hostile program on the desktop: a client of its own connection that plays every
// part another program can play towards ours over X, at random, well-formed or not.
// Drag-and-drop messages with random fields and windows, drag type lists of random
// types, formats and sizes, selection answers late, out of order, incremental and
// never finished, or of a window that is gone, forged selection requests, settings
// published well and badly and their owner replaced, windows of its own that claim
// to take drops (or proxy to other windows) and are destroyed at random moments, and
// now and then a real drag of ours (XTest) over one of them, answered at random,
// with direct saves offered into a folder of the test.
//
// Everything comes from one seeded generator, so a seed replays the same sequence of
// actions (what the program answers, and when, still varies with its timing).
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "settings_owner.h"
#include "xserver.h"

namespace pmtest {

class HostileClient {
 public:
  struct Config {
    std::string display;
    std::vector<Window> targets;  // the program's top-level windows
    std::string sandbox;          // a folder file names offered to the program lie in
    // Where a real drag may start (a record's centre, X coordinates), 0 0 for none.
    int dragX = 0, dragY = 0;
  };
  struct Tally {
    long actions = 0, drags = 0, answered = 0, settings = 0, windows = 0;
  };

  HostileClient(Config config, unsigned long long seed, XServer& input);
  ~HostileClient();
  HostileClient(const HostileClient&) = delete;
  HostileClient& operator=(const HostileClient&) = delete;

  bool ready() const { return dpy_ != nullptr; }
  // One random action, and whatever the program sent meanwhile answered.
  void step();
  // Ends a drag of ours under way, lets go of every window and selection.
  void calm();
  const Tally& tally() const { return tally_; }

 private:
  unsigned long pick(unsigned long n) { return n ? rng_() % n : 0; }
  bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }
  long anyLong();
  Window anyWindow();
  Atom anyAtom();
  Atom anyType();
  std::string anyText(size_t most);
  std::string anyUri();
  std::vector<unsigned char> anyBytes(size_t most);
  void setProperty(Window w, Atom name, Atom type, int format, const std::vector<unsigned char>& b);

  void xdndMessage();
  void typeList();
  void forgedRequest();
  void askProgram();
  void settings();
  void windows();
  void propertyOnProgram();
  void dragStep();
  void serve();
  void answerRequest(const XSelectionRequestEvent& rq);
  void answerClient(const XClientMessageEvent& cm);
  void sendLater();

  Config config_;
  XServer& input_;
  std::mt19937_64 rng_;
  Display* dpy_ = nullptr;
  Window root_ = 0;
  std::map<std::string, Atom> atoms_;
  Atom atom(const char* name);
  std::vector<Window> mine_;  // windows of ours, alive
  std::vector<Window> gone_;  // windows of ours destroyed
  Window source_ = 0;         // ours that owns XdndSelection
  std::unique_ptr<SettingsOwner> settings_;
  std::vector<XEvent> later_;  // answers held back, sent out of order
  struct Drag {
    int stage = -1;  // -1: none; 0 pressed; 1..n moving; then released
    Window over = 0;
    int toX = 0, toY = 0;
  } drag_;
  Tally tally_;
};

}  // namespace pmtest
