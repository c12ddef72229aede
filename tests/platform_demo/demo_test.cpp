// Runs the two-window demo program as its own process on the headless back end under
// a script, and compares its transcript with the expected one line by line. With
// PM_LEAKS=1 the platform reports anything left alive at WinTerminate on standard
// error, which must stay empty.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> readLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

struct DemoRun {
  int status = -1;
  std::vector<std::string> transcript;
  std::string errors;
};

enum class Transcript { File, StandardOutput };

// Runs the demo under the script at `scriptPath`, its transcript in PM_TRANSCRIPT or
// on standard output.
DemoRun runDemo(const std::string& scriptPath, Transcript where = Transcript::File) {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("platform_demo_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::path out = dir / "transcript.txt";
  std::filesystem::path err = dir / "stderr.txt";
  std::string command =
      "env -u DISPLAY -u PM_TRANSCRIPT PM_DISPLAY=headless PM_LEAKS=1 PM_SCRIPT='" + scriptPath +
      "' ";
  if (where == Transcript::File) command += "PM_TRANSCRIPT='" + out.string() + "' ";
  command += "timeout 60 '" DEMO_EXE "' >'" +
             (where == Transcript::File ? std::string("/dev/null") : out.string()) + "' 2>'" +
             err.string() + "'";
  DemoRun run;
  run.status = std::system(command.c_str());
  run.transcript = readLines(out);
  run.errors = readAll(err);
  std::filesystem::remove_all(dir);
  return run;
}

void expectTranscript(const std::vector<std::string>& actual,
                      const std::vector<std::string>& expected) {
  size_t n = std::min(actual.size(), expected.size());
  size_t first = n;
  for (size_t i = 0; i < n; ++i) {
    if (actual[i] != expected[i]) {
      first = i;
      break;
    }
  }
  if (first < n || actual.size() != expected.size()) {
    ADD_FAILURE() << "transcript differs from line " << first + 1
                  << ":\n  expected: " << (first < expected.size() ? expected[first] : "(end)")
                  << "\n  actual:   " << (first < actual.size() ? actual[first] : "(end)")
                  << "\nwhole transcript:\n"
                  << join(actual);
  }
}

TEST(PlatformDemo, TwoWindowDragUnderTheScriptGivesTheExpectedTranscript) {
  DemoRun run = runDemo(std::string(DEMO_DIR) + "/drag.script");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  expectTranscript(run.transcript, readLines(std::string(DEMO_DIR) + "/drag.expected"));
}

// A script that cannot be read still answers the start-up box and ends the session at
// once, instead of leaving the program waiting for input that never comes.
TEST(PlatformDemo, UnreadableScriptEndsTheSessionWithTheTranscriptOnStandardOutput) {
  const std::string missing = std::string(DEMO_DIR) + "/no such script";
  DemoRun run = runDemo(missing, Transcript::StandardOutput);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  expectTranscript(run.transcript, {"error: cannot read script \"" + missing + "\"",
                                    "beep 1000 100", "msgbox \"Demo\" \"Two windows\\nready\""});
}

}  // namespace
