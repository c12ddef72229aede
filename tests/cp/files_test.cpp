// Path information, deletion, the current directory, the beep, and fault injection
// of every control program call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "pm/pm.h"
#include "tests/cp/scratch_dir.h"

namespace {

// Runs the file calls against real entries: a five-byte file, a directory, a FIFO, a link to the
// file and a link to nothing. The scratch directory is a fixture member, so it exists and is the
// current directory before SetUp fills it, and the relative names in the tests resolve there. Most
// tests walk a table of calls with the return codes they expect. Injected faults and the event
// hook live outside the fixture, so they have to be reset or they would reach into the next test.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PmFaultClear();
    dir_.write("file", "12345");
    dir_.dir("dir");
    dir_.fifo("fifo");
    dir_.link("file", "link");
    dir_.link("nowhere", "dangling");
  }
  void TearDown() override { PmFaultClear(); }

  ScratchDir dir_;
};

TEST_F(FilesTest, QueryPathInfoTellsWhetherTheNameIsTaken) {
  // A missing last component gives file not found; a missing or non-directory component before it
  // gives path not found. A dangling link succeeds, because its name is taken.
  const struct {
    const char* path;
    APIRET rc;
    ULONG attributes;
  } cases[] = {
      {"file", NO_ERROR, FILE_NORMAL},           {"dir", NO_ERROR, FILE_DIRECTORY},
      {"fifo", NO_ERROR, FILE_NORMAL},           {"link", NO_ERROR, FILE_NORMAL},
      {"dangling", NO_ERROR, FILE_NORMAL},       {"missing", ERROR_FILE_NOT_FOUND, 0},
      {"dir/missing", ERROR_FILE_NOT_FOUND, 0},  {"nodir/missing", ERROR_PATH_NOT_FOUND, 0},
      {"file/missing", ERROR_PATH_NOT_FOUND, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FILESTATUS3 info{};
    EXPECT_EQ(DosQueryPathInfo(c.path, FIL_STANDARD, &info, sizeof info), c.rc);
    // The attributes are compared only after success and only in the directory bit, so FILE_NORMAL
    // here means no more than "not a directory".
    if (c.rc == NO_ERROR) {
      EXPECT_EQ(info.attrFile & FILE_DIRECTORY, c.attributes);
    }
  }
  FILESTATUS3 info{};
  ASSERT_EQ(DosQueryPathInfo("file", FIL_STANDARD, &info, sizeof info), NO_ERROR);
  EXPECT_EQ(info.cbFile, 5u);
  EXPECT_EQ(DosQueryPathInfo("file", 2, &info, sizeof info), ERROR_INVALID_LEVEL);
  EXPECT_EQ(DosQueryPathInfo("file", FIL_STANDARD, &info, sizeof info - 1), ERROR_BUFFER_OVERFLOW);
}

TEST_F(FilesTest, DeleteRemovesRegularFilesOnly) {
  const struct {
    const char* path;
    APIRET rc;
    bool goneAfter;
  } cases[] = {
      {"missing", ERROR_FILE_NOT_FOUND, true},
      {"nodir/missing", ERROR_PATH_NOT_FOUND, true},
      {"dir", ERROR_ACCESS_DENIED, false},
      {"fifo", ERROR_ACCESS_DENIED, false},
      {"dangling", ERROR_FILE_NOT_FOUND, false},
      {"link", NO_ERROR, true},  // the link, not the file it points to
      {"file", NO_ERROR, true},
  };
  // The rows run in order on one directory: link goes before file, so that file is still there to
  // show that the deletion did not follow the link.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DosDelete(c.path), c.rc);
    // exists uses lstat, so a dangling link that was not deleted still counts as present.
    EXPECT_EQ(!ScratchDir::exists(c.path), c.goneAfter);
    if (std::string(c.path) == "link") {
      EXPECT_TRUE(ScratchDir::exists("file"));
    }
  }
}

