// Writing one table of a database file into a file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/cp/scratch_dir.h"
#include "tests/db/recorded_msg.h"
#include "tests/db/reference_db.h"
#include "tests/support/shop_db.h"
#include "vorlante.h"

namespace {

using Lines = std::vector<std::string>;

// Builds a string from a literal that contains NUL bytes. Converting from a character pointer
// would stop at the first NUL; taking the array by reference lets N supply the length instead.
template <size_t N>
std::string bytes(const char (&s)[N]) {
  // N also counts the literal's closing NUL, which is left out: "a\0b" has N = 4 and gives 3
  // bytes.
  return std::string(s, N - 1);
}

const std::string kNoEnd = "No end_of_database statement in database file!\n";
using pmtest::kShopDb;
// What the target's empty file holds here until the rendering opens it: the test
// can then tell a file that was never opened from one that was emptied.
const std::string kUntouched = "<not opened>\n";

struct Rendering {
  BOOL result = FALSE;
  std::string output;  // "" when there is no regular file
  Lines messages;
};

// Runs one rendering and collects what it left. Both names are taken by value because
// dbRenderToFile is handed writable characters. Only TEMP.0 is made beforehand; a caller passing
// another name sets that file up itself, or leaves it out on purpose.
Rendering render(std::string table, std::string file = "TEMP.0") {
  recordedMessages().clear();
  // The target has to exist already: dbRenderToFile refuses a name with no file behind it, as the
  // "no file" case further down expects.
  if (file == "TEMP.0") ScratchDir::write(file, kUntouched);
  Rendering r;
  r.result = dbRenderToFile(table.data(), file.data());
  // The type is checked first because opening a FIFO for reading waits for a writer, and a
  // directory has no contents to read.
  r.output = std::filesystem::is_regular_file(file) ? ScratchDir::read(file) : "";
  // A copy, since the recorded list is shared and the next call clears it.
  r.messages = recordedMessages();
  return r;
}

// Faults are cleared on both sides of a test, so one that was set but not reached cannot strike in
// the next test.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override { PmFaultClear(); }
  void TearDown() override { PmFaultClear(); }
  // Lists every table as the program does at its start.
  static std::vector<std::string> listTables() {
    std::vector<std::string> tables;
    HENUMTABLES henum = dbBeginEnumTables();
    // Names come back in the form render() takes, database file, colon, table, and a longer one
    // has to be cut to fit here.
    char buf[260];
    while (henum && dbGetNextTable(henum, buf, sizeof buf)) tables.emplace_back(buf);
    dbEndEnumTables(henum);
    return tables;
  }
  ScratchDir dir_;
};

TEST_F(RenderTest, WritesTheTableNamedExactly) {
  const std::string longLine = std::string(600, 'L') + "\n";
  dir_.write("dbase_1.db", kShopDb);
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
      {"dbase_1:Customers", pmtest::kCustomersLines},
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
  // Searched from the start, then after a listing, which lets a rendering start at
  // the key line it saw.
  for (bool listed : {false, true}) {
    if (listed) listTables();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.table) + (listed ? " after the listing" : ""));
      Rendering r = render(c.table);
      EXPECT_EQ(r.result, TRUE);
      EXPECT_EQ(r.output, c.output);
      EXPECT_EQ(r.messages, Lines{});
    }
  }
}

