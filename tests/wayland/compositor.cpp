// The private compositor of the Wayland tests (see compositor.h).
#include "compositor.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "xserver.h"  // waitFor

extern char** environ;

namespace pmtest {
namespace {

bool onPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

}  // namespace

Compositor::~Compositor() {
  // The processes go first, because they use files in the runtime directory. The error code keeps
  // a failed removal from throwing out of the destructor.
  kill();
  std::error_code ec;
  if (!runtime_.empty()) std::filesystem::remove_all(runtime_, ec);
}

// Works as far as it can: without the user, or when the first chown is refused, it returns
// silently and the owner stays as it was. A directory is handed over with everything below it.
void Compositor::giveToUser(const std::string& path) {
  const passwd* pw = getpwnam(kUser);
  if (!pw) return;
  std::error_code ec;
  if (chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0) return;
  if (std::filesystem::is_directory(path, ec))
    for (const auto& e : std::filesystem::recursive_directory_iterator(path, ec))
      [[maybe_unused]] int rc = chown(e.path().c_str(), pw->pw_uid, pw->pw_gid);
}

// What every compositor needs: its tools, the user, a runtime directory of its own.
bool Compositor::prepare(const char* compositor, std::string* why) {
  for (const char* tool : {compositor, "swaymsg", "grim", "setpriv"}) {
    if (!onPath(tool)) {
      *why = std::string(tool) + " is not installed (scripts/setup.sh installs it)";
      return false;
    }
  }
  const passwd* pw = getpwnam(kUser);
  if (!pw) {
    *why = std::string("no user ") + kUser + " (scripts/setup.sh makes it)";
    return false;
  }
  // setpriv has to switch to kUser's ids, which root can do; the other accepted case is a test
  // process that already has that uid.
  if (getuid() != 0 && getuid() != pw->pw_uid) {
    *why = std::string("the compositor runs as ") + kUser + ": the tests must run as root or it";
    return false;
  }
  uid_ = pw->pw_uid;
  gid_ = pw->pw_gid;
  // mkdtemp writes the final name over the X's, so it needs a writable string rather than a
  // literal.
  std::string tmpl = "/tmp/pm_wayland_XXXXXX";
  runtime_ = mkdtemp(tmpl.data());
  chmod(runtime_.c_str(), 0700);
  return true;
}

// Starts the compositor as the test user and waits for its socket (and for sway's
// IPC socket, when it is sway).
bool Compositor::launch(const std::vector<std::string>& command, std::string* why) {
  // The directory belongs to the test's own user until here. The compositor must create its
  // sockets in it, and a config written by start() is handed over along with it.
  giveToUser(runtime_);
  const bool sway = command.front() == "sway";
  // This is the compositor's whole environment, not an addition to the test's. A DISPLAY or
  // WAYLAND_DISPLAY of the desktop the tests run on therefore does not reach it, and wlroots is
  // told to use no real screen, input devices or GPU rendering.
  std::vector<std::string> env{"XDG_RUNTIME_DIR=" + runtime_, "WLR_BACKENDS=headless",
                               "WLR_LIBINPUT_NO_DEVICES=1",   "WLR_RENDERER=pixman",
                               "PATH=/usr/bin:/bin",          "HOME=" + runtime_};
  std::vector<std::string> args{"setpriv", "--reuid=" + std::to_string(uid_),
                                "--regid=" + std::to_string(gid_), "--clear-groups"};
  args.insert(args.end(), command.begin(), command.end());
  // These pointers lead into the strings of args and env, so neither vector may change until the
  // spawn is done.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  const std::string log = runtime_ + "/compositor.log";
  // Standard output goes to the log and standard error follows it, so that a failed start can
  // quote both in *why.
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  // setpriv replaces itself with the compositor, so pid_ is the compositor's own process and
  // kill() reaches it directly.
  const int rc = posix_spawnp(&pid_, "setpriv", &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    // After a failed spawn the pid has no defined value; zero makes kill() skip it.
    pid_ = 0;
    *why = "cannot start " + command.front();
    return false;
  }
  const bool up = waitFor(
      [&] {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(runtime_, ec)) {
          const std::string n = e.path().filename().string();
          // "wayland-1" is taken as the socket, while its companion "wayland-1.lock" is passed
          // over.
          if (n.rfind("wayland-", 0) == 0 && n.find(".lock") == std::string::npos) socket_ = n;
          if (n.rfind("sway-ipc.", 0) == 0) ipc_ = e.path().string();
        }
        // waitpid with WNOHANG answers 0 while the child is still running, so sockets left by a
        // compositor that has already exited do not count as a start.
        return !socket_.empty() && (!sway || !ipc_.empty()) && waitpid(pid_, nullptr, WNOHANG) == 0;
      },
      20000);
  // A socket file can exist before sway answers on it, so sway must also reply to a query. This
  // has to follow the first wait, since run() passes on the socket names found there.
  if (!up || (sway && !waitFor(
                          [&] {
                            return run({"swaymsg", "-t", "get_outputs"}).has_value();
                          },
                          20000))) {
    std::ifstream in(log);
    *why =
        command.front() + " did not start: " + std::string(std::istreambuf_iterator<char>(in), {});
    return false;
  }
  return true;
}

