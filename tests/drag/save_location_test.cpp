// Where another program may ask a drag of ours to save a file: the leaf offered for
// a table's name, which locations name a folder for it, and the file created there
// (exclusively, never through a symbolic link, removed again when not kept).
#include "pm/drag/save_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using pm::drag::save::foldersOf;
using pm::drag::save::leafFor;
using pm::drag::save::NewFile;
using pm::drag::save::Place;
using pm::drag::save::placeOf;

TEST(SaveLocation, LeafForAName) {
  struct Case {
    std::string name, leaf;
  } cases[] = {
      {"Customers", "Customers.txt"},
      {"a/b", "a_b.txt"},
      {"tab\there\n", "tab_here_.txt"},
      {"Kunden\xc3\xa4", "Kunden\xc3\xa4.txt"},  // UTF-8 kept
      {"bad\xff\xc3", "bad__.txt"},              // not UTF-8: each byte replaced
      {"over\xc0\xaflong", "over__long.txt"},    // an overlong "/" is no way around
      {"..", "...txt"},                          // never a folder's name
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(leafFor(c.name), c.leaf) << c.name;
}

TEST(SaveLocation, WhichLocationsNameAFolder) {
  const std::string leaf = "Customers.txt";
  struct Case {
    const char* what;
    std::string location;
    std::vector<std::string> folders;  // empty: refused
  } cases[] = {
      {"rox-filer: raw, no host", "file:///home/u/Customers.txt", {"/home/u"}},
      {"pcmanfm: escaped, NUL at the end",
       std::string("file:///home/u/a%20b/Customers.txt") + '\0',
       {"/home/u/a%20b", "/home/u/a b"}},
      {"escaped leaf", "file:///home/u/Cust%6Fmers.txt", {"/home/u"}},
      {"localhost", "file://localhost/tmp/Customers.txt", {"/tmp"}},
      {"this host", "file://here.example/tmp/Customers.txt", {"/tmp"}},
      {"in the root folder", "file:///Customers.txt", {"/"}},
      {"no authority", "file:/tmp/Customers.txt", {"/tmp"}},
      {"scheme in capitals", "FILE:///tmp/Customers.txt", {"/tmp"}},
      {"another host", "file://elsewhere/tmp/Customers.txt", {}},
      {"not a file", "http://localhost/tmp/Customers.txt", {}},
      {"another leaf", "file:///tmp/Orders.txt", {}},
      {"the leaf as a folder", "file:///tmp/Customers.txt/", {}},
      {"an escaped slash in the leaf", "file:///tmp/x%2FCustomers.txt", {}},
      {"a NUL inside", std::string("file:///tmp\0/Customers.txt", 26), {}},
      {"an escaped NUL", "file:///tmp%00/Cust%6Fmers.txt", {}},
      {"a broken escape", "file:///tmp/Customers.tx%7", {}},
      {"relative", "file:tmp/Customers.txt", {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(foldersOf(c.location, leaf, "here.example"), c.folders) << c.what;
  // A leaf holding "%" is matched as it is, not decoded.
  EXPECT_EQ(foldersOf("file:///tmp/100%25.txt", "100%25.txt", ""),
            std::vector<std::string>{"/tmp"});
  EXPECT_EQ(foldersOf("file:///tmp/100%25.txt", "100%.txt", ""), std::vector<std::string>{"/tmp"});
}

// A location without a host lies on the machine of the window that named it.
TEST(SaveLocation, WhereALocationLies) {
  struct Case {
    const char* what;
    std::string location, peerHost;
    Place place;
  } cases[] = {
      {"no host, the window says nothing", "file:///tmp/C.txt", "", Place::Here},
      {"no host, a window of this machine", "file:///tmp/C.txt", "here.example", Place::Here},
      {"no host, the short name of this machine", "file:///tmp/C.txt", "here", Place::Here},
      {"no host, a window of another machine", "file:///tmp/C.txt", "elsewhere", Place::Elsewhere},
      {"localhost of another machine", "file://localhost/tmp/C.txt", "elsewhere", Place::Elsewhere},
      {"this host named", "file://HERE.example/tmp/C.txt", "", Place::Here},
      {"another host named", "file://elsewhere/tmp/C.txt", "here.example", Place::Elsewhere},
      {"a host that only begins like ours", "file://here.example.evil/tmp/C.txt", "",
       Place::Elsewhere},
      {"not a file", "http://here.example/tmp/C.txt", "", Place::NotAFile},
      {"no path after the host", "file://here.example", "", Place::NotAFile},
  };
  for (const Case& c : cases)
    EXPECT_EQ(placeOf(c.location, "here.example", c.peerHost), c.place) << c.what;
}

class NewFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pm_save_XXXXXX").string();
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    dir_ = tmpl;
  }
  void TearDown() override {
    chmod(dir_.c_str(), 0700);
    std::filesystem::remove_all(dir_);
  }
  std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::string dir_;
};

TEST_F(NewFileTest, CreatedKeptOrRemoved) {
  const std::string path = dir_ + "/Customers.txt";
  {
    NewFile f({dir_ + "/none", dir_}, "Customers.txt");  // the first folder that opens
    ASSERT_EQ(f.status(), NewFile::Status::Created);
    ASSERT_EQ(write(f.fd(), "rows\n", 5), 5);
    EXPECT_TRUE(f.keep());
  }
  EXPECT_EQ(slurp(path), "rows\n");
  std::filesystem::remove(path);
  {
    NewFile f({dir_}, "Customers.txt");
    ASSERT_EQ(f.status(), NewFile::Status::Created);
    ASSERT_EQ(write(f.fd(), "part", 4), 4);
    f.remove();
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  {
    NewFile f({dir_}, "Customers.txt");  // neither kept nor removed: gone with it
    ASSERT_EQ(f.status(), NewFile::Status::Created);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(NewFileTest, NothingThereIsOpenedOrReplaced) {
  const std::string path = dir_ + "/Customers.txt", outside = dir_ + "/outside";
  std::ofstream(path) << "mine\n";
  {
    NewFile f({dir_}, "Customers.txt");
    EXPECT_EQ(f.status(), NewFile::Status::Exists);
  }
  EXPECT_EQ(slurp(path), "mine\n");
  std::filesystem::remove(path);

  // A symbolic link, dangling or not, is never followed.
  std::filesystem::create_symlink(outside, path);
  {
    NewFile f({dir_}, "Customers.txt");
    EXPECT_EQ(f.status(), NewFile::Status::Exists);
  }
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_TRUE(std::filesystem::is_symlink(path));
}

// Runs `check` in a child that has given up root (root writes into any folder, and
// reads any); its exit status.
int unprivileged(const std::function<int()>& check) {
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    _exit(check());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(NewFileTest, ReadOnlyFolderFails) {
  chmod(dir_.c_str(), 0555);
  EXPECT_EQ(unprivileged([&] {
              NewFile f({dir_}, "Customers.txt");
              return f.status() == NewFile::Status::Failed ? 0 : 1;
            }),
            0);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

// A drop box: a folder the user may write into but not list. The file is made
// there, and removed again when the save fails.
TEST_F(NewFileTest, AFolderThatMayBeWrittenButNotReadTakesTheFile) {
  chmod(dir_.c_str(), 0733);
  EXPECT_EQ(unprivileged([&] {
              NewFile f({dir_}, "Customers.txt");
              if (f.status() != NewFile::Status::Created) return 1;
              if (write(f.fd(), "rows\n", 5) != 5 || !f.keep()) return 3;
              NewFile g({dir_}, "Orders.txt");
              if (g.status() != NewFile::Status::Created) return 4;
              g.remove();
              return 0;
            }),
            0);
  EXPECT_EQ(slurp(dir_ + "/Customers.txt"), "rows\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/Orders.txt"));
}

}  // namespace
