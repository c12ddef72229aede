// Runs the built program as a separate process, the way a user starts it: in a
// given working directory, with a command line, on the headless back end under the
// automation script "script" (relative, so it is looked up in the directory the
// program runs in) with its transcript written to "transcript".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

struct Outcome {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;  // what it wrote on standard output
  std::string err;  // and on standard error
};

// `stdoutPath` replaces the captured standard output by that file (e.g. /dev/full);
// `addressSpace`, when not 0, limits the program's address space to that many bytes
// (as `prlimit --as` does); `headless` false leaves the program no display at all.
Outcome RunProgram(const std::filesystem::path& cwd, const std::vector<std::string>& args = {},
                   const char* stdoutPath = nullptr, unsigned long addressSpace = 0,
                   bool headless = true);

std::string Slurp(const std::filesystem::path& path);

// A fresh directory below /tmp, removed again with the object.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace e2e
