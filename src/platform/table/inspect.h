// A look at a table's files that changes nothing: the data file's header
// and rows and its index, with the same checks that opening makes, told as
// facts instead of refusals (opening stops at the first fault and may
// rebuild the index; this goes on and says everything it found). For a
// check of a whole door, which then decides what is wrong with the door.
//
// And the one repair of a data file that the library can prove: the record
// count set to the whole rows present.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/table/dbf.h"
#include "platform/table/fileio.h"
#include "platform/table/mdx.h"

namespace ks::table {

struct DataFacts {
  io::PathInfo path;  // what the name is
  // 0: the header was read and is sound (header, size and the counts below
  // hold). Else the code opening gives (e4open, e4notfile, e4access,
  // e4read, e4format, e4data) and what is wrong; a header that is sound
  // but for a record count above the rows in the file is not refused here
  // (countAbove says so).
  int code = 0;
  std::string what;
  long offset = -1;  // the header byte concerned, -1 when none
  DbfHeader header;
  long long size = 0;
  // The rows: whole rows of recordLength bytes from the first row on. Rows
  // past the count are counted as far as each starts with a deletion flag
  // (' ' or '*'), as opening counts them.
  long wholeRows = 0;    // whole rows in the file up to the count
  bool countAbove = false;  // the count is above wholeRows
  long pastRows = 0;     // whole rows after the count
  long tailBytes = 0;    // bytes after the last whole row (counted or past)
  bool eofByte = false;  // tailBytes is exactly the end-of-file byte 0x1A
  // The rows the repair would count: wholeRows + pastRows.
  long rowsPresent() const { return wholeRows + pastRows; }
};

struct IndexFacts {
  io::PathInfo path;
  // 0: the file is a sound index of one tag (tag, entries hold). Else the
  // code opening gives (e4open missing, e4notfile, e4access, e4read,
  // e4format, e4index) and what is wrong (page: where, -1 when none).
  int code = 0;
  std::string what;
  long page = -1;
  TagSpec tag;        // what could be read of the tag
  long entries = 0;   // items in the tree
  // With a sound index whose key is a field of the table (keyField >= 0):
  // whether it holds exactly one key per counted row, each the row's key.
  int keyField = -1;  // the field of the tag's key, -1 when it is none
  bool keyLengthOk = false;
  bool matches = false;
};

// Called for each whole row (counted ones, then those past the count):
// rec from 1, the row's recordLength bytes, and whether it lies past the
// count. A non-zero result stops the scan.
using RowVisitor = std::function<int(long rec, const char* row, bool pastCount)>;

// Looks at the data file dbf and, when mdx is not empty, at that index,
// whose key is checked on keyField (a field name; empty: the index's own
// key). Reads every row once. Changes nothing, reports nothing. 0, or
// e4read when a read failed halfway (the facts so far are filled in).
int inspectTable(const std::string& dbf, const std::string& mdx, const std::string& keyField,
                 const RowVisitor& visit, DataFacts* data, IndexFacts* index);

// Sets the record count of the data file at path to rows, the whole rows
// it holds from its first row on (counted or not), removes what follows
// the last of them (a torn row, bytes that hold no row) and ends the file
// with the end-of-file byte. Only a sound header is changed, and only to
// a count its rows prove: rows must be what inspectTable gives as
// rowsPresent(), with less than one row's bytes after them. Nothing else
// is written. 0, or e4data (the file is not as said: nothing was changed),
// or the code of a failed write (reported).
int setRowCount(const std::string& path, long rows);

}  // namespace ks::table
