// Listing the tables of the database files of the current directory.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/cp/scratch_dir.h"
#include "tests/db/recorded_msg.h"
#include "tests/support/shop_db.h"
#include "vorlante.h"

namespace {

using Files = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

// Messages are compared whole, so the line feed at the end counts.
const std::string kNoEnd = "No end_of_database statement in database file!\n";
using pmtest::kShopDb;

// A string of the literal's bytes, NULs included.
template <size_t N>
std::string bytes(const char (&s)[N]) {
  // N includes the terminator that the literal adds, which is left off. Giving the length keeps
  // inner NULs, where a plain conversion would stop at the first.
  return std::string(s, N - 1);
}

// `opened` tells an enumeration that never began from one that began and found no table; both
// leave `tables` empty.
struct Listing {
  bool opened = false;
  Lines tables;
  Lines messages;
};

// One whole enumeration as the program runs it.
Listing enumerate(long cbTableName = 260) {
  // The record is shared by the whole program, so what earlier enumerations left is dropped first.
  recordedMessages().clear();
  Listing l;
  HENUMTABLES henum = dbBeginEnumTables();
  l.opened = henum != nullptr;
  // The buffer has at least one byte even for a size of zero or less, while the reader is still
  // given the size as asked.
  std::vector<char> buf(cbTableName > 0 ? cbTableName : 1);
  if (henum) {
    while (dbGetNextTable(henum, buf.data(), cbTableName)) l.tables.emplace_back(buf.data());
  }
  // This is called for a null handle too, which has to be harmless.
  dbEndEnumTables(henum);
  l.messages = recordedMessages();
  // Nothing of the search may stay open.
  FILEFINDBUF3 find;
  ULONG count = 1;
  // HDIR_SYSTEM is the handle the enumeration searches with, so an invalid handle here shows that
  // the search was closed, also after a failed start.
  EXPECT_EQ(DosFindNext(HDIR_SYSTEM, &find, sizeof find, &count), ERROR_INVALID_HANDLE);
  return l;
}

class EnumTest : public ::testing::Test {
 protected:
  // Faults are cleared before and after each test, so an injected failure that was never reached
  // cannot strike in another test.
  void SetUp() override { PmFaultClear(); }
  void TearDown() override { PmFaultClear(); }
  void write(const Files& files) {
    // The names are relative, so the files land in the current directory, that is in the
    // ScratchDir made last and not necessarily in dir_.
    for (const auto& [name, content] : files) dir_.write(name, content);
  }
  ScratchDir dir_;
};

// A table's name is what follows the first ten bytes of its piece, wherever the key stands:
// "xxTABLEKEY=>Orders" loses "xxTABLEKEY" and is listed as "=>Orders". Only a line feed and a CR
// directly before it are dropped, so "C\r\r\n" keeps one CR.
TEST_F(EnumTest, ListsTablesFileByFile) {
  // A buffer of 260 takes 259 characters a piece. The key uses 10 of them, so 249 of these 300
  // letters make the name and the other 51 are read as data.
  const std::string longName(300, 'a');
  // 1048576 letters are 4048 pieces of 259 and 144 left over. The end line that directly follows
  // the second megabyte therefore still fits whole into the last piece; a length that split the
  // key would hide it.
  const std::string megabyte(1 << 20, 'm');
  const struct {
    const char* what;
    Files files;
    Lines tables;
    // A missing end line is reported only when a read finds nothing more. If the last line has no
    // line feed, its own read already meets the end of the file and the enumeration stops without
    // a message.
    Lines messages;
  } cases[] = {
      {"the example", {{"dbase_1.db", kShopDb}}, {"dbase_1:Customers", "dbase_1:Orders"}, {}},
      {"files in byte order, an empty first file is skipped quietly",
       {{"dbase_b.db", "TABLEKEY=>B\nTABLEKEY=>end_of_database\n"},
        {"dbase_A.db", "TABLEKEY=>A\nTABLEKEY=>end_of_database\n"},
        {"dbase_1.db", "TABLEKEY=>end_of_database\nTABLEKEY=>never\n"}},
       {"dbase_A:A", "dbase_b:B"},
       {}},
      {"only dbase_?.db, with case",
       {{"dbase_12.db", kShopDb},
        {"DBASE_1.db", kShopDb},
        {"dbase_1.DB", kShopDb},
        {"dbase_1.txt", kShopDb},
        {"xdbase_1.db", kShopDb}},
       {},
       {}},
      // A colon in a database name would make its qualified names split wrongly:
      // such a file is no database file, first or later.
      {"a file name with a colon, first",
       {{"dbase_:.db", kShopDb}, {"dbase_A.db", "TABLEKEY=>A\nTABLEKEY=>end_of_database\n"}},
       {"dbase_A:A"},
       {}},
      {"a file name with a colon, later",
       {{"dbase_1.db", "TABLEKEY=>T\nTABLEKEY=>end_of_database\n"}, {"dbase_:.db", kShopDb}},
       {"dbase_1:T"},
       {}},
      {"only a file name with a colon", {{"dbase_:.db", kShopDb}}, {}, {}},
      // Its database name would be dbase_, which names the file dbase_.db.
      {"a file name with a further dot", {{"dbase_..db", kShopDb}, {"dbase_.db", kShopDb}}, {}, {}},
      {"data in front of the first key, a key behind other text, names with colons",
       {{"dbase_7.db",
         "stray\nxxTABLEKEY=>Orders\nTABLEKEY=>Stock\nTABLEKEY=>A:B\nTABLEKEY=>\n"
         "TABLEKEY=>Stock\nTABLEKEY=>end_of_database\n"}},
       {"dbase_7:=>Orders", "dbase_7:Stock", "dbase_7:A:B", "dbase_7:", "dbase_7:Stock"},
       {}},
      {"CRLF and lone CR",
       {{"dbase_1.db",
         "TABLEKEY=>Customers\r\nMiller\r\nTABLEKEY=>A\rB\nTABLEKEY=>C\r\r\n"
         "TABLEKEY=>end_of_database\r\n"}},
       {"dbase_1:Customers", "dbase_1:A\rB", "dbase_1:C\r"},
       {}},
      {"an end line with text around the word",
       {{"dbase_1.db", "TABLEKEY=>T\nTABLEKEY=>-- end_of_database --\nTABLEKEY=>after\n"},
        {"dbase_2.db", "TABLEKEY=>U\nTABLEKEY=>end_of_database"}},
       {"dbase_1:T", "dbase_2:U"},
       {}},
      {"no end line, last line with line feed: later files are not read",
       {{"dbase_1.db", "TABLEKEY=>T\ndata\n"}, {"dbase_2.db", kShopDb}},
       {"dbase_1:T"},
       {kNoEnd}},
      {"no end line, last line without line feed: no message",
       {{"dbase_1.db", "TABLEKEY=>T\ndata"}, {"dbase_2.db", kShopDb}},
       {"dbase_1:T"},
       {}},
      {"no end line, the last line a key line without line feed",
       {{"dbase_1.db", "TABLEKEY=>T"}},
       {"dbase_1:T"},
       {}},
      {"an empty file", {{"dbase_1.db", ""}, {"dbase_2.db", kShopDb}}, {}, {kNoEnd}},
      {"a long key line is read in pieces",
       {{"dbase_1.db",
         "TABLEKEY=>" + std::string(249, 'n') + "TABLEKEY=>B\nTABLEKEY=>end_of_database\n"}},
       {"dbase_1:" + std::string(249, 'n'), "dbase_1:B"},
       {}},
      {"a megabyte line",
       {{"dbase_1.db",
         megabyte + "\nTABLEKEY=>" + longName + "\n" + megabyte + "TABLEKEY=>end_of_database\n"}},
       {"dbase_1:" + std::string(249, 'a')},
       {}},
      {"NUL bytes",
       {{"dbase_1.db",
         bytes("\0\0TABLEKEY=>x\nTABLEKEY=>ab\0cd\nda\0ta\nTABLEKEY=>end_of_database\n")}},
       {"dbase_1:=>x", "dbase_1:ab"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own empty directory, which is the current one until the end of the pass;
    // then the previous one is restored. Files of one case thus never show up in the next.
    ScratchDir dir;
    write(c.files);
    Listing l = enumerate();
    EXPECT_EQ(l.tables, c.tables);
    EXPECT_EQ(l.messages, c.messages);
  }
}

TEST_F(EnumTest, OnlyRegularFilesAreOpened) {
  dir_.dir("dbase_d.db");
  // Opening a FIFO for reading would wait for a writer, so a reader that tried it would hang here.
  dir_.fifo("dbase_f.db");
  dir_.link("nowhere", "dbase_x.db");
  Listing l = enumerate();
  EXPECT_FALSE(l.opened);
  EXPECT_EQ(l.messages, Lines{});

  dir_.write("dbase_z.db", kShopDb);
  // A link is judged by its target: the dangling one above is passed over, and this one lists the
  // same tables again under its own name, before those of dbase_z.
  dir_.link("dbase_z.db", "dbase_l.db");
  l = enumerate();
  EXPECT_EQ(l.tables,
            (Lines{"dbase_l:Customers", "dbase_l:Orders", "dbase_z:Customers", "dbase_z:Orders"}));
}

TEST_F(EnumTest, BinaryGarbageEndsQuietlyOrWithTheMessage) {
  std::string garbage;
  // The seed is fixed and unsigned arithmetic wraps, so each run tests the same bytes. The top
  // byte is taken because the low bits of such a generator repeat quickly.
  unsigned state = 12345;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1103515245u + 12345u;
    garbage += static_cast<char>(state >> 24);
  }
  // The added line feed keeps the last piece from running into the end of the file, so the outcome
  // is the message and not the quiet end.
  dir_.write("dbase_1.db", garbage + "\n");
  Listing l = enumerate();
  EXPECT_EQ(l.tables, Lines{});
  EXPECT_EQ(l.messages, Lines{kNoEnd});
}

TEST_F(EnumTest, SmallBuffersCutNamesAndNeverHang) {
  dir_.write("dbase_1.db", "TABLEKEY=>Customers\nTABLEKEY=>end_of_database\n");
  // 15 characters a piece: the key and "Custo"; "mers\n" is then a data line, and
  // the end line falls apart the same way, so the file has no end line.
  Listing l = enumerate(16);
  EXPECT_EQ(l.tables, (Lines{"dbase_1:Custo", "dbase_1:end_o"}));
  EXPECT_EQ(l.messages, Lines{kNoEnd});
  // Eleven characters a piece hold the key and one letter of the name.
  EXPECT_EQ(enumerate(12).tables, (Lines{"dbase_1:C", "dbase_1:e"}));
  // Sizes up to 1 leave no room for a character, and 2 and 5 give pieces of 1 and 4, which can
  // never hold the ten-byte key. The loop in enumerate must still come to an end.
  for (long cb : {-1L, 0L, 1L, 2L, 5L}) {
    SCOPED_TRACE(cb);
    Listing l = enumerate(cb);
    EXPECT_EQ(l.tables, Lines{});
  }
}

TEST_F(EnumTest, Failures) {
  const std::string fgetsError = "fgets got a bad return code in dbGetNextTable!\n";
  const struct {
    const char* what;
    const char* op;
    // The count picks the call that fails: for fopen, 1 is the file opened at the start and 2 the
    // one opened after the first end line.
    ULONG nth;
    // This is the code the failing search call returns. 99 must turn up in the message, while
    // ERROR_NO_MORE_FILES is the normal end and stays silent.
    ULONG error;
    bool opened;
    // Tables listed before the failure still count; a failure only stops what would have followed.
    Lines tables;
    Lines messages;
  } cases[] = {
      {"no memory",
       "malloc:dbBeginEnumTables",
       1,
       0,
       false,
       {},
       {"Out of memory in dbBeginEnumTables!"}},
      {"the first file cannot be opened", "dbaccess:fopen", 1, 0, false, {}, {}},
      {"the search fails", "DosFindFirst", 1, ERROR_ACCESS_DENIED, false, {}, {}},
      {"a read error", "dbaccess:fgets", 3, 0, true, {"dbase_1:Customers"}, {fgetsError}},
      {"the search for the next file fails",
       "DosFindNext",
       1,
       99,
       true,
       {"dbase_1:Customers", "dbase_1:Orders"},
       {"DosFindNext RC(99)"}},
      {"no more files",
       "DosFindNext",
       1,
       ERROR_NO_MORE_FILES,
       true,
       {"dbase_1:Customers", "dbase_1:Orders"},
       {}},
      {"the next file cannot be opened",
       "dbaccess:fopen",
       2,
       0,
       true,
       {"dbase_1:Customers", "dbase_1:Orders"},
       {}},
      {"nothing fails",
       "none",
       0,
       0,
       true,
       {"dbase_1:Customers", "dbase_1:Orders", "dbase_2:Customers", "dbase_2:Orders"},
       {}},
  };
  write({{"dbase_1.db", kShopDb}, {"dbase_2.db", kShopDb}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PmFaultClear();
    // "none" names no call of the reader, so the last case shows the full listing that the others
    // cut short.
    PmFaultSet(c.op, c.nth, c.error);
    Listing l = enumerate();
    EXPECT_EQ(l.opened, c.opened);
    EXPECT_EQ(l.tables, c.tables);
    EXPECT_EQ(l.messages, c.messages);
  }
}

TEST_F(EnumTest, NullHandleAndCallsAfterTheEnd) {
  char buf[260];
  // The byte is set so that the check below can tell a cleared buffer from an untouched one.
  buf[0] = 'x';
  EXPECT_FALSE(dbGetNextTable(nullptr, buf, sizeof buf));
  EXPECT_EQ(buf[0], '\0');
  dbEndEnumTables(nullptr);

  // Once FALSE, always FALSE: nothing after the end line or the failed read is read.
  const struct {
    const char* what;
    std::string file;
    // With 2, the key line of T is read and the line "x" fails. A reader that carried on would
    // answer the third call with U.
    int failingRead;  // 0: none
    Lines messages;
  } cases[] = {
      {"the file ends", "TABLEKEY=>T\n", 0, {kNoEnd}},
      {"the end line, no further file",
       "TABLEKEY=>T\nTABLEKEY=>end_of_database\nTABLEKEY=>U\n",
       0,
       {}},
      {"a read fails",
       "TABLEKEY=>T\nx\nTABLEKEY=>U\nTABLEKEY=>end_of_database\n",
       2,
       {"fgets got a bad return code in dbGetNextTable!\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PmFaultClear();
    if (c.failingRead) PmFaultSet("dbaccess:fgets", c.failingRead, 0);
    // Each case overwrites the same file, so the directory holds one database at a time.
    dir_.write("dbase_1.db", c.file);
    recordedMessages().clear();
    HENUMTABLES henum = dbBeginEnumTables();
    ASSERT_NE(henum, nullptr);
    EXPECT_TRUE(dbGetNextTable(henum, buf, sizeof buf));
    EXPECT_FALSE(dbGetNextTable(henum, buf, sizeof buf));
    // The repeated call must give the same answer and add no second message, which the comparison
    // after the end checks.
    EXPECT_FALSE(dbGetNextTable(henum, buf, sizeof buf));
    EXPECT_STREQ(buf, "");
    dbEndEnumTables(henum);
    EXPECT_EQ(recordedMessages(), c.messages);
  }
}

}  // namespace
