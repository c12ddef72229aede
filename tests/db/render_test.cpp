// Writing one table of a database file into a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/cp/scratch_dir.h"
#include "tests/db/recorded_msg.h"
#include "vorlante.h"

namespace {

using Lines = std::vector<std::string>;

template <size_t N>
std::string bytes(const char (&s)[N]) {
  return std::string(s, N - 1);
}

const std::string kNoEnd = "No end_of_database statement in database file!\n";
const std::string kExample =
    "TABLEKEY=>Customers\nMiller London\nJones Paris\nTABLEKEY=>Orders\nMiller 3 chairs\n"
    "TABLEKEY=>end_of_database\n";
constexpr const char* kNotCreated = "<not created>";

struct Rendering {
  BOOL result = FALSE;
  std::string output;  // kNotCreated when there is no file
  Lines messages;
};

Rendering render(std::string table, std::string file = "TEMP.0") {
  recordedMessages().clear();
  Rendering r;
  r.result = dbRenderToFile(table.data(), file.data());
  r.output = std::filesystem::is_regular_file(file) ? ScratchDir::read(file) : kNotCreated;
  r.messages = recordedMessages();
  return r;
}

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override { PmFaultClear(); }
  void TearDown() override { PmFaultClear(); }
  ScratchDir dir_;
};

TEST_F(RenderTest, WritesTheTableNamedExactly) {
  const std::string longLine = std::string(600, 'L') + "\n";
  dir_.write("dbase_1.db", kExample);
  dir_.write("dbase_2.db",
             "TABLEKEY=>Orders\nbig order\nTABLEKEY=>Order\nsmall order\nTABLEKEY=>Empty\n"
             "TABLEKEY=>A:B\nab\nTABLEKEY=>\nnameless\nTABLEKEY=>Long\n" +
                 longLine + std::string(300, 'x') +
                 "TABLEKEY=>in a piece\nTABLEKEY=>Dup\n1\n"
                 "TABLEKEY=>Dup\n2\nTABLEKEY=>end_of_database\n");
  dir_.write("dbase_3.db", bytes("xxTABLEKEY=>Orders\r\nCRLF\r\nlone\rCR\r\nNUL\0byte\n\0\n"
                                 "TABLEKEY=>ab\0cd\nafter NUL\nTABLEKEY=>end_of_database"));
  const struct {
    const char* table;
    std::string output;
  } cases[] = {
      {"dbase_1:Customers", "Miller London\nJones Paris\n"},
      {"dbase_1:Orders", "Miller 3 chairs\n"},
      {"dbase_2:Order", "small order\n"},
      {"dbase_2:Orders", "big order\n"},
      {"dbase_2:Empty", ""},
      {"dbase_2:A:B", "ab\n"},
      {"dbase_2:", "nameless\n"},
      {"dbase_2:Long", longLine + std::string(259, 'x')},
      {"dbase_2:Dup", "1\n"},
      {"dbase_3:=>Orders", bytes("CRLF\nlone\rCR\nNUL\0byte\n\0\n")},
      {"dbase_3:ab", "after NUL\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    Rendering r = render(c.table);
    EXPECT_EQ(r.result, TRUE);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.messages, Lines{});
  }
}

TEST_F(RenderTest, EveryListedTableRenders) {
  dir_.write("dbase_1.db", kExample);
  dir_.write("dbase_2.db", bytes("junk\nyyTABLEKEY=>x:y\r\n1\nTABLEKEY=>\r\nTABLEKEY=>a\rb\n2\n"
                                 "TABLEKEY=>n\0ul\n3\nTABLEKEY=>end_of_database\n"));
  dir_.write("dbase_3.db", "TABLEKEY=>" + std::string(400, 'z') + "\nTABLEKEY=>end_of_database\n");
  std::vector<std::string> tables;
  HENUMTABLES henum = dbBeginEnumTables();
  ASSERT_NE(henum, nullptr);
  char buf[260];
  while (dbGetNextTable(henum, buf, sizeof buf)) tables.emplace_back(buf);
  dbEndEnumTables(henum);
  ASSERT_EQ(tables.size(), 7u);
  for (const auto& table : tables) {
    SCOPED_TRACE(table);
    EXPECT_EQ(render(table).result, TRUE);
  }
}

TEST_F(RenderTest, NamesThatAreOnlyPartOfAKeyLineAreNotFound) {
  dir_.write("dbase_1.db", kExample);
  for (const char* table : {"Order", "Customer", "KEY", "TABLE", "TABLEKEY=>Orders", "", "end"}) {
    SCOPED_TRACE(table);
    Rendering r = render(std::string("dbase_1:") + table);
    EXPECT_EQ(r.result, FALSE);
    EXPECT_EQ(r.output, kNotCreated);
    EXPECT_EQ(r.messages, Lines{"Table " + std::string(table) + " not found in dbase_1.db!"});
  }
}

TEST_F(RenderTest, ReplacesAnExistingOutputFile) {
  dir_.write("dbase_1.db", kExample);
  dir_.write("TEMP.0", "old contents that are longer\n");
  EXPECT_EQ(render("dbase_1:Orders").output, "Miller 3 chairs\n");
}

