// Fuzz target: the automation script reader (parseScript, splitWords).
//
// Input: any bytes, read as a whole script. Checked besides memory safety: commands
// come in line order with line numbers inside the script; a command is either valid
// (an operation, no error) or refused (no operation, a reason); a key command names
// a known key, and a wait command (waitrecords, waitwindow) whole numbers whose wait
// the interpreter can add to the clock. The input is also quoted the way the transcript
// quotes a label and read back as one word, which must give the input unchanged
// (labels copied from a transcript into a script must name the same record), and so
// must the words of each of its lines, quoted again.
#include "pm/automation/script.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pm/core/events.h"

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz_script: invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pm::automation;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  int lines = 1;
  for (char c : text) lines += c == '\n';

  int previous = 0;
  for (const Command& cmd : parseScript(text)) {
    require(cmd.line > previous && cmd.line <= lines, "commands come in line order");
    previous = cmd.line;
    require((cmd.op == Op::Invalid) != cmd.error.empty(), "valid or refused with a reason");
    if (cmd.op == Op::Key) require(cmd.args.size() == 2 && keyByName(cmd.args[1]), "known key");
    if (cmd.op == Op::WaitRecords || cmd.op == Op::WaitWindow) {
      require(!cmd.args.empty() && parseCount(cmd.args.back()) &&
                  (cmd.op == Op::WaitWindow || parseCount(cmd.args[1])),
              "whole numbers");
      // The interpreter's deadline; the sanitizer stops an overflow here.
      const auto deadline = std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(*parseCount(cmd.args.back()));
      require(deadline >= std::chrono::steady_clock::time_point{}, "a deadline after the epoch");
    }
  }

  // Every line's words, each quoted and read back, are the same words.
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const Words w = splitWords(text.substr(start, end - start));
    if (w.error.empty()) {
      std::string again;
      for (const std::string& word : w.words) again += pm::events::quote(word) + "\t";
      const Words back = splitWords(again);
      require(back.error.empty() && back.words == w.words, "quoted words read back unchanged");
    }
    start = end + 1;
  }

  const Words quoted = splitWords("label " + pm::events::quote(text) + " # copied");
  require(quoted.error.empty(), "a quoted text reads back");
  require(quoted.words.size() == 2 && quoted.words[0] == "label" && quoted.words[1] == text,
          "a quoted text reads back unchanged");
  return 0;
}
