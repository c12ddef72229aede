// The reference table database (reference_db.cpp): a plain byte-at-a-time reader
// written apart from the program's, with the program's interface under "ref" names.
#pragma once

#include "vorlante.h"

struct RefEnum;  // an enumeration of the reference's own
typedef RefEnum* PREFENUM;

PREFENUM refBeginEnumTables(void);
BOOL refGetNextTable(PREFENUM henum, PSZ pszTableName, long cbTableName);
void refEndEnumTables(PREFENUM henum);
BOOL refRenderToFile(PSZ pszTableName, PSZ pszFileName);

// One piece of a line, read as the program's reader must read it: at most
// cbLine - 1 bytes, ending after a line feed, CR LF read as LF. 0 when nothing
// could be read; feof/ferror of the stream then tell why.
long refReadLine(FILE* stream, PCH pchLine, long cbLine);
