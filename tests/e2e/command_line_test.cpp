// The program's command line: --help and --version answer and exit, DIR runs the
// program in DIR as if it had been started there, and everything else is refused
// with the usage on standard error and exit status 2 before the program starts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunProgram;
using e2e::Slurp;

const char kUsageStart[] = "Usage: vorlante [DIR]\n";

struct Case {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out;  // expected standard output; ending in kUsage: then the usage text
  std::string err;  // expected standard error; ending in kUsage: then the usage text
};

const char kUsage[] = "<usage>";

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public ::testing::TestWithParam<Case> {};

// Each row runs in a directory that holds a database and a script: had the program
// started, it would have written a transcript there.
TEST_P(CommandLineTest, AnswersWithoutStarting) {
  const Case& c = GetParam();
  e2e::ScratchDir dir;
  std::ofstream(dir.path() / "dbase_1.db") << "TABLEKEY=>T\nrow\nTABLEKEY=>end_of_database\n";
  std::ofstream(dir.path() / "script") << "records \"'Drag' Container\"\n";
  std::ofstream(dir.path() / "a_file") << "not a directory\n";

  e2e::Outcome run = RunProgram(dir.path(), c.args);
  EXPECT_EQ(run.status, c.status);
  auto check = [](const std::string& got, const std::string& expected, const char* what) {
    const std::string marker(kUsage);
    if (expected.size() >= marker.size() &&
        expected.compare(expected.size() - marker.size(), marker.size(), marker) == 0) {
      const std::string head = expected.substr(0, expected.size() - marker.size());
      EXPECT_EQ(got.substr(0, head.size()), head) << what << ": " << got;
      EXPECT_EQ(got.compare(head.size(), std::strlen(kUsageStart), kUsageStart), 0)
          << what << ": " << got;
    } else {
      EXPECT_EQ(got, expected) << what;
    }
  };
  check(run.out, c.out, "standard output");
  check(run.err, c.err, "standard error");
  EXPECT_FALSE(fs::exists(dir.path() / "transcript")) << "the program must not have started";
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(
        Case{"Help", {"--help"}, 0, kUsage, ""}, Case{"ShortHelp", {"-h"}, 0, kUsage, ""},
        Case{"Version", {"--version"}, 0, std::string("vorlante ") + VORLANTE_VERSION + "\n", ""},
        Case{"UnknownOption",
             {"--hepl"},
             2,
             "",
             std::string("vorlante: unknown option '--hepl'\n") + kUsage},
        Case{"UnknownShortOption",
             {"-x"},
             2,
             "",
             std::string("vorlante: unknown option '-x'\n") + kUsage},
        Case{"EmptyArgument", {""}, 2, "", kUsage},
        Case{"TwoDirectories", {".", "."}, 2, "", kUsage},
        Case{"HelpWithMore", {"--help", "."}, 2, "", kUsage},
        Case{"MissingDirectory",
             {"missing"},
             2,
             "",
             "vorlante: cannot enter missing: No such file or directory\n"},
        Case{"NotADirectory",
             {"a_file"},
             2,
             "",
             "vorlante: cannot enter a_file: Not a directory\n"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Without a display the program cannot start: it beeps, says so in a line of its
// own and ends with a failure, after deleting what it would have left.
TEST(CommandLineNoDisplayTest, CannotStartAndSaysSo) {
  e2e::ScratchDir dir;
  std::ofstream(dir.path() / "dbase_1.db") << "TABLEKEY=>T\nrow\nTABLEKEY=>end_of_database\n";
  std::ofstream(dir.path() / "script") << "windows\n";
  e2e::Outcome run = RunProgram(dir.path(), {}, nullptr, 0, /*headless=*/false);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "WinInitialize failed!\n");
  EXPECT_EQ(Slurp(dir.path() / "transcript"), "beep 1000 100\n");
}

TEST(CommandLineOutputTest, UnwritableOutputIsAFailure) {
  e2e::ScratchDir dir;
  for (const char* option : {"--help", "--version"})
    EXPECT_EQ(RunProgram(dir.path(), {option}, "/dev/full").status, 1) << option;
}

// `vorlante DIR` started elsewhere: the tables listed, the script and transcript
// found and the temporary files deleted are those of DIR; the directory it was
// started in is left as it was.
TEST(CommandLineDirTest, RunsInTheDirectoryAsIfStartedThere) {
  e2e::ScratchDir start;
  const fs::path dir = start.path() / "tables";
  fs::create_directory(dir);
  std::ofstream(start.path() / "dbase_1.db")
      << "TABLEKEY=>Elsewhere\nrow\nTABLEKEY=>end_of_database\n";
  std::ofstream(start.path() / "TEMP.1") << "not ours to delete";
  std::ofstream(dir / "dbase_1.db") << "TABLEKEY=>Here\nrow\nTABLEKEY=>end_of_database\n";
  std::ofstream(dir / "TEMP.2") << "the user's own file";
  std::ofstream(dir / "script")
      << "drag \"'Drag' Container\" \"dbase_1:Here\" \"'Drop' Container\"\n"
         "waitrecords \"'Drop' Container\" 1 5000\n"
         "records \"'Drag' Container\"\n";

  e2e::Outcome run = RunProgram(start.path(), {"tables"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Slurp(dir / "transcript"), "record \"dbase_1:Here\" cursored\nend\n");
  EXPECT_FALSE(fs::exists(dir / "TEMP.0")) << "the drop's file in DIR is deleted";
  EXPECT_TRUE(fs::exists(dir / "TEMP.2"));
  EXPECT_TRUE(fs::exists(start.path() / "TEMP.1"));
  EXPECT_FALSE(fs::exists(start.path() / "transcript"));
}

}  // namespace
