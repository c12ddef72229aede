// Directory search: which names a pattern finds, in what order, and how the search
// handles behave.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pm/pm.h"
#include "tests/cp/scratch_dir.h"

namespace {

// Searches a scratch directory and checks the names found, their order, the return codes and the
// state of the search handles. A search runs from DosFindFirst, which delivers the first match and
// sets the handle, through DosFindNext to DosFindClose; list drives that whole cycle on the shared
// handle and collects the outcome here. Tests that must act between two calls, or use two handles
// at once, make the calls themselves. The fixture fills the directory with matching names, near
// misses and entries of the wrong type.
struct Listing {
  APIRET rcFirst = 0;
  std::vector<std::string> names;
};

// Runs a whole search one name at a time, as the program does.
Listing list(const char* pattern, ULONG attributes) {
  Listing result;
  HDIR hdir = HDIR_SYSTEM;
  FILEFINDBUF3 buf;
  ULONG count = 1;
  result.rcFirst = DosFindFirst(pattern, &hdir, attributes, &buf, sizeof buf, &count, FIL_STANDARD);
  // A failed first call leaves no search open, so there is nothing to close.
  if (result.rcFirst != NO_ERROR) return result;
  // DosFindFirst has already delivered a name, so the body runs once before DosFindNext is asked.
  do {
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(buf.cchName, std::strlen(buf.achName));
    result.names.emplace_back(buf.achName);
    // count goes in as the number wanted and comes back as the number delivered, so it is set
    // again before the call.
    count = 1;
  } while (DosFindNext(hdir, &buf, sizeof buf, &count) == NO_ERROR);
  EXPECT_EQ(DosFindClose(hdir), NO_ERROR);
  return result;
}

class FindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PmFaultClear();
    // Near misses stand beside the matches: dbase_10.db has two characters where '?' takes one,
    // and DBASE_3.db and dbase_4.DB differ only in case. write also creates sub.
    for (const char* name : {"dbase_2.db", "dbase_1.db", "dbase_b.db", "dbase_A.db", "DBASE_3.db",
                             "dbase_4.DB", "dbase_10.db", "dbase_5.db.bak", ".dbase_h.db", "TEMP.0",
                             "TEMP.999", "TEMP", "sub/TEMP.7", "sub/other"})
      dir_.write(name, "x\n");
    // These four names all match dbase_?.db, so only the type of the entry, or of what a link
    // leads to, decides whether they are found.
    dir_.dir("dbase_d.db");
    dir_.fifo("dbase_f.db");
    dir_.link("dbase_1.db", "dbase_l.db");
    dir_.link("nowhere", "dbase_x.db");
  }
  void TearDown() override { PmFaultClear(); }

  ScratchDir dir_;
};