TEST_F(FilesTest, CurrentDirectoryHasNoLeadingSeparator) {
  ULONG disk = 0, logical = 0;
  EXPECT_EQ(DosQueryCurrentDisk(&disk, &logical), NO_ERROR);
  EXPECT_EQ(disk, 3u);

  // The call leaves out the root separator: /tmp/x is reported as tmp/x.
  const std::string expected = dir_.path().string().substr(1);
  char buf[CCHMAXPATH];
  ULONG cb = sizeof buf;
  ASSERT_EQ(DosQueryCurrentDir(0, reinterpret_cast<PBYTE>(buf), &cb), NO_ERROR);
  EXPECT_EQ(buf, expected);

  // Three bytes cannot hold the path. The failed call puts the size needed into cb, the
  // terminating NUL included.
  cb = 3;
  EXPECT_EQ(DosQueryCurrentDir(0, reinterpret_cast<PBYTE>(buf), &cb), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(cb, expected.size() + 1);
  EXPECT_EQ(DosQueryCurrentDir(4, reinterpret_cast<PBYTE>(buf), &cb), ERROR_INVALID_DRIVE);

  ASSERT_EQ(::chdir("/"), 0);
  cb = sizeof buf;
  ASSERT_EQ(DosQueryCurrentDir(3, reinterpret_cast<PBYTE>(buf), &cb), NO_ERROR);
  EXPECT_STREQ(buf, "");
}

std::vector<std::string> g_events;
void recordEvent(PCSZ line, PVOID) { g_events.emplace_back(line); }

TEST_F(FilesTest, BeepIsReportedAsAnEvent) {
  g_events.clear();
  PmSetEventHook(recordEvent, nullptr);
  EXPECT_EQ(DosBeep(1000, 1000), NO_ERROR);
  // A refused frequency must leave no event, so the list compared below holds just the first beep.
  EXPECT_EQ(DosBeep(10, 100), ERROR_INVALID_FREQUENCY);
  // Unhooked before the comparison, so that beeps in later tests do not add to g_events.
  PmSetEventHook(nullptr, nullptr);
  EXPECT_EQ(g_events, std::vector<std::string>{"beep 1000 1000"});
}

TEST_F(FilesTest, EveryCallCanBeMadeToFail) {
  FILEFINDBUF3 find;
  FILESTATUS3 status;
  ULONG count = 1, disk = 0, cb = 0;
  HDIR hdir = HDIR_SYSTEM;
  // No search has been started here and DosQueryCurrentDir gets no buffer: the injected code has
  // to come back before such arguments matter.
  const struct {
    const char* op;
    std::function<APIRET()> call;
  } cases[] = {
      {"DosFindFirst",
       [&] { return DosFindFirst("*", &hdir, 0, &find, sizeof find, &count, FIL_STANDARD); }},
      {"DosFindNext", [&] { return DosFindNext(HDIR_SYSTEM, &find, sizeof find, &count); }},
      {"DosFindClose", [&] { return DosFindClose(HDIR_SYSTEM); }},
      {"DosQueryPathInfo",
       [&] { return DosQueryPathInfo("file", FIL_STANDARD, &status, sizeof status); }},
      {"DosDelete", [&] { return DosDelete("file"); }},
      {"DosQueryCurrentDisk", [&] { return DosQueryCurrentDisk(&disk, nullptr); }},
      {"DosQueryCurrentDir", [&] { return DosQueryCurrentDir(0, nullptr, &cb); }},
      {"DosBeep", [&] { return DosBeep(1000, 10); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    PmFaultSet(c.op, 1, 0x4242);
    EXPECT_EQ(c.call(), 0x4242u);
    EXPECT_EQ(PmFaultCalls(c.op), 1u);
  }
  // The faulted DosDelete must return before it touches the disk.
  EXPECT_TRUE(ScratchDir::exists("file"));
}

}  // namespace