bool Compositor::start(int cx, int cy, int scale, const std::string& helper, std::string* why) {
  if (!prepare("sway", why)) return false;
  // The temporary stream closes at the end of this statement, so the config is complete on disk
  // before sway reads it.
  std::ofstream(runtime_ + "/config")
      << "output HEADLESS-1 resolution " << cx << "x" << cy << " scale " << scale << "\n"
      << "focus_follows_mouse no\n"
      // Windows float at the sizes their programs give them (no tiling), so that a
      // test can put them side by side.
      << "for_window [app_id=\".*\"] floating enable\n";
  // The seat works in scaled coordinates: an output of 2048x1536 at scale 2 gives it an area of
  // 1024x768.
  return launch({"sway", "-c", runtime_ + "/config"}, why) &&
         startSeat(helper, cx / scale, cy / scale, why);
}

// Unlike start(), this brings up no seat helper, and launch() does not wait for an IPC socket.
bool Compositor::startWeston(int cx, int cy, std::string* why) {
  return prepare("weston", why) &&
         launch({"weston", "--backend=headless-backend.so", "--socket=wayland-1",
                 "--width=" + std::to_string(cx), "--height=" + std::to_string(cy)},
                why);
}

bool Compositor::startSeat(const std::string& helper, int cx, int cy, std::string* why) {
  // The helper runs as the compositor's user: a copy of it that user can reach.
  const std::string copy = runtime_ + "/seat_devices";
  std::error_code ec;
  std::filesystem::copy_file(helper, copy, ec);
  giveToUser(copy);
  int in[2], out[2];
  // The flag closes the pipes' original descriptors in the helper; the copies made on its
  // descriptors 0 and 1 do not inherit it and stay open.
  if (ec || pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    *why = "cannot start the seat's devices";
    return false;
  }
  std::vector<std::string> args = launcher();
  args.insert(args.end(), {copy, std::to_string(cx), std::to_string(cy)});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  const int rc = posix_spawnp(&seatPid_, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The helper's ends are closed here so that, once it exits, a read of its output meets end of
  // file instead of waiting for a writer that is this process itself.
  close(in[0]);
  close(out[1]);
  seatIn_ = in[1];
  seatOut_ = out[0];
  if (rc != 0) seatPid_ = 0;
  // The empty command sends nothing and waits for the helper's first line, so no later command is
  // written before the devices are there.
  if (rc != 0 || !seat("")) {
    *why = "the seat's devices did not start (no virtual pointer or keyboard in this sway?)";
    return false;
  }
  return true;
}

// Sends a command (none: waits for the helper's first line) and reads its answer.
bool Compositor::seat(const std::string& command) {
  if (seatIn_ < 0) return false;
  if (!command.empty()) {
    const std::string line = command + "\n";
    if (write(seatIn_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
  }
  std::string answer;
  for (;;) {
    pollfd pfd{seatOut_, POLLIN, 0};
    // The limit of 20 seconds applies to each byte awaited, not to the whole answer.
    if (poll(&pfd, 1, 20000) <= 0) return false;
    char c = 0;
    // Reading byte by byte stops exactly at the newline, so nothing of a later answer is consumed.
    if (read(seatOut_, &c, 1) != 1) return false;
    if (c == '\n') break;
    answer += c;
  }
  return answer == "ok" || answer == "ready";
}

// Can be called again, as the destructor does: each pid is cleared once its process is gone.
// waitpid blocks until the killed process has ended and leaves no zombie behind.
void Compositor::kill() {
  if (seatPid_ > 0) {
    close(seatIn_);
    close(seatOut_);
    seatIn_ = seatOut_ = -1;
    ::kill(seatPid_, SIGKILL);
    waitpid(seatPid_, nullptr, 0);
    seatPid_ = 0;
  }
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = 0;
}

// The socket names are known once launch() has found them. SWAYSOCK is empty under a compositor
// that made no sway socket.
std::vector<std::string> Compositor::clientEnv() const {
  return {"XDG_RUNTIME_DIR=" + runtime_, "WAYLAND_DISPLAY=" + socket_, "SWAYSOCK=" + ipc_};
}

// The opening words of a command line; the caller appends the program and its arguments. They
// switch to the test user, drop DISPLAY and PM_DISPLAY from the inherited environment and add what
// a client needs to find this compositor.
std::vector<std::string> Compositor::launcher() const {
  std::vector<std::string> words{"setpriv",
                                 "--reuid=" + std::to_string(uid_),
                                 "--regid=" + std::to_string(gid_),
                                 "--clear-groups",
                                 "env",
                                 "-u",
                                 "DISPLAY",
                                 "-u",
                                 "PM_DISPLAY",
                                 "HOME=" + runtime_};
  for (const std::string& e : clientEnv()) words.push_back(e);
  return words;
}

// Runs a command as the test user and returns its standard output. A command that ends by a signal
// or with a nonzero status gives nullopt, even if it printed something; its standard error is
// discarded.
std::optional<std::string> Compositor::run(const std::vector<std::string>& argv) const {
  std::string cmd;
  auto quote = [](const std::string& s) {
    std::string q = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  for (const std::string& w : launcher()) cmd += quote(w) + " ";
  for (const std::string& w : argv) cmd += quote(w) + " ";
  cmd += "2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  std::array<char, 4096> buf{};
  for (size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
  const int status = pclose(p);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

bool Compositor::swaymsg(const std::string& command) const {
  auto out = run({"swaymsg", command});
  // One string may hold several sway commands, each with its own result in the reply, so a single
  // failed one makes the whole call false.
  return out && out->find("\"success\": false") == std::string::npos;
}

bool Compositor::moveTo(double x, double y) {
  // Fractions are cut off, not rounded: 10.9 is sent as 10.
  return seat("move " + std::to_string(static_cast<long>(x)) + " " +
              std::to_string(static_cast<long>(y)));
}

bool Compositor::button(int n, bool down) {
  return seat(std::string(down ? "press " : "release ") + std::to_string(n));
}

bool Compositor::key(const std::string& name) { return seat("key " + name); }

// Finds the first node in sway's tree with this exact title and a process, and returns where its
// contents lie. A pid of 0 accepts any process. window_rect is relative to rect, so a rect at x
// 100 with a window_rect at x 2 gives 102.
std::optional<Compositor::Rect> Compositor::window(const std::string& title, pid_t pid) const {
  // The tree's JSON read by python3 (installed for the build's scripts).
  const char* program =
      "import json,sys\n"
      "def walk(n):\n"
      "  if n.get('name')==sys.argv[1] and n.get('pid') and int(sys.argv[2]) in (0,n['pid']):\n"
      "    r,w=n['rect'],n['window_rect']\n"
      "    print(r['x']+w['x'],r['y']+w['y'],w['width'],w['height']); sys.exit(0)\n"
      "  for c in n.get('nodes',[])+n.get('floating_nodes',[]): walk(c)\n"
      "walk(json.load(sys.stdin))\n";
  auto tree = run({"swaymsg", "-t", "get_tree"});
  if (!tree) return std::nullopt;
  const std::string file = runtime_ + "/tree.json";
  std::ofstream(file) << *tree;
  const std::string cmd =
      "python3 -c \"$PM_PY\" \"$PM_TITLE\" " + std::to_string(pid) + " < " + file;
  // Program and title travel in the environment, where the shell does not interpret the quotes in
  // a title such as 'Drag' Container.
  setenv("PM_PY", program, 1);
  setenv("PM_TITLE", title.c_str(), 1);
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  Rect r;
  const int n = fscanf(p, "%lf %lf %lf %lf", &r.x, &r.y, &r.cx, &r.cy);
  pclose(p);
  // Without a matching window the script prints nothing, so fewer than four numbers are read.
  if (n != 4) return std::nullopt;
  return r;
}

bool Compositor::screenshot(const std::string& path) const {
  // grim runs as the test user, who can write in the runtime directory but perhaps not at path;
  // the test process then copies the picture there itself.
  const std::string inside = runtime_ + "/shot.png";
  if (!run({"grim", inside})) return false;
  std::error_code ec;
  std::filesystem::copy_file(inside, path, std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}

}  // namespace pmtest
