// What another program drops is taken in: a text's label, the copy of a dropped
// file checked against the file as it was dropped (part by part, so that a change
// between two parts is seen), and the bounds of a dropped text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "pm/drag/dropped_files.h"
#include "pm/drag/dropped_text.h"
#include "pm/drag/file_copy.h"

namespace {

using pm::drag::dropped::CopyWorker;
using pm::drag::dropped::Failure;
using pm::drag::dropped::FileCopy;
using pm::drag::dropped::readableFiles;
using pm::drag::dropped::TextIntake;
using pm::drag::dropped::textLabel;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Folder {
 public:
  Folder() {
    char tmpl[] = "/tmp/pm_intake_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

TEST(DroppedText, Label) {
  struct Case {
    std::string text;
    size_t max;
    std::string label;
  } cases[] = {
      {"Dear Jones,\nyour chairs\tare ready.\n", 94, "Dear Jones, your chairs are ready."},
      {"  \n\n  leading blanks  ", 94, "leading blanks"},
      {"a/b/c", 94, "a_b_c"},
      {"one two three four", 12, "one two"},                              // at a blank near the end
      {"abcdefghijklmnop", 10, "abcdefghij"},                             // no blank: at the size
      {"xx \xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4", 8, "xx \xc3\xa4\xc3\xa4"},  // whole characters
      {"\x01\x7f", 94, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(textLabel(c.text, c.max), c.label) << c.text;
}

// A file of three parts and a half, changed (or not) after the check or after its
// first part was copied.
TEST(DroppedFiles, ACopyEndsWithTheFileAsItWasDropped) {
  Folder dir;
  const std::string bytes(FileCopy::kPart * 3 + FileCopy::kPart / 2, 'x');
  struct Case {
    const char* what;
    bool afterFirstPart;  // else before the copy begins
    std::function<void(const std::string&)> change;
    Failure failure;
  } cases[] = {
      {"left alone", true, [](const std::string&) {}, Failure::None},
      {"truncated while it is copied", true,
       [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), FileCopy::kPart), 0); },
       Failure::Changed},
      {"grown while it is copied", true,
       [](const std::string& p) { std::ofstream(p, std::ios::app) << "more"; }, Failure::Changed},
      {"truncated before the copy", false,
       [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 10), 0); }, Failure::Changed},
      {"swapped before the copy", false,
       [&](const std::string& p) {
         std::ofstream(p + ".new") << bytes;
         ASSERT_EQ(std::rename((p + ".new").c_str(), p.c_str()), 0);
       },
       Failure::Changed},
      {"gone before the copy", false, [](const std::string& p) { unlink(p.c_str()); },
       Failure::Changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string from = dir / "from.txt", to = dir / "TEMP.0";
    std::ofstream(from, std::ios::trunc) << bytes;
    std::ofstream(to, std::ios::trunc).close();
    auto files = readableFiles({"file://" + from}, "");
    ASSERT_EQ(files.size(), 1u);
    FileCopy copy(files[0], to);
    if (!c.afterFirstPart) c.change(from);
    FileCopy::Step s = copy.step();
    if (c.afterFirstPart) {
      ASSERT_EQ(s, FileCopy::Step::More);
      c.change(from);
    }
    while (s == FileCopy::Step::More) s = copy.step();
    EXPECT_EQ(copy.failure(), c.failure);
    EXPECT_EQ(s, c.failure == Failure::None ? FileCopy::Step::Done : FileCopy::Step::Failed);
    if (c.failure == Failure::None) {
      EXPECT_EQ(readAll(to), bytes);
    }
  }
}

// The worker runs copies off the caller's thread and tells of each through its
// descriptor; a full disk is the program's "Out of disk space!".
TEST(DroppedFiles, TheWorkerTellsEachOutcome) {
  Folder dir;
  std::ofstream(dir / "a.txt") << "alpha\n";
  std::ofstream(dir / "TEMP.0").close();
  auto files = readableFiles({"file://" + (dir / "a.txt")}, "");
  ASSERT_EQ(files.size(), 1u);
  CopyWorker worker;
  ASSERT_TRUE(worker.ok());
  worker.add(7, std::make_unique<FileCopy>(files[0], dir / "TEMP.0"));
  worker.add(8, std::make_unique<FileCopy>(files[0], "/dev/full"));
  std::vector<CopyWorker::Result> results;
  for (int i = 0; i < 1000 && results.size() < 2; ++i) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(worker.readyFd(), &set);
    timeval tv{0, 10000};
    if (select(worker.readyFd() + 1, &set, nullptr, nullptr, &tv) > 0)
      for (auto& r : worker.take()) results.push_back(r);
  }
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].item, 7u);
  EXPECT_EQ(results[0].failure, Failure::None);
  EXPECT_EQ(readAll(dir / "TEMP.0"), "alpha\n");
  EXPECT_EQ(results[1].item, 8u);
  EXPECT_EQ(failureText(results[1].failure), "Out of disk space!");
}

TEST(DroppedText, ATextIsBoundedAndReadFromADescriptorWithoutWaiting) {
  Folder dir;
  {
    TextIntake t(open((dir / "small").c_str(), O_WRONLY | O_CREAT, 0600), 8);
    EXPECT_TRUE(t.feed("12345"));
    EXPECT_FALSE(t.feed("6789"));  // beyond the room there is
    EXPECT_EQ(t.failure(), Failure::OutOfSpace);
    EXPECT_FALSE(t.finish());
  }
  {
    TextIntake t(open("/dev/full", O_WRONLY), 1 << 20);
    EXPECT_FALSE(t.feed("x"));
    EXPECT_EQ(t.failure(), Failure::OutOfSpace);
  }
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
  TextIntake t(open((dir / "piped").c_str(), O_WRONLY | O_CREAT, 0600), 1 << 20);
  EXPECT_EQ(t.readFrom(p[0]), pm::backend::TextData::More);  // nothing yet: no wait
  ASSERT_EQ(write(p[1], "hello\r", 6), 6);                   // CR LF, across two parts
  EXPECT_EQ(t.readFrom(p[0]), pm::backend::TextData::More);
  ASSERT_EQ(write(p[1], "\nworld\r", 7), 7);
  close(p[1]);
  EXPECT_EQ(t.readFrom(p[0]), pm::backend::TextData::End);
  close(p[0]);
  EXPECT_TRUE(t.finish());
  EXPECT_EQ(t.start(), "hello\nworld\r");
  EXPECT_EQ(readAll(dir / "piped"), "hello\nworld\r");  // a lone CR stays
}

}  // namespace
