// The built program, run as a user runs it: headless, under an automation script,
// in a fixture directory; its transcript and what it leaves on disk compared with
// what is expected.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "tests/support/shop_db.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunProgram;
using e2e::Slurp;

// One row of the table below. The test adds the script itself, so `files` names neither "script"
// nor "transcript"; either would appear twice in the list of expected files.
struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // fixture directory
  std::string script;
  std::string transcript;
};

using pmtest::kShopDb;

// googletest finds this by argument-dependent lookup and shows the row's name in a failure in
// place of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ProgramTest : public ::testing::TestWithParam<Case> {
 protected:
  // Declared before `dir_`, which refers to the path inside it: members are initialised in this
  // order. googletest builds a new fixture object for each row, so no row sees another's files.
  e2e::ScratchDir scratch_;
  const fs::path& dir_ = scratch_.path();
};

TEST_P(ProgramTest, TranscriptAndFilesLeft) {
  const Case& c = GetParam();
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // on disk before the program starts.
  for (const auto& [name, content] : c.files)
    std::ofstream(dir_ / name, std::ios::binary) << content;
  std::ofstream(dir_ / "script") << c.script;

  EXPECT_EQ(RunProgram(dir_).status, 0);
  EXPECT_EQ(Slurp(dir_ / "transcript"), c.transcript);

  // Directory order is unspecified, so both lists are sorted before the comparison. For
  // DropAndOpen they must both be TEMP.0, TEMP.TXT, dbase_1.db, script, transcript; a leftover
  // TEMP.1 would fail the row. Only names are compared here, not contents.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = {"script", "transcript"};
  for (const auto& [name, content] : c.files) expected.push_back(name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected) << "the program's temporary files are gone, the user's files stay";
}

// The bundled demo on the bundled example database.
TEST(ExampleTest, DemoScriptOnTheExamples) {
  e2e::ScratchDir scratch;
  const fs::path& dir = scratch.path();
  // The demo runs on copies, so the transcript and temporary files never land in the examples
  // directory.
  for (const auto& e : fs::directory_iterator(VORLANTE_EXAMPLES))
    fs::copy(e.path(), dir / e.path().filename());
  // RunProgram points the program at a file called "script", so the demo needs a copy under that
  // name.
  fs::copy(dir / "demo.script", dir / "script");
  EXPECT_EQ(RunProgram(dir).status, 0);
  std::string transcript = Slurp(dir / "transcript");
  // Only key lines are looked for, so the demo can gain steps without breaking this test.
  EXPECT_NE(transcript.find("record \"dbase_2:Prices:2026\""), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("item \"lamps       24.50\""), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("msgbox"), std::string::npos) << transcript;
  // rfind from position 0 can match only at the start: it gives 0 for "TEMP.3" and npos for
  // "dbase_1.db".
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_NE(e.path().filename().string().rfind("TEMP.", 0), 0u) << e.path();
}

// The last argument turns each row's name into part of the test's name, so names must be unique
// and hold only letters and digits. In CloseOneThenTheOther the three `windows` commands give two
// lines, one line and none, which is why the transcript has three lines. In DragsThatDropNothing
// the first "end" stands alone because the drop container is still empty.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, ProgramTest,
    ::testing::Values(
        Case{"DropAndOpen",
             {{"dbase_1.db", kShopDb}, {"TEMP.0", "the user's"}, {"TEMP.TXT", "the user's"}},
             "drag \"'Drag' Container\" \"dbase_1:Orders\" \"'Drop' Container\"\n"
             "waitrecords \"'Drop' Container\" 1 2000\n"
             "records \"'Drop' Container\"\n"
             "cnrtitle \"'Drop' Container\"\n"
             "open \"'Drop' Container\" \"dbase_1:Orders\"\n"
             "items \"dbase_1:Orders\"\n"
             "records \"'Drop' Container\"\n",
             "record \"dbase_1:Orders\" cursored\n"
             "end\n"
             "cnrtitle \"Open a table by double-clicking on it!\"\n"
             "item \"Miller 3 chairs\"\n"
             "end\n"
             "record \"dbase_1:Orders\" selected inuse cursored\n"
             "end\n"},
        Case{"DragsThatDropNothing",
             {{"dbase_1.db", kShopDb}},
             "dragcancel \"'Drag' Container\" \"dbase_1:Orders\" \"'Drop' Container\"\n"
             "drag \"'Drag' Container\" \"dbase_1:Orders\" \"'Drag' Container\"\n"
             "records \"'Drop' Container\"\n"
             "records \"'Drag' Container\"\n",
             "end\n"
             "record \"dbase_1:Customers\" cursored\n"
             "record \"dbase_1:Orders\"\n"
             "end\n"},
        Case{"CloseOneThenTheOther",
             {{"dbase_1.db", kShopDb}},
             "windows\n"
             "key \"'Drag' Container\" F3\n"
             "windows\n"
             "close \"'Drop' Container\"\n"
             "windows\n",
             "window \"'Drop' Container\" 512 0 512 384\n"
             "window \"'Drag' Container\" 0 0 512 384 active\n"
             "window \"'Drop' Container\" 512 0 512 384 active\n"},
        Case{"ReportsAtStartUp",
             {{"dbase_1.db", kShopDb}, {"dbase_2.db", ""}},
             "records \"'Drag' Container\"\n",
             "alarm warning\n"
             "msgbox \"Container Drag/Drop Sample Program\" "
             "\"No end_of_database statement in database file!\\n\"\n"
             "record \"dbase_1:Customers\" cursored\n"
             "record \"dbase_1:Orders\"\n"
             "end\n"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
