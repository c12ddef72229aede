// A private Wayland compositor for one test: headless sway (pixman renderer, no
// input devices) run as the unprivileged user the tests use (sway refuses root),
// with a runtime directory of its own. The seat's pointer and keyboard are virtual
// devices of a helper client (seat/seat_devices.cpp); windows are found and moved
// through swaymsg, screenshots taken with grim.
//
// The compositor and the helper are child processes of the test; they end when the
// object goes away. Tests skip when sway, swaymsg, grim or the test user is missing.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace pmtest {

class Compositor {
 public:
  // The user the tests run the compositor and the program as (scripts/setup.sh makes it).
  static constexpr const char* kUser = "pmtest";

  Compositor() = default;
  ~Compositor();
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  // Starts sway with one output of cx by cy pixels at `scale`, and the seat's devices
  // (`helper`, the seat_devices program); false (with a reason) when it cannot.
  bool start(int cx, int cy, int scale, const std::string& helper, std::string* why);
  // Starts weston instead, headless, a compositor that leaves the decorations to its
  // clients; no seat devices (weston has no virtual ones).
  bool startWeston(int cx, int cy, std::string* why);
  // Kills the compositor (SIGKILL), as a crash would end it.
  void kill();

  // What a client of this compositor needs in its environment.
  std::vector<std::string> clientEnv() const;
  // The words that run a program as the test user with clientEnv, without DISPLAY and
  // PM_DISPLAY, so that the platform chooses Wayland by WAYLAND_DISPLAY (the same
  // process: setpriv and env exec the program).
  std::vector<std::string> launcher() const;
  // Makes `path` (and what it holds) the test user's.
  static void giveToUser(const std::string& path);

  // Runs a command as the test user with clientEnv; its standard output, or nothing
  // when it failed.
  std::optional<std::string> run(const std::vector<std::string>& argv) const;
  bool swaymsg(const std::string& command) const;

  // The seat's pointer, in the compositor's (logical) coordinates from the upper left;
  // each returns once the compositor has handled it.
  bool moveTo(double x, double y);
  bool button(int n, bool down);      // 1 left, 2 middle, 3 right
  bool key(const std::string& name);  // xkb key names: "F3", "Control_L+c"

  // The content of the window titled `title` (without the compositor's
  // decorations), in logical coordinates; nothing when no window has that title.
  // `pid`: only a window of that process.
  struct Rect {
    double x = 0, y = 0, cx = 0, cy = 0;
  };
  std::optional<Rect> window(const std::string& title, pid_t pid = 0) const;
  // A screenshot of the whole output (in its own pixels).
  bool screenshot(const std::string& path) const;

  const std::string& runtimeDir() const { return runtime_; }

 private:
  bool prepare(const char* compositor, std::string* why);
  bool launch(const std::vector<std::string>& command, std::string* why);
  bool startSeat(const std::string& helper, int cx, int cy, std::string* why);
  bool seat(const std::string& command);

  pid_t pid_ = 0;
  pid_t seatPid_ = 0;
  int seatIn_ = -1;   // the helper's standard input
  int seatOut_ = -1;  // its answers
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::string runtime_;
  std::string socket_;  // WAYLAND_DISPLAY
  std::string ipc_;     // SWAYSOCK
};

}  // namespace pmtest
