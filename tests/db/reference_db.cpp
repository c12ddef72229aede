// The reference table database: the reader written as plainly as it can be, one
// byte at a time through stdio, lines held in std::string and searched with find.
// The differential fuzz target runs it and the program's reader (app/dbaccess.cpp)
// on the same files and compares every piece, answer, buffer byte and message, so
// the two are kept apart on purpose: this file takes nothing from the program's
// reader but what both must agree on by definition (the key text, the file
// pattern, the message texts, the names of the injectable faults, and how reads
// and writes are counted for them). Its functions are the program's, prefixed
// "ref"; its state is its own.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "tests/db/reference_db.h"

// The enumeration's state.
struct RefEnum {
  HDIR hdir = HDIR_SYSTEM;
  FILE* stream = nullptr;
  std::string database;  // the file's name up to its first dot
};

namespace {

const std::string kKey = "TABLEKEY=>";
const std::string kEnd = "end_of_database";
const char kNoEnd[] = "No end_of_database statement in database file!\n";

// A database file is read only when it is a regular file or a directory (which
// then fails at its first read): no FIFO or device is ever opened.
FILE* openForReading(const std::string& name) {
  if (PmFaultCheck("dbaccess:fopen", NULL)) return nullptr;
  struct stat st;
  if (stat(name.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return nullptr;
  return fopen(name.c_str(), "re");
}

// The output is the empty file the drop target made (a FIFO there would be waited on).
FILE* openForWriting(const char* name) {
  if (PmFaultCheck("dbaccess:fopen", NULL)) return nullptr;
  return fopen(name, "we");
}

// The next piece of a line as a string; false when nothing could be read (see
// refReadLine, which is this with the caller's buffer).
bool readPiece(FILE* stream, long cbLine, std::string& piece) {
  piece.clear();
  if (cbLine < 2 || PmFaultCheck("dbaccess:fgets", NULL)) return false;
  const size_t most = static_cast<size_t>(cbLine) - 1;
  while (piece.size() < most) {
    int c = getc(stream);
    if (c == EOF) break;
    if (c == '\r') {
      const int after = getc(stream);
      if (after == '\n')
        c = '\n';
      else if (after != EOF)
        ungetc(after, stream);
    }
    piece += static_cast<char>(c);
    if (c == '\n') break;
  }
  return !ferror(stream) && !piece.empty();
}

// The name part of a key line: what follows the first ten bytes.
std::string namePart(const std::string& keyLine) { return keyLine.substr(kKey.size()); }

// Whether a found file's tables can be found again by their qualified names: the
// name is the database name and ".db" after it, and holds no colon.
bool usableName(const std::string& name) {
  const size_t dot = name.find('.');
  return name.find(':') == std::string::npos && dot != std::string::npos &&
         name.compare(dot, std::string::npos, ".db") == 0;
}

// Asks for the next file found until one has a usable name; rc is the answer to
// the search call just made, the result that of the last one.
APIRET nextUsable(HDIR hdir, FILEFINDBUF3& found, APIRET rc) {
  while (rc == NO_ERROR && !usableName(found.achName)) {
    ULONG count = 1;
    rc = DosFindNext(hdir, &found, sizeof found, &count);
  }
  return rc;
}

void startFile(RefEnum* e, const std::string& name) {
  e->database = name.substr(0, name.find('.')).substr(0, CCHMAXPATH - 1);
}

BOOL stopReading(RefEnum* e) {
  fclose(e->stream);
  e->stream = nullptr;
  return FALSE;
}

// Writes the qualified name of the key line into the caller's buffer of cb bytes:
// database, colon, name part, cut to cb - 1 bytes, zeros after; then a line feed
// that ends it as a C string is taken off.
void writeQualified(const RefEnum* e, const std::string& keyLine, PSZ buffer, long cb) {
  std::string name = e->database + ":" + namePart(keyLine);
  name.resize(std::min(name.size(), static_cast<size_t>(cb) - 1));
  name.resize(static_cast<size_t>(cb), '\0');
  name.copy(buffer, name.size());
  const size_t length = strlen(buffer);
  if (length > 0 && buffer[length - 1] == '\n') buffer[length - 1] = '\0';
}

}  // namespace

long refReadLine(FILE* stream, PCH pchLine, long cbLine) {
  if (cbLine < 1) return 0;
  std::string piece;
  const bool read = readPiece(stream, cbLine, piece);
  piece.copy(pchLine, piece.size());
  pchLine[piece.size()] = '\0';
  return read ? static_cast<long>(piece.size()) : 0;
}

PREFENUM refBeginEnumTables(void) {
  RefEnum* e = new (std::nothrow) RefEnum;
  if (!e) {
    Msg("Out of memory in dbBeginEnumTables!");
    return NULL;
  }
  FILEFINDBUF3 found;
  ULONG count = 1;
  APIRET rc =
      DosFindFirst("dbase_?.db", &e->hdir, FILE_NORMAL, &found, sizeof found, &count, FIL_STANDARD);
  if (rc == NO_ERROR) {
    rc = nextUsable(e->hdir, found, rc);
    if (rc == NO_ERROR) e->stream = openForReading(found.achName);
    if (!e->stream) DosFindClose(e->hdir);
  }
  if (!e->stream) {
    delete e;
    return NULL;
  }
  startFile(e, found.achName);
  return e;
}

BOOL refGetNextTable(PREFENUM henum, PSZ pszTableName, long cbTableName) {
  if (!pszTableName || cbTableName < 1) return FALSE;
  memset(pszTableName, 0, static_cast<size_t>(cbTableName));
  RefEnum* e = henum;
  if (!e || !e->stream) return FALSE;

  std::string piece;
  // A piece that ran into the end of the file was the last one.
  while (!feof(e->stream)) {
    // The pieces go through the caller's buffer, as its size is what cuts them.
    const long read = refReadLine(e->stream, pszTableName, cbTableName);
    if (read == 0) {
      Msg(feof(e->stream) ? kNoEnd : "fgets got a bad return code in dbGetNextTable!\n");
      return stopReading(e);
    }
    piece.assign(pszTableName, static_cast<size_t>(read));
    if (piece.find(kKey) == std::string::npos) continue;
    if (namePart(piece).find(kEnd) == std::string::npos) {
      writeQualified(e, piece, pszTableName, cbTableName);
      return TRUE;
    }
    // The end of this file: on to the next one.
    FILEFINDBUF3 found;
    ULONG count = 1;
    APIRET rc = nextUsable(e->hdir, found, DosFindNext(e->hdir, &found, sizeof found, &count));
    if (rc != NO_ERROR) {
      if (rc != ERROR_NO_MORE_FILES) Msg("DosFindNext RC(%lu)", rc);
      return stopReading(e);
    }
    fclose(e->stream);
    e->stream = openForReading(found.achName);
    if (!e->stream) return FALSE;
    startFile(e, found.achName);
  }
  return stopReading(e);
}

void refEndEnumTables(PREFENUM henum) {
  RefEnum* e = henum;
  if (!e) return;
  if (e->stream) fclose(e->stream);
  if (e->hdir) DosFindClose(e->hdir);
  delete e;
}

BOOL refRenderToFile(PSZ pszTableName, PSZ pszFileName) {
  if (!pszTableName || !pszFileName) return FALSE;
  const std::string qualified = pszTableName;
  const size_t colon = qualified.find(':');
  if (colon == std::string::npos) return FALSE;
  const std::string dbFile = qualified.substr(0, colon) + ".db";
  const std::string table = qualified.substr(colon + 1);
  if (dbFile.size() >= CCHMAXPATH) return FALSE;

  FILE* db = openForReading(dbFile);
  if (!db) return FALSE;
  auto fail = [&](FILE* out) {
    if (out) fclose(out);
    fclose(db);
    return FALSE;
  };

  // The table's key line: its name part, without the line feed and cut at a NUL as
  // the listing shows it, is the table's name.
  std::string piece;
  bool found = false;
  while (!found && !feof(db)) {
    if (!readPiece(db, CCHMAXPATH, piece)) {
      Msg(feof(db) ? kNoEnd : "fgets got a bad return code in dbRenderToFile!\n");
      return fail(nullptr);
    }
    if (piece.find(kKey) == std::string::npos) continue;
    if (piece.find(kEnd) != std::string::npos) {
      Msg("Table %s not found in %s!", table.c_str(), dbFile.c_str());
      return fail(nullptr);
    }
    std::string name = namePart(piece);
    if (!name.empty() && name.back() == '\n') name.pop_back();
    found = name.substr(0, name.find('\0')) == table;
  }
  if (!found) return fail(nullptr);

  FILE* out = openForWriting(pszFileName);
  if (!out) {
    Msg("Could not open output file %s", pszFileName);
    return fail(nullptr);
  }
  // Its lines, up to the next key line or the end of the file.
  BOOL result = FALSE;
  while (readPiece(db, CCHMAXPATH, piece)) {
    if (piece.find(kKey) != std::string::npos) {
      result = TRUE;
      break;
    }
    if (PmFaultCheck("dbaccess:fwrite", NULL) ||
        fwrite(piece.data(), 1, piece.size(), out) != piece.size()) {
      Msg("Out of disk space!");
      return fail(out);
    }
  }
  if (!result) {
    if (feof(db)) {
      Msg(kNoEnd);
      result = TRUE;
    } else {
      Msg("fgets got a bad return code indbRenderToFile!\n");
    }
  }
  // What is buffered reaches the file when it closes: a failure then is a failed
  // write like any other.
  if (fclose(out) != 0 && result) {
    Msg("Out of disk space!");
    result = FALSE;
  }
  fclose(db);
  return result;
}
