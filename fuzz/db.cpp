// Fuzz target: the table database reader (app/dbaccess.cpp).
//
// Input: the bytes of the database file dbase_1.db, written into a private
// temporary directory that is the current directory while the target runs; its
// first line, cut at a NUL, is also used as a table name. Each run lists the tables
// as the program does (with its 260-byte name buffer), renders every listed table
// (up to a bound that keeps one run fast) and the fuzzed name, qualified and bare,
// and lists the tables once more into a tiny buffer of exactly its size. Checked
// besides memory safety: every listed name is a terminated string of the file
// dbase_1 (cut to the buffer) without a trailing line feed; an enumeration that has
// answered FALSE answers FALSE again; the enumeration releases the shared directory
// search; a listed table either renders (TRUE, output file present) or the failure
// is reported through Msg; a rendering that answers TRUE leaves its file. Msg here
// only counts its calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "vorlante.h"

namespace {

int messages = 0;

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz_db: invariant broken: %s\n", what);
    std::abort();
  }
}

// The private directory, made once, entered for each run and left again, so that
// the fuzzer's own relative paths (corpus, artifacts) keep working; removed at exit.
std::string scratch;
int home = -1;

void removeScratch() {
  if (scratch.empty()) return;
  ::unlink((scratch + "/dbase_1.db").c_str());
  ::unlink((scratch + "/out.txt").c_str());
  ::rmdir(scratch.c_str());
}

void enterScratch() {
  if (scratch.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorlante-fuzz-XXXXXX";
    require(::mkdtemp(templ.data()) != nullptr, "a temporary directory");
    scratch = templ;
    std::atexit(removeScratch);
  }
  home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  require(home >= 0, "the current directory can be reopened");
  require(::chdir(scratch.c_str()) == 0, "entering the temporary directory");
}

void leaveScratch() {
  require(::fchdir(home) == 0, "going back to the starting directory");
  ::close(home);
}

void writeDatabase(std::string_view bytes) {
  FILE* f = std::fopen("dbase_1.db", "wb");
  require(f != nullptr, "writing dbase_1.db");
  require(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(), "writing dbase_1.db");
  require(std::fclose(f) == 0, "writing dbase_1.db");
}

bool outputExists() {
  struct stat st;
  return ::stat("out.txt", &st) == 0 && S_ISREG(st.st_mode);
}

// Renders name into out.txt, made empty first as the drop target makes it; true
// when it answered TRUE.
bool render(const std::string& name) {
  ::unlink("out.txt");
  const int fd = ::open("out.txt", O_WRONLY | O_CREAT | O_EXCL, 0600);
  require(fd >= 0, "creating out.txt");
  ::close(fd);
  std::vector<char> copy(name.begin(), name.end());
  copy.push_back('\0');
  char out[] = "out.txt";
  const bool ok = dbRenderToFile(copy.data(), out) != FALSE;
  require(std::strcmp(copy.data(), name.c_str()) == 0, "the caller's name is not changed");
  if (ok) require(outputExists(), "a finished rendering leaves its file");
  return ok;
}

}  // namespace

void Msg(PCSZ, ...) { ++messages; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enterScratch();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  writeDatabase(bytes);

  std::vector<std::string> tables;
  HENUMTABLES henum = dbBeginEnumTables();
  require(henum != nullptr, "the database file is found");
  char szTableName[CCHMAXPATH];
  while (dbGetNextTable(henum, szTableName, sizeof szTableName)) {
    const size_t len = strnlen(szTableName, sizeof szTableName);
    require(len < sizeof szTableName, "a listed name is terminated");
    require(std::strncmp(szTableName, "dbase_1:", 8) == 0, "a listed name is of dbase_1");
    require(szTableName[len - 1] != '\n', "a listed name has no line feed at its end");
    tables.emplace_back(szTableName, len);
  }
  require(!dbGetNextTable(henum, szTableName, sizeof szTableName),
          "an enumeration that has ended stays ended");
  dbEndEnumTables(henum);
  FILEFINDBUF3 find;
  ULONG count = 1;
  require(DosFindNext(HDIR_SYSTEM, &find, sizeof find, &count) == ERROR_INVALID_HANDLE,
          "the enumeration releases the directory search");

  // Once more with a small buffer of exactly its size (1 to 24 bytes, chosen by the
  // input's length). Lines are then read in other pieces, so other pieces can count
  // as key lines; every name is still cut to the buffer and begins with the file's.
  const long cbSmall = 1 + static_cast<long>(size % 24);
  std::vector<char> small(static_cast<size_t>(cbSmall));
  henum = dbBeginEnumTables();
  require(henum != nullptr, "the database file is found again");
  while (dbGetNextTable(henum, small.data(), cbSmall)) {
    const size_t len = strnlen(small.data(), small.size());
    require(len < small.size(), "a cut name is terminated");
    require(std::string_view("dbase_1:").substr(0, len) ==
                std::string_view(small.data(), std::min<size_t>(len, 8)),
            "a cut name begins with the file's name");
  }
  dbEndEnumTables(henum);

  size_t rendered = 0;
  for (const std::string& table : tables) {
    if (++rendered > 32) break;
    messages = 0;
    if (!render(table)) require(messages > 0, "a listed table renders or the failure is reported");
  }

  std::string name(bytes.substr(0, bytes.find('\n')));
  name = name.substr(0, name.find('\0'));
  render(name);
  render("dbase_1:" + name);
  leaveScratch();
  return 0;
}
