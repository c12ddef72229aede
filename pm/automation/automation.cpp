// The running script: its commands, the interpreter, and the idle handler that feeds
// one command to the interpreter at each idle moment of the loop.
//
// Invariants: at most one script runs; its commands run strictly in order and never
// inside one another (an idle moment reached from within a command is ignored); after
// the last command WM_QUIT is posted exactly once.
#include "pm/automation/automation.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "pm/backend/backend.h"
#include "pm/base/state.h"
#include "pm/core/events.h"
#include "pm/core/loop.h"
#include "pm/pmwin.h"

namespace pm::automation {
namespace {

class Runner {
 public:
  Runner(std::vector<Command> commands, Sink sink)
      : commands_(std::move(commands)), interpreter_(std::move(sink)) {}

  bool finished() const { return finished_; }

  void onIdle() {
    if (busy_ || finished_) return;
    busy_ = true;
    for (;;) {
      if (next_ == commands_.size()) {
        finished_ = true;
        // Boxes that the program shows after the script cannot be answered by it.
        events::setMsgBoxAuto(true);
        core::postQuit();
        break;
      }
      Step step = interpreter_.run(commands_[next_]);
      if (step == Step::Again) break;
      ++next_;
      if (step == Step::Yield) break;
    }
    busy_ = false;
  }

 private:
  std::vector<Command> commands_;
  Interpreter interpreter_;
  size_t next_ = 0;
  bool busy_ = false;
  bool finished_ = false;
};

// The process's: the environment's script and transcript start before the first
// session (the first event starts them) and the transcript outlives it.
struct State : base::SlotState {
  static constexpr base::ProcessSlot kSlot = base::ProcessSlot::Automation;
  bool environmentRead = false;
  std::unique_ptr<Runner> runner;
  bool idleInstalled = false;
  Sink environmentSink;  // the transcript of PM_TRANSCRIPT, when the environment set one
  bool msgBoxAutoBefore = false;
};

State& automation() { return base::processState<State>(); }

Sink fileSink(std::FILE* file) {
  return [file](const std::string& line) {
    std::fputs(line.c_str(), file);
    std::fputc('\n', file);
    std::fflush(file);
  };
}

void installIdleHandler() {
  State& s = automation();
  if (!s.runner || s.idleInstalled || !backend::isOpen()) return;
  s.idleInstalled = true;
  core::setIdleHandler([] {
    if (Runner* r = automation().runner.get()) r->onIdle();
  });
}

void readEnvironment() {
  const char* script = std::getenv("PM_SCRIPT");
  const char* transcript = std::getenv("PM_TRANSCRIPT");
  if ((!script || !*script) && (!transcript || !*transcript)) return;

  std::FILE* out = stdout;
  if (transcript && *transcript) {
    out = std::fopen(transcript, "w");
    if (!out) {
      std::fprintf(stderr, "PM_TRANSCRIPT: cannot open %s: %s\n", transcript, std::strerror(errno));
      out = stdout;
    }
  }
  State& s = automation();
  s.environmentSink = fileSink(out);
  events::setListener(s.environmentSink);
  if (!script || !*script) return;

  events::setMsgBoxAuto(true);
  std::vector<Command> commands;
  std::ifstream in(script, std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    commands = parseScript(text.str());
  } else {
    // An unreadable script still ends the session, so that nothing waits for input
    // that will never come.
    s.environmentSink("error: cannot read script " + events::quote(script));
  }
  s.runner = std::make_unique<Runner>(std::move(commands), s.environmentSink);
}

}  // namespace

void start() {
  if (!automation().environmentRead) {
    automation().environmentRead = true;
    readEnvironment();
  }
  installIdleHandler();
}

void beginScript(std::string_view text, Sink sink) {
  State& s = automation();
  s.msgBoxAutoBefore = events::msgBoxAuto();
  events::setMsgBoxAuto(true);
  events::setListener(sink);
  s.runner = std::make_unique<Runner>(parseScript(text), std::move(sink));
  s.idleInstalled = false;
  installIdleHandler();
}

bool scriptFinished() {
  const State& s = automation();
  return !s.runner || s.runner->finished();
}

void endScript() {
  State& s = automation();
  if (s.idleInstalled) core::setIdleHandler(nullptr);
  s.idleInstalled = false;
  s.runner.reset();
  events::setListener(s.environmentSink);
  events::setMsgBoxAuto(s.msgBoxAutoBefore);
}

void runScriptText(HAB hab, std::string_view text, Sink sink) {
  beginScript(text, std::move(sink));
  QMSG qmsg{};
  while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
  endScript();
}

}  // namespace pm::automation