TEST_F(FindTest, PatternsFindRegularFilesInByteOrder) {
  using V = std::vector<std::string>;
  // Byte order puts digits before capitals and capitals before small letters, hence 1, 2, A, b, l,
  // and TEMP.7 before other. An attribute adds to the regular files instead of replacing them:
  // FILE_DIRECTORY brings in dbase_d.db as well. TEMP.* needs the dot, so plain TEMP is not found.
  const struct {
    const char* pattern;
    ULONG attributes;
    V names;
  } cases[] = {
      // Case matters, '?' is one character, links count as what they point to;
      // directories, FIFOs, dangling links and dot names are not normal files.
      {"dbase_?.db", FILE_NORMAL,
       V{"dbase_1.db", "dbase_2.db", "dbase_A.db", "dbase_b.db", "dbase_l.db"}},
      {"dbase_?.db", FILE_DIRECTORY,
       V{"dbase_1.db", "dbase_2.db", "dbase_A.db", "dbase_b.db", "dbase_d.db", "dbase_l.db"}},
      {"*dbase_?.db", FILE_HIDDEN,
       V{".dbase_h.db", "dbase_1.db", "dbase_2.db", "dbase_A.db", "dbase_b.db", "dbase_l.db"}},
      {"TEMP.*", FILE_NORMAL, V{"TEMP.0", "TEMP.999"}},
      {"sub/TEMP.*", FILE_NORMAL, V{"TEMP.7"}},
      {"./sub/*", FILE_NORMAL, V{"TEMP.7", "other"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    Listing l = list(c.pattern, c.attributes);
    EXPECT_EQ(l.rcFirst, NO_ERROR);
    EXPECT_EQ(l.names, c.names);
  }
  // Absolute patterns work too and still give bare names.
  const std::string absolute = (dir_.path() / "sub" / "oth*").string();
  EXPECT_EQ(list(absolute.c_str(), FILE_NORMAL).names, V{"other"});
}

TEST_F(FindTest, NothingFoundLeavesNoSearchOpen) {
  // A directory that can be searched but holds no match gives no more files; a directory part that
  // is missing or is a file gives path not found.
  const struct {
    const char* pattern;
    APIRET rc;
  } cases[] = {
      {"nomatch*", ERROR_NO_MORE_FILES},
      {"dbase_f.db", ERROR_NO_MORE_FILES},  // only a FIFO of that name
      {"missing/dbase_?.db", ERROR_PATH_NOT_FOUND},
      {"dbase_1.db/x", ERROR_PATH_NOT_FOUND},
      {"sub/", ERROR_NO_MORE_FILES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(list(c.pattern, FILE_NORMAL).rcFirst, c.rc);
    FILEFINDBUF3 buf;
    ULONG count = 1;
    EXPECT_EQ(DosFindNext(HDIR_SYSTEM, &buf, sizeof buf, &count), ERROR_INVALID_HANDLE);
  }
}

TEST_F(FindTest, SharedHandleIsReplacedAndOwnHandlesAreSeparate) {
  FILEFINDBUF3 buf;
  ULONG count = 1;
  HDIR system = HDIR_SYSTEM;
  ASSERT_EQ(
      DosFindFirst("dbase_?.db", &system, FILE_NORMAL, &buf, sizeof buf, &count, FIL_STANDARD),
      NO_ERROR);
  EXPECT_EQ(system, static_cast<HDIR>(HDIR_SYSTEM));
  // HDIR_CREATE asks for a new handle, which the call stores in own; HDIR_SYSTEM stays as it is.
  HDIR own = HDIR_CREATE;
  ASSERT_EQ(DosFindFirst("TEMP.*", &own, FILE_NORMAL, &buf, sizeof buf, &count, FIL_STANDARD),
            NO_ERROR);
  EXPECT_NE(own, static_cast<HDIR>(HDIR_SYSTEM));
  EXPECT_STREQ(buf.achName, "TEMP.0");

  // A new search on the shared handle ends the old one.
  system = HDIR_SYSTEM;
  ASSERT_EQ(DosFindFirst("sub/*", &system, FILE_NORMAL, &buf, sizeof buf, &count, FIL_STANDARD),
            NO_ERROR);
  EXPECT_STREQ(buf.achName, "TEMP.7");
  ASSERT_EQ(DosFindNext(HDIR_SYSTEM, &buf, sizeof buf, &count), NO_ERROR);
  EXPECT_STREQ(buf.achName, "other");
  // Running out of names reports a count of 0 but does not end the search: the handle can still be
  // closed once below.
  EXPECT_EQ(DosFindNext(HDIR_SYSTEM, &buf, sizeof buf, &count), ERROR_NO_MORE_FILES);
  EXPECT_EQ(count, 0u);

  // The other search went on undisturbed.
  count = 1;
  ASSERT_EQ(DosFindNext(own, &buf, sizeof buf, &count), NO_ERROR);
  EXPECT_STREQ(buf.achName, "TEMP.999");

  EXPECT_EQ(DosFindClose(own), NO_ERROR);
  EXPECT_EQ(DosFindClose(own), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosFindClose(HDIR_SYSTEM), NO_ERROR);
  EXPECT_EQ(DosFindClose(HDIR_SYSTEM), ERROR_INVALID_HANDLE);
  // A handle that is neither of the two special values nor one handed out by a search is refused.
  HDIR unknown = 4711;
  EXPECT_EQ(DosFindFirst("*", &unknown, FILE_NORMAL, &buf, sizeof buf, &count, FIL_STANDARD),
            ERROR_INVALID_HANDLE);
}

TEST_F(FindTest, NamesAreCheckedAgainWhenHandedOut) {
  FILEFINDBUF3 buf;
  ULONG count = 1;
  HDIR hdir = HDIR_SYSTEM;
  ASSERT_EQ(DosFindFirst("dbase_?.db", &hdir, FILE_NORMAL, &buf, sizeof buf, &count, FIL_STANDARD),
            NO_ERROR);
  EXPECT_STREQ(buf.achName, "dbase_1.db");
  // Between the calls one file goes away and another becomes a FIFO.
  ASSERT_EQ(DosDelete("dbase_2.db"), NO_ERROR);
  // The name has to be free first, since mkfifo fails on one that exists. The next match is then
  // dbase_b.db: dbase_2.db is gone and dbase_A.db is no longer a regular file.
  ASSERT_EQ(DosDelete("dbase_A.db"), NO_ERROR);
  ScratchDir::fifo("dbase_A.db");
  ASSERT_EQ(DosFindNext(hdir, &buf, sizeof buf, &count), NO_ERROR);
  EXPECT_STREQ(buf.achName, "dbase_b.db");
  EXPECT_EQ(DosFindClose(hdir), NO_ERROR);
}

TEST_F(FindTest, SeveralEntriesPerCallAreChained) {
  // Aligned because the entries in it are read through FILEFINDBUF3 pointers.
  alignas(FILEFINDBUF3) unsigned char big[4096];
  ULONG count = 3;
  HDIR hdir = HDIR_CREATE;
  ASSERT_EQ(DosFindFirst("dbase_?.db", &hdir, FILE_NORMAL, big, sizeof big, &count, FIL_STANDARD),
            NO_ERROR);
  ASSERT_EQ(count, 3u);
  std::vector<std::string> names;
  const unsigned char* p = big;
  for (;;) {
    const auto* entry = reinterpret_cast<const FILEFINDBUF3*>(p);
    names.emplace_back(entry->achName);
    EXPECT_EQ(entry->cbFile, 2u);
    // An offset of zero marks the last entry; any other counts from the start of this entry, not
    // of the buffer.
    if (!entry->oNextEntryOffset) break;
    p += entry->oNextEntryOffset;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"dbase_1.db", "dbase_2.db", "dbase_A.db"}));

  // A buffer too small for even one name refuses and loses nothing.
  unsigned char tiny[offsetof(FILEFINDBUF3, achName) + 4];
  count = 1;
  EXPECT_EQ(DosFindNext(hdir, tiny, sizeof tiny, &count), ERROR_BUFFER_OVERFLOW);
  FILEFINDBUF3 buf;
  count = 1;
  // The refused call did not use up its name, so the fourth match comes now.
  ASSERT_EQ(DosFindNext(hdir, &buf, sizeof buf, &count), NO_ERROR);
  EXPECT_STREQ(buf.achName, "dbase_b.db");
  EXPECT_EQ(DosFindClose(hdir), NO_ERROR);
}

}  // namespace
