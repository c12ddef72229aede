// Runs the commands of a script, one at a time, each from an idle moment of the
// message loop (so everything queued before it has been dispatched). Queries write
// their answer lines at once; actions queue input and leave it to the loop, a gesture
// of several steps (a drag) one step per idle moment.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pm/automation/input.h"
#include "pm/automation/script.h"
#include "pm/os2def.h"
#include "pm/pmstdctl.h"

namespace pm::automation {

using Sink = std::function<void(const std::string& line)>;

// What the caller does after a command:
//   Next:  run the next command now (nothing was queued);
//   Yield: let the loop consume what the command queued, then run the next one;
//   Again: the command is not finished; run it again at the next idle moment.
enum class Step { Next, Yield, Again };

class Interpreter {
 public:
  explicit Interpreter(Sink out) : out_(std::move(out)) {}

  // A command that runs out of memory ends with an error line; the script goes on.
  Step run(const Command& cmd);

 private:
  using Clock = std::chrono::steady_clock;

  // Starts a gesture: queues its first batch now, the others at later idle moments.
  Step play(input::Gesture gesture);
  Step feed();
  void write(const std::string& line) const;
  Step dispatch(const Command& cmd);
  void error(const Command& cmd, const std::string& what) const;
  HWND frameOrError(const Command& cmd, const std::string& name) const;
  HWND clientOrError(const Command& cmd, HWND frame, const std::string& name) const;
  using LabelMap = std::unordered_map<std::string_view, PMINIRECORDCORE>;
  // The centre of the labelled record's icon; looked up in `byLabel` when given.
  // With `reveal` the container is scrolled first to show the record, as a user
  // scrolls to a record before pointing at it.
  enum class Reveal { No, Yes };
  bool recordPointOrError(const Command& cmd, HWND frame, const std::string& frameName,
                          const std::string& label, POINTL& pt, Reveal reveal,
                          const LabelMap* byLabel = nullptr) const;
  // True while a new click at `pt` would still pair with the script's last click
  // into a double-click.
  bool clickTooSoon(POINTL pt) const;
  // Remembers the last press of button 1 that a batch queues.
  void noteClicks(const input::Batch& batch);

  Step windows();
  Step records(const Command& cmd);
  Step cnrTitle(const Command& cmd);
  Step items(const Command& cmd);
  Step select(const Command& cmd);
  Step drag(const Command& cmd, bool cancel);
  Step dragTo(const Command& cmd, bool cancel);
  Step open(const Command& cmd);
  Step key(const Command& cmd);
  Step close(const Command& cmd);
  Step where(const Command& cmd);
  Step waitRecords(const Command& cmd);
  Step waitWindow(const Command& cmd);
  // Again until `done` holds or the wait that began at the first call has lasted ms;
  // then Next, after writing `timeout` when it ran out.
  Step waitUntil(bool done, long ms);
  Step msgBoxes(const Command& cmd);
  Step screenshot(const Command& cmd);

  Sink out_;
  std::optional<Clock::time_point> waitDeadline_;
  input::Gesture gesture_;                    // batches of the running command still to queue
  std::optional<unsigned long> lastClickMs_;  // input clock of the script's last click
  POINTL lastClickPoint_{};
};

}  // namespace pm::automation