// A file that changed after the listing is searched from its start again: what the
// listing saw no longer holds.
TEST_F(RenderTest, AFileChangedAfterTheListingIsSearchedAgain) {
  dir_.write("dbase_1.db", kShopDb);
  listTables();
  EXPECT_EQ(render("dbase_1:Orders").output, "Miller 3 chairs\n");
  const struct {
    const char* what;
    std::string content;
    std::string output;
  } cases[] = {
      {"an earlier table of that name",
       "TABLEKEY=>Orders\nnew\nTABLEKEY=>end_of_database\n" + kShopDb, "new\n"},
      {"the same size, the table moved",
       "TABLEKEY=>Customers\nMiller London\nTABLEKEY=>Orders\nJones Paris\nMiller 3 chairs\n"
       "TABLEKEY=>end_of_database\n",
       "Jones Paris\nMiller 3 chairs\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    listTables();
    dir_.write("dbase_1.db", c.content);
    EXPECT_EQ(render("dbase_1:Orders").output, c.output);
  }
}

TEST_F(RenderTest, EveryListedTableRenders) {
  dir_.write("dbase_1.db", kShopDb);
  dir_.write("dbase_2.db", bytes("junk\nyyTABLEKEY=>x:y\r\n1\nTABLEKEY=>\r\nTABLEKEY=>a\rb\n2\n"
                                 "TABLEKEY=>n\0ul\n3\nTABLEKEY=>end_of_database\n"));
  dir_.write("dbase_3.db", "TABLEKEY=>" + std::string(400, 'z') + "\nTABLEKEY=>end_of_database\n");
  const std::vector<std::string> tables = listTables();
  ASSERT_EQ(tables.size(), 7u);
  for (const auto& table : tables) {
    SCOPED_TRACE(table);
    EXPECT_EQ(render(table).result, TRUE);
  }
}

TEST_F(RenderTest, NamesThatAreOnlyPartOfAKeyLineAreNotFound) {
  dir_.write("dbase_1.db", kShopDb);
  for (const char* table : {"Order", "Customer", "KEY", "TABLE", "TABLEKEY=>Orders", "", "end"}) {
    SCOPED_TRACE(table);
    Rendering r = render(std::string("dbase_1:") + table);
    EXPECT_EQ(r.result, FALSE);
    EXPECT_EQ(r.output, kUntouched);
    EXPECT_EQ(r.messages, Lines{"Table " + std::string(table) + " not found in dbase_1.db!"});
  }
}

TEST_F(RenderTest, ReplacesAnExistingOutputFile) {
  dir_.write("dbase_1.db", kShopDb);
  dir_.write("TEMP.0", "old contents that are longer\n");
  EXPECT_EQ(render("dbase_1:Orders").output, "Miller 3 chairs\n");
}

TEST_F(RenderTest, Failures) {
  const std::string searchError = "fgets got a bad return code in dbRenderToFile!\n";
  const std::string copyError = "fgets got a bad return code indbRenderToFile!\n";
  dir_.write("dbase_1.db", kShopDb);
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
      {"database file missing", "dbase_9:A", "TEMP.0", "", 0, FALSE, kUntouched, {}},
      {"database file is a FIFO", "dbase_f:A", "TEMP.0", "", 0, FALSE, kUntouched, {}},
      {"database file cannot be opened",
       "dbase_1:Orders",
       "TEMP.0",
       "dbaccess:fopen",
       1,
       FALSE,
       kUntouched,
       {}},
      {"no colon", "dbase_1", "TEMP.0", "", 0, FALSE, kUntouched, {}},
      {"read error while searching: a directory",
       "dbase_d:A",
       "TEMP.0",
       "",
       0,
       FALSE,
       kUntouched,
       {searchError}},
      {"read error while searching",
       "dbase_1:Orders",
       "TEMP.0",
       "dbaccess:fgets",
       2,
       FALSE,
       kUntouched,
       {searchError}},
      {"file ends while searching", "dbase_2:B", "TEMP.0", "", 0, FALSE, kUntouched, {kNoEnd}},
      {"an empty file", "dbase_5:", "TEMP.0", "", 0, FALSE, kUntouched, {kNoEnd}},
      {"file ends while searching, no line feed",
       "dbase_3:B",
       "TEMP.0",
       "",
       0,
       FALSE,
       kUntouched,
       {}},
      {"end line before the table",
       "dbase_1:Stock",
       "TEMP.0",
       "",
       0,
       FALSE,
       kUntouched,
       {"Table Stock not found in dbase_1.db!"}},
      {"output file cannot be opened",
       "dbase_1:Orders",
       "nodir/TEMP.0",
       "",
       0,
       FALSE,
       kUntouched,
       {"Could not open output file nodir/TEMP.0"}},
      {"output file is a directory",
       "dbase_1:Orders",
       "dbase_d.db",
       "",
       0,
       FALSE,
       kUntouched,
       {"Could not open output file dbase_d.db"}},
      {"output file is a FIFO nobody reads",
       "dbase_1:Orders",
       "dbase_f.db",
       "",
       0,
       FALSE,
       kUntouched,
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
       pmtest::kCustomersLines,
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

// The output is written only into the regular file the target made: a name
// swapped for anything else is refused, nothing is created and nothing behind the
// name is touched.
TEST_F(RenderTest, WritesOnlyIntoTheTargetsRegularFile) {
  dir_.write("dbase_1.db", kShopDb);
  const struct {
    const char* what;
    std::function<void()> make;  // puts something in place of out.txt
  } cases[] = {
      {"no file", [] {}},
      {"a symbolic link to a file", [] { ScratchDir::link("victim", "out.txt"); }},
      {"a symbolic link to nothing", [] { ScratchDir::link("nothing", "out.txt"); }},
      {"a hard link", [] { ASSERT_EQ(::link("victim", "out.txt"), 0); }},
      {"a FIFO", [] { ScratchDir::fifo("out.txt"); }},
      {"a directory", [] { ScratchDir::dir("out.txt"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.write("victim", "the user's file\n");
    c.make();
    Rendering r = render("dbase_1:Orders", "out.txt");
    EXPECT_EQ(r.result, FALSE);
    EXPECT_EQ(r.messages, Lines{"Could not open output file out.txt"});
    EXPECT_EQ(ScratchDir::read("victim"), "the user's file\n");
    EXPECT_FALSE(ScratchDir::exists("nothing"));
    std::error_code ec;
    std::filesystem::remove_all("out.txt", ec);
  }
}

// Tables of megabytes, which the reader copies a buffer at a time, render as the
// reference reader renders them, byte for byte: every kind of line falls somewhere
// on the places where the copy refills.
TEST_F(RenderTest, TablesLongerThanTheBufferRenderAsTheReferenceReadsThem) {
  std::minstd_rand rng(7);
  // With carriage returns, or without, when whole buffers go out in one write.
  auto lines = [&](size_t bytes, bool cr = true) {
    std::string t;
    while (t.size() < bytes) {
      unsigned kind = rng() % 6;
      switch (!cr && (kind == 1 || kind == 2) ? 0 : kind) {
        case 0:
          t += std::string(rng() % 700, 'L') + "\n";  // several pieces
          break;
        case 1:
          t += std::string(258, 'p') + "\r\n";  // the piece ends on the CR
          break;
        case 2:
          t += "crlf " + std::to_string(rng()) + "\r\nlone\rcr\n";
          break;
        default:
          t += "row " + std::to_string(rng()) + "\n";
      }
    }
    return t;
  };
  dir_.write("dbase_1.db", "TABLEKEY=>First\n" + lines(3 << 20) + "TABLEKEY=>Second\n" +
                               lines(600 << 10) + "TABLEKEY=>Third\n" + lines(5 << 20) +
                               "TABLEKEY=>Plain\n" + lines(4 << 20, false) +
                               "TABLEKEY=>end_of_database\nTABLEKEY=>After\nnever\n");
  // No end line, no last line feed: the table ends with the file.
  dir_.write("dbase_2.db", "TABLEKEY=>Open\n" + lines(1 << 20) + "no line feed");
  for (bool listed : {false, true}) {
    if (listed) listTables();
    for (std::string table :
         {"dbase_1:First", "dbase_1:Second", "dbase_1:Third", "dbase_1:Plain", "dbase_2:Open"}) {
      SCOPED_TRACE(table + (listed ? " after the listing" : ""));
      std::string ours = "TEMP.0", theirs = "REF.0";
      ScratchDir::write(theirs, "");
      ASSERT_EQ(refRenderToFile(table.data(), theirs.data()), TRUE);
      Rendering r = render(table);
      EXPECT_EQ(r.result, TRUE);
      EXPECT_TRUE(r.output == ScratchDir::read(theirs))
          << r.output.size() << " bytes, the reference " << ScratchDir::read(theirs).size();
    }
  }
}

// A file size limit makes writes fail (the signal it would raise is ignored, as
// the program does): a small table fails when its buffered lines are written at
// close, a large one while it is being copied, one of megabytes after its first
// megabyte; each reports once.
TEST_F(RenderTest, FileSizeLimitIsOutOfDiskSpace) {
  dir_.write("dbase_1.db", kShopDb);
  std::string big = "TABLEKEY=>Big\n";
  for (int i = 0; i < 2000; ++i) big += "a line of the big table that fills the buffer\n";
  // One longer than the reader's buffer fails in one of its later writes.
  std::string huge = "TABLEKEY=>Huge\n";
  for (int i = 0; i < 100000; ++i) huge += "a line of a table longer than the buffer\n";
  dir_.write("dbase_2.db", big + huge + "TABLEKEY=>end_of_database\n");
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  const struct {
    const char* table;
    rlim_t limit;
  } cases[] = {{"dbase_1:Customers", 8}, {"dbase_2:Big", 8}, {"dbase_2:Huge", 1 << 20}};
  for (const auto& [table, limit] : cases) {
    SCOPED_TRACE(table);
    ScratchDir::write("TEMP.0", "");
    struct rlimit small = old;
    small.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    recordedMessages().clear();
    std::string t = table, file = "TEMP.0";
    BOOL result = dbRenderToFile(t.data(), file.data());
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(result, FALSE);
    EXPECT_EQ(recordedMessages(), Lines{"Out of disk space!"});
  }
  signal(SIGXFSZ, oldHandler);
}

}  // namespace
