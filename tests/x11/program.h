// The built program as a child process of a test: started in a fixture directory on
// a given X display with an automation script, its transcript read as it grows.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace pmtest {

// A fresh directory below the test's temporary directory, removed with the object.
class FixtureDir {
 public:
  FixtureDir();
  ~FixtureDir();
  const std::string& path() const { return path_; }
  void write(const std::string& name, const std::string& text) const;
  bool exists(const std::string& name) const;
  std::vector<std::string> names() const;

 private:
  std::string path_;
};

class Program {
 public:
  ~Program();
  // Starts `binary` in `dir` with DISPLAY, PM_SCRIPT (the file `script` in dir) and
  // PM_TRANSCRIPT (transcript.txt in dir), and `extraEnv` ("NAME=VALUE") besides; an
  // empty `display` runs it headless. The words of `launcher` come first on the
  // command line (a program that starts the binary, e.g. prlimit). The stop signals
  // have their default action in the child, whatever the test's own are.
  bool start(const std::string& binary, const std::string& dir, const std::string& display,
             const std::string& script, const std::vector<std::string>& extraEnv = {},
             const std::vector<std::string>& launcher = {});
  pid_t pid() const { return pid_; }
  // Sends the running program a signal.
  bool signal(int sig) const;
  // The transcript's lines so far.
  std::vector<std::string> lines() const;
  // Waits until the transcript has a line starting with `prefix` after the first
  // `skip` lines; returns its index.
  std::optional<size_t> waitLine(const std::string& prefix, size_t skip, int ms) const;
  // Waits for the process to end; its exit status, or nothing on timeout.
  std::optional<int> wait(int ms);
  // Stops the process where it is (SIGSTOP) and lets it go on (SIGCONT), so that a
  // test can change the world under a program caught in the middle of some work.
  void pause();
  void resume();

 private:
  pid_t pid_ = 0;
  std::string transcript_;
};

}  // namespace pmtest
