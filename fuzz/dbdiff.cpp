// Differential fuzz target: the program's table database reader (app/dbaccess.cpp)
// against the reference reader that takes one byte at a time through stdio
// (tests/db/reference_db.cpp). Both run on the same file and must agree exactly.
//
// Input: four parameter bytes, then the bytes of the database file dbase_1.db,
// written into a private temporary directory that is the current directory while
// the target runs. The parameters choose the program reader's block size (1 byte to
// its full 256 KB, so that pieces and keys cross block boundaries), a seed for the
// buffer sizes of the calls, and the Nth call at which a fault is injected.
//
// Compared:
// - Piece by piece: the same sequence of piece reads, each with its own buffer
//   size, some of them after the program reader passed over data pieces in bulk;
//   the bytes passed over must be the pieces the reference reads in between (none
//   holding the key), and every piece, length, end-of-file and error state after
//   it must be the same.
// - Call by call: whole enumerations with the program's 260-byte buffer and with a
//   sequence of tiny ones; every answer, every byte of the buffer after TRUE, every
//   message.
// - Every listed table and a name taken from the input rendered by both: result,
//   output file, messages; after the 260-byte listing (the program may then start
//   at the key line it noted), after the tiny one, and after the file changed.
// - The same with a read fault or a write fault at the Nth call, counted alike.
// Msg records the texts, as in the database tests.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tests/db/recorded_msg.h"
#include "tests/db/reference_db.h"

namespace {

std::vector<std::string>& messages = recordedMessages();

[[noreturn]] void broken(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "fuzz_dbdiff: the readers differ: %s %s\n", what, detail.c_str());
  std::abort();
}

void same(bool equal, const char* what, const std::string& detail = "") {
  if (!equal) broken(what, detail);
}

std::string scratch;
int home = -1;

void removeScratch() {
  if (scratch.empty()) return;
  for (const char* f : {"dbase_1.db", "out.txt"}) ::unlink((scratch + "/" + f).c_str());
  ::rmdir(scratch.c_str());
}

void enterScratch() {
  if (scratch.empty()) {
    // In memory where there is a tmpfs: a run creates and deletes hundreds of files,
    // which a disk file system makes wait for its journal.
    const char* tmp = std::getenv("TMPDIR");
    if (!tmp || !*tmp) tmp = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string templ = std::string(tmp) + "/vorlante-dbdiff-XXXXXX";
    if (!::mkdtemp(templ.data())) broken("no temporary directory");
    scratch = templ;
    std::atexit(removeScratch);
  }
  home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home < 0 || ::chdir(scratch.c_str()) != 0) broken("cannot enter the temporary directory");
}

void leaveScratch() {
  if (::fchdir(home) != 0) broken("cannot go back");
  ::close(home);
}

