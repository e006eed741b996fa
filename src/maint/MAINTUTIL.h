// MAINT's small helpers: the table calls of a batch run, the rating class
// table, the order key of a collected game, the pairing list reader and the
// paths of files in an area's directory. Fields are read and written through
// the field module (db/FIELDS.h), named by the catalogue's numbers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "door/FIELDS.h"
#include "maint/MAINT.h"
#include "platform/table/table.h"

namespace ks::maint {

// The result of a table call in a batch run: 0 goes on; anything else is
// the run's failure (guard::Fail, with doing: what the call was for) and
// comes back, so that the run stops at once. A routine that stops leaves
// the tables it opened to the run guard, which closes them.
int Check(int rc, const char* doing);
// A table the run opened: 0 when the open routine left it open with its
// index, else the run's failure.
int Opened(DATA4* t, INDEX4* index, const char* doing);
// d4seek: its result (r4success, r4after, r4eof), or the run's failure
// (negative) when the seek could not be made.
int Seek(DATA4* t, const char* key, const char* doing);
// Closes the table (one of DBASERTN's handles, left null): 0, or the run's
// failure when the writes of the close failed.
int Close(DATA4*& t, const char* doing);
// d4scan of the table; a table that is not open (one a run only reads and
// that is not there) has no rows: 0.
int Scan(DATA4* t, const std::function<int(long rec, const char* row)>& fn);

// The class letter of a rating: M 2200 and above, X 2000-2199, A 1800-1999,
// B 1600-1799, C 1400-1599, D 1200-1399, E 1199 and below.
char RatingClassLetter(int rating);

// The order key of a collected game: "%4u%5u" of the two numbers, cut to the
// 9 characters of the datetime field. out holds 10 bytes.
void FormatOrderKey(char* out, std::uint16_t first, std::uint16_t second);

// The pairing list read as a DOS text file: CR LF arrives as one line end,
// Ctrl-Z ends the file. Any byte is safe.
class PairListReader {
 public:
  explicit PairListReader(std::FILE* fp) : fp_(fp) {}
  // The end of the file has been reached by an earlier read.
  bool atEnd() const { return end_; }
  // One entry: up to 20 characters of the file, up to and including the
  // next line end, padded with blanks to 20, upper-cased, every character
  // other than A-Z and '.' made a blank. entry holds 21 bytes. False when
  // the read found nothing.
  bool read(char* entry);

 private:
  int next();
  std::FILE* fp_;
  bool end_ = false;
};

// The allocator of the pairing list (std::realloc; tests put one in its
// place that fails).
extern void* (*pairListRealloc)(void* p, std::size_t size);

// The path of a file in the area's directory (its door_path from the home
// directory CWD, or as it stands when absolute; see AreaDirectory). Built
// at its full length; empty when the directory path is too long.
std::string AreaFilePath(const Area& area, const char* name);

}  // namespace ks::maint
