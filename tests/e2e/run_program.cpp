// Runs the built program in a child process and collects its exit status and
// output; see run_program.h.
#include "run_program.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened gives an empty string, not an error.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

Outcome RunProgram(const fs::path& cwd, const std::vector<std::string>& args,
                   const char* stdoutPath, unsigned long addressSpace, bool headless) {
  // Kept apart from `cwd` so that the captured output does not show up among the files a test
  // lists there.
  ScratchDir capture;
  const fs::path outFile = stdoutPath ? fs::path(stdoutPath) : capture.path() / "out";
  const fs::path errFile = capture.path() / "err";

  std::vector<char*> argv;
  std::string name = "vorlante";
  argv.push_back(name.data());
  // execv wants writable char pointers, so the arguments are copied; `copies` must not change once
  // `argv` points into its strings.
  std::vector<std::string> copies(args);
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    // Opened before chdir, so a relative `stdoutPath` is resolved in the caller's directory.
    int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit skips the exit handlers and stdio buffers inherited from the test process; a failed
    // set-up shows up as status 127.
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    if (headless) {
      setenv("PM_DISPLAY", "headless", 1);
    } else {
      unsetenv("PM_DISPLAY");
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
    }
    setenv("PM_SCRIPT", "script", 1);
    setenv("PM_TRANSCRIPT", "transcript", 1);
    unsetenv("PM_TRACE");
    // Set last, so that only the exec and the program run under the limit, which execv preserves.
    if (addressSpace) {
      struct rlimit limit = {addressSpace, addressSpace};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    execv(VORLANTE_PROGRAM, argv.data());
    _exit(127);
  }
  Outcome outcome;
  int status = 0;
  waitpid(pid, &status, 0);
  // A program killed by a signal gives -1, which no normal exit status can equal.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (!stdoutPath) outcome.out = Slurp(outFile);
  outcome.err = Slurp(errFile);
  return outcome;
}

ScratchDir::ScratchDir() {
  char tmpl[] = "/tmp/vorlante-e2e-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  // With an error code remove_all reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace e2e