// A new file each time: emptying one that holds data would make the file system
// write it out first.
void writeFile(const char* name, std::string_view bytes) {
  ::unlink(name);
  FILE* f = std::fopen(name, "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
    broken("cannot write", name);
}

std::string readFile(const char* name) {
  std::string out;
  FILE* f = std::fopen(name, "rb");
  if (!f) return "<none>";
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// Buffer sizes of the calls: a small generator over sizes that matter (the empty
// and one-byte buffers, a piece that just holds the key, the program's 260).
struct Sizes {
  uint32_t state;
  long next() {
    static const long kSizes[] = {1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 17, 32, 259, 260, 261, 700};
    state = state * 1103515245u + 12345u;
    return kSizes[(state >> 16) % (sizeof kSizes / sizeof kSizes[0])];
  }
  bool coin() {
    state = state * 1103515245u + 12345u;
    return (state >> 20) & 1;
  }
};

// ---- piece by piece ------------------------------------------------------------------

void comparePieces(uint32_t seed) {
  FILE* ref = std::fopen("dbase_1.db", "r");
  PDBSTREAM fast = dbOpenStream("dbase_1.db");
  if (!ref || !fast) broken("cannot open the file");
  Sizes sizes{seed};
  std::vector<char> a(701), b(701);
  for (int step = 0; step < 4000; ++step) {
    const long cb = sizes.next();
    if (sizes.coin()) {
      // The program passes over data pieces; the reference reads them one by one.
      char* text = nullptr;
      size_t length = 0;
      FILE* skipped = open_memstream(&text, &length);
      if (!skipped) broken("no stream for skipped pieces");
      same(dbSkipDataPieces(fast, cb, skipped) != FALSE, "skipping reports a write failure");
      std::fclose(skipped);
      const std::string passed(text, length);
      std::free(text);
      std::string read;
      while (read.size() < passed.size()) {
        long got = refReadLine(ref, a.data(), cb);
        same(got > 0, "skipped bytes the reference cannot read");
        same(!memmem(a.data(), static_cast<size_t>(got), "TABLEKEY=>", 10),
             "skipped a piece holding the key");
        read.append(a.data(), static_cast<size_t>(got));
      }
      same(read == passed, "skipped pieces", std::to_string(read.size()));
    }
    std::memset(a.data(), 'a', a.size());
    std::memset(b.data(), 'a', b.size());
    const long ra = refReadLine(ref, a.data(), cb);
    const long rb = dbReadPiece(fast, b.data(), cb);
    same(ra == rb, "piece length", std::to_string(ra) + " " + std::to_string(rb));
    same(a == b, "piece bytes");
    same((std::feof(ref) != 0) == (dbStreamEof(fast) != FALSE), "end of file after a piece");
    same((std::ferror(ref) != 0) == (dbStreamError(fast) != FALSE), "read error after a piece");
    if (std::feof(ref) || std::ferror(ref)) break;
  }
  std::fclose(ref);
  dbCloseStream(fast);
}

// ---- call by call --------------------------------------------------------------------

struct Call {
  BOOL result;
  std::string buffer;  // every byte of it
  size_t messages;
};

struct Listing {
  bool opened;
  std::vector<Call> calls;
  std::vector<std::string> messages;
  unsigned long reads;
  std::vector<std::string> tables;  // names listed with 260 bytes
};

template <typename Begin, typename Next, typename End>
Listing enumerate(Begin begin, Next next, End end, uint32_t seed, bool tiny) {
  messages.clear();
  Listing l;
  auto henum = begin();
  l.opened = henum != nullptr;
  Sizes sizes{seed};
  for (int extra = 0; henum && extra < 2 && l.calls.size() < 5000;) {
    const long cb = tiny ? sizes.next() : CCHMAXPATH;
    std::string buf(static_cast<size_t>(cb), 'x');
    BOOL r = next(henum, buf.data(), cb);
    l.calls.push_back({r, buf, messages.size()});
    if (r && cb == CCHMAXPATH) l.tables.emplace_back(buf.c_str());
    if (!r) ++extra;
  }
  end(henum);
  l.messages = messages;
  l.reads = PmFaultCalls("dbaccess:fgets");
  return l;
}

void sameListing(const Listing& r, const Listing& f, const char* what) {
  same(r.opened == f.opened, what, "opened");
  same(r.calls.size() == f.calls.size(), what, "number of calls");
  for (size_t i = 0; i < r.calls.size(); ++i) {
    same(r.calls[i].result == f.calls[i].result, what, "answer of call " + std::to_string(i));
    // After FALSE the buffer holds no name; what the line reading left there is of
    // no use to the caller and is not compared.
    if (r.calls[i].result)
      same(r.calls[i].buffer == f.calls[i].buffer, what, "buffer of call " + std::to_string(i));
    same(r.calls[i].messages == f.calls[i].messages, what, "messages by call " + std::to_string(i));
  }
  same(r.messages == f.messages, what, "messages");
  same(r.reads == f.reads, what, "reads counted");
}

Listing listBoth(uint32_t seed, bool tiny, const char* fault, ULONG nth, const char* what) {
  PmFaultClear();
  if (fault) PmFaultSet(fault, nth, 0);
  Listing r = enumerate(refBeginEnumTables, refGetNextTable, refEndEnumTables, seed, tiny);
  PmFaultClear();
  if (fault) PmFaultSet(fault, nth, 0);
  Listing f = enumerate(dbBeginEnumTables, dbGetNextTable, dbEndEnumTables, seed, tiny);
  PmFaultClear();
  sameListing(r, f, what);
  return f;
}

// ---- rendering -----------------------------------------------------------------------

struct Rendering {
  BOOL result;
  std::string output;
  std::vector<std::string> messages;
  unsigned long reads, writes;
};

template <typename Render>
Rendering renderOne(Render render, const std::string& table, const char* fault, ULONG nth) {
  // The output is the empty file that the drop target made.
  writeFile("out.txt", "");
  std::vector<char> name(table.begin(), table.end());
  name.push_back('\0');
  char out[] = "out.txt";
  messages.clear();
  PmFaultClear();
  if (fault) PmFaultSet(fault, nth, 0);
  Rendering r;
  r.result = render(name.data(), out);
  r.reads = PmFaultCalls("dbaccess:fgets");
  r.writes = PmFaultCalls("dbaccess:fwrite");
  PmFaultClear();
  r.output = readFile("out.txt");
  r.messages = messages;
  return r;
}

void renderBoth(const std::vector<std::string>& tables, const char* fault, ULONG nth,
                const char* what) {
  size_t count = 0;
  for (const std::string& t : tables) {
    if (++count > 40) break;
    Rendering r = renderOne(refRenderToFile, t, fault, nth);
    Rendering f = renderOne(dbRenderToFile, t, fault, nth);
    same(r.result == f.result, what, "result for " + t);
    same(r.output == f.output, what, "output for " + t);
    same(r.messages == f.messages, what, "messages for " + t);
    same(r.reads == f.reads && r.writes == f.writes, what, "calls counted for " + t);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const size_t kBlocks[] = {1, 2, 3, 7, 16, 64, 300, 256 * 1024};
  uint8_t p[4] = {7, 0, 0, 0};
  for (size_t i = 0; i < 4 && i < size; ++i) p[i] = data[i];
  const std::string_view bytes =
      size > 4 ? std::string_view(reinterpret_cast<const char*>(data) + 4, size - 4) : "";
  const uint32_t seed = p[2] | (p[3] << 8);
  const ULONG nth = 1 + p[1] % 24;

  enterScratch();
  writeFile("dbase_1.db", bytes);
  dbSetReadBlock(kBlocks[p[0] % 8]);

  comparePieces(seed);

  Listing listed = listBoth(seed, false, nullptr, 0, "listing");
  std::string name(bytes.substr(0, bytes.find('\n')));
  name = name.substr(0, name.find('\0'));
  std::vector<std::string> tables = listed.tables;
  tables.push_back("dbase_1:" + name);
  tables.push_back(name);
  renderBoth(tables, nullptr, 0, "rendering after the listing");

  listBoth(seed, true, nullptr, 0, "listing into tiny buffers");
  renderBoth(tables, nullptr, 0, "rendering after the tiny listing");

  listBoth(seed, false, "dbaccess:fgets", nth, "listing with a read fault");
  renderBoth(tables, "dbaccess:fgets", nth, "rendering with a read fault");
  renderBoth(tables, "dbaccess:fwrite", nth, "rendering with a write fault");

  // The file changes after the listing: whatever was noted no longer holds.
  listBoth(seed, false, nullptr, 0, "listing again");
  std::string changed(bytes);
  changed.insert(0, p[1] & 1 ? "TABLEKEY=>" + name + "\nfirst\n" : "x\n");
  writeFile("dbase_1.db", changed);
  renderBoth(tables, nullptr, 0, "rendering after the file changed");

  dbSetReadBlock(256 * 1024);
  leaveScratch();
  return 0;
}
