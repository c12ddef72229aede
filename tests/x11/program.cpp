// Child process and fixture directory helpers for the tests of the real program.
#include "program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "xserver.h"

// Gives each test a scratch directory and one child process to run in it. start() writes the
// script, builds environment, file actions and signal attributes, and spawns; the child's answers
// come back through the transcript file, which lines() rereads and waitLine() polls. The process
// id is the shared state: above zero it names a child not yet reaped, and zero makes the
// signalling calls and wait() do nothing.
extern char** environ;

namespace pmtest {

FixtureDir::FixtureDir() {
  std::string tmpl = std::filesystem::temp_directory_path().string() + "/pm_x11_XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  // mkdtemp replaces the X's in place, so it needs a writable, terminated buffer.
  buf.push_back('\0');
  path_ = mkdtemp(buf.data());
}

FixtureDir::~FixtureDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

void FixtureDir::write(const std::string& name, const std::string& text) const {
  std::ofstream(path_ + "/" + name) << text;
}

bool FixtureDir::exists(const std::string& name) const {
  return std::filesystem::exists(path_ + "/" + name);
}

std::vector<std::string> FixtureDir::names() const {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(path_))
    out.push_back(e.path().filename().string());
  return out;
}

Program::~Program() {
  if (pid_ > 0) {
    // SIGKILL also ends a child left stopped by pause(), so the waitpid below cannot hang on it.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool Program::start(const std::string& binary, const std::string& dir, const std::string& display,
                    const std::string& script, const std::vector<std::string>& extraEnv,
                    const std::vector<std::string>& launcher) {
  transcript_ = dir + "/transcript.txt";
  std::ofstream(dir + "/script.txt") << script;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "DISPLAY=", 8) == 0 || std::strncmp(*e, "PM_", 3) == 0 ||
        std::strncmp(*e, "XDG_CACHE_HOME=", 15) == 0)
      continue;
    env.emplace_back(*e);
  }
  if (display.empty())
    env.push_back("PM_DISPLAY=headless");
  else  // named, so that a Wayland session around the tests does not take the program
    env.insert(env.end(), {"DISPLAY=" + display, "PM_DISPLAY=x11"});
  env.push_back("PM_SCRIPT=" + dir + "/script.txt");
  env.push_back("PM_TRANSCRIPT=" + transcript_);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  // The files it offers to other programs go into the test's folder.
  bool cacheGiven = false;
  for (const std::string& e : extraEnv)
    cacheGiven = cacheGiven || e.rfind("XDG_CACHE_HOME=", 0) == 0;
  if (!cacheGiven) env.push_back("XDG_CACHE_HOME=" + dir + "/cache");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  std::string log = dir + "/stderr.txt";
  posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (const auto& word : launcher) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(const_cast<char*>(binary.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGXFSZ}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  int rc = posix_spawnp(&pid_, argv[0], &fa, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) pid_ = 0;
  return rc == 0;
}

bool Program::signal(int sig) const { return pid_ > 0 && ::kill(pid_, sig) == 0; }

std::vector<std::string> Program::lines() const {
  std::vector<std::string> out;
  std::ifstream in(transcript_);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// The index counts from the start of the transcript: after a match at 4, pass 5 to find the next.
std::optional<size_t> Program::waitLine(const std::string& prefix, size_t skip, int ms) const {
  std::optional<size_t> found;
  waitFor(
      [&] {
        auto ls = lines();
        for (size_t i = skip; i < ls.size(); ++i)
          if (ls[i].rfind(prefix, 0) == 0) {
            found = i;
            return true;
          }
        return false;
      },
      ms);
  return found;
}

std::optional<int> Program::wait(int ms) {
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  bool ended = waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, ms);
  // On timeout the id is kept, so wait() can be called again.
  if (!ended) return std::nullopt;
  pid_ = 0;
  // Exit code 3 gives 3; death by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Program::pause() {
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void Program::resume() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

}  // namespace pmtest
