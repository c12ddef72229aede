// Differential fuzz target: the viewer's text reader (dbOpenTextStream and
// dbReadTextPiece of app/dbaccess.cpp) against the C library's fgets on the same
// file. They must agree call by call.
//
// Input: two parameter bytes, then the bytes of the file, written into a private
// temporary directory. The parameters choose the reader's block size (1 byte to its
// full 256 KB, so that pieces cross block boundaries) and a seed for the buffer size
// of each call (2 bytes up, the viewer's 260 among them).
//
// Compared for every call, until fgets gives NULL: whether a piece was read, every
// byte of the buffer (NUL bytes and carriage returns included, and what lies past
// the piece's end), and the piece's length against the bytes fgets took from the
// file. A stream that fgets ends must give nothing more from the reader either.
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

#include "vorlante.h"

namespace {

[[noreturn]] void broken(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "fuzz_textdiff: the readers differ: %s %s\n", what, detail.c_str());
  std::abort();
}

void same(bool equal, const char* what, const std::string& detail = "") {
  if (!equal) broken(what, detail);
}

std::string path;

void removeFile() {
  if (path.empty()) return;
  ::unlink(path.c_str());
  ::rmdir(path.substr(0, path.rfind('/')).c_str());
}

// A new file each time, in memory where there is a tmpfs.
void writeFile(std::string_view bytes) {
  if (path.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    if (!tmp || !*tmp) tmp = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string templ = std::string(tmp) + "/vorlante-textdiff-XXXXXX";
    if (!::mkdtemp(templ.data())) broken("no temporary directory");
    path = templ + "/TEMP.0";
    std::atexit(removeFile);
  }
  ::unlink(path.c_str());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
    broken("cannot write the file");
}

}  // namespace

// The program's error reporter; the text reader reports nothing.
void Msg(PCSZ, ...) { broken("a message"); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const size_t kBlocks[] = {1, 2, 3, 7, 16, 64, 300, 256 * 1024};
  static const long kSizes[] = {2, 3, 4, 5, 9, 17, 258, 259, 260, 261, 700};
  uint8_t p[2] = {7, 0};
  for (size_t i = 0; i < 2 && i < size; ++i) p[i] = data[i];
  const std::string_view bytes =
      size > 2 ? std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2) : "";
  uint32_t state = p[1];

  writeFile(bytes);
  dbSetReadBlock(kBlocks[p[0] % 8]);
  FILE* ref = std::fopen(path.c_str(), "r");
  PDBSTREAM fast = dbOpenTextStream(path.c_str());
  if (!ref || !fast) broken("cannot open the file");

  std::vector<char> a(701), b(701);
  for (long call = 0;; ++call) {
    state = state * 1103515245u + 12345u;
    const long cb = kSizes[(state >> 16) % (sizeof kSizes / sizeof kSizes[0])];
    std::memset(a.data(), 'a', a.size());
    std::memset(b.data(), 'a', b.size());
    const long before = std::ftell(ref);
    const bool read = std::fgets(a.data(), static_cast<int>(cb), ref) != nullptr;
    const long took = std::ftell(ref) - before;
    const long got = dbReadTextPiece(fast, b.data(), cb);
    const std::string at = "at call " + std::to_string(call) + " of " + std::to_string(cb);
    same(read == (got > 0), "whether a piece was read", at);
    if (!read) break;
    same(got == took, "piece length", at + ": " + std::to_string(took) + " " + std::to_string(got));
    same(a == b, "buffer bytes", at);
  }
  same(dbReadTextPiece(fast, b.data(), 260) == 0, "a piece after the end");

  std::fclose(ref);
  dbCloseStream(fast);
  dbSetReadBlock(256 * 1024);
  return 0;
}