TEST_F(RenderTest, Failures) {
  const std::string searchError = "fgets got a bad return code in dbRenderToFile!\n";
  const std::string copyError = "fgets got a bad return code indbRenderToFile!\n";
  dir_.write("dbase_1.db", kExample);
  dir_.write("dbase_2.db", "TABLEKEY=>A\na\n");
  dir_.write("dbase_3.db", "TABLEKEY=>A\na");
  dir_.write("dbase_4.db", "TABLEKEY=>A\n1\n2\n3\n");
  dir_.write("dbase_5.db", "");
  dir_.dir("dbase_d.db");
  dir_.fifo("dbase_f.db");
  const struct {
    const char* what;
    const char* table;
    const char* file;
    const char* op;  // fault injected on the first call
    ULONG nth;
    BOOL result;
    std::string output;
    Lines messages;
  } cases[] = {
      {"database file missing", "dbase_9:A", "TEMP.0", "", 0, FALSE, kNotCreated, {}},
      {"database file is a FIFO", "dbase_f:A", "TEMP.0", "", 0, FALSE, kNotCreated, {}},
      {"database file cannot be opened",
       "dbase_1:Orders",
       "TEMP.0",
       "dbaccess:fopen",
       1,
       FALSE,
       kNotCreated,
       {}},
      {"no colon", "dbase_1", "TEMP.0", "", 0, FALSE, kNotCreated, {}},
      {"read error while searching: a directory",
       "dbase_d:A",
       "TEMP.0",
       "",
       0,
       FALSE,
       kNotCreated,
       {searchError}},
      {"read error while searching",
       "dbase_1:Orders",
       "TEMP.0",
       "dbaccess:fgets",
       2,
       FALSE,
       kNotCreated,
       {searchError}},
      {"file ends while searching", "dbase_2:B", "TEMP.0", "", 0, FALSE, kNotCreated, {kNoEnd}},
      {"an empty file", "dbase_5:", "TEMP.0", "", 0, FALSE, kNotCreated, {kNoEnd}},
      {"file ends while searching, no line feed",
       "dbase_3:B",
       "TEMP.0",
       "",
       0,
       FALSE,
       kNotCreated,
       {}},
      {"end line before the table",
       "dbase_1:Stock",
       "TEMP.0",
       "",
       0,
       FALSE,
       kNotCreated,
       {"Table Stock not found in dbase_1.db!"}},
      {"output file cannot be opened",
       "dbase_1:Orders",
       "nodir/TEMP.0",
       "",
       0,
       FALSE,
       kNotCreated,
       {"Could not open output file nodir/TEMP.0"}},
      {"output file is a directory",
       "dbase_1:Orders",
       "dbase_d.db",
       "",
       0,
       FALSE,
       kNotCreated,
       {"Could not open output file dbase_d.db"}},
      {"output file is a FIFO nobody reads",
       "dbase_1:Orders",
       "dbase_f.db",
       "",
       0,
       FALSE,
       kNotCreated,
       {"Could not open output file dbase_f.db"}},
      {"read error while copying",
       "dbase_4:A",
       "TEMP.0",
       "dbaccess:fgets",
       4,
       FALSE,
       "1\n2\n",
       {copyError}},
      {"a write fails",
       "dbase_4:A",
       "TEMP.0",
       "dbaccess:fwrite",
       2,
       FALSE,
       "1\n",
       {"Out of disk space!"}},
      {"file ends while copying", "dbase_4:A", "TEMP.0", "", 0, TRUE, "1\n2\n3\n", {kNoEnd}},
      {"file ends while copying, no line feed", "dbase_3:A", "TEMP.0", "", 0, TRUE, "a", {kNoEnd}},
      {"the next key line",
       "dbase_1:Customers",
       "TEMP.0",
       "",
       0,
       TRUE,
       "Miller London\nJones Paris\n",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink("TEMP.0");
    PmFaultClear();
    if (*c.op) PmFaultSet(c.op, c.nth, 0);
    Rendering r = render(c.table, c.file);
    EXPECT_EQ(r.result, c.result);
    if (std::string(c.file) == "TEMP.0") {
      EXPECT_EQ(r.output, c.output);
    }
    EXPECT_EQ(r.messages, c.messages);
  }
}

TEST_F(RenderTest, FullDiskIsOutOfDiskSpace) {
  struct stat st;
  if (::stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full";
  // A small table fails when its buffered lines are written at close, a large one
  // while it is being copied; each reports once.
  dir_.write("dbase_1.db", kExample);
  std::string big = "TABLEKEY=>Big\n";
  for (int i = 0; i < 2000; ++i) big += "a line of the big table that fills the buffer\n";
  dir_.write("dbase_2.db", big + "TABLEKEY=>end_of_database\n");
  for (const char* table : {"dbase_1:Customers", "dbase_2:Big"}) {
    SCOPED_TRACE(table);
    recordedMessages().clear();
    std::string t = table, full = "/dev/full";
    EXPECT_EQ(dbRenderToFile(t.data(), full.data()), FALSE);
    EXPECT_EQ(recordedMessages(), Lines{"Out of disk space!"});
  }
}

}  // namespace
