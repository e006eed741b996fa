// Reading the door's tables without changing anything: no open routine
// (which would make a missing table or rebuild an index), each data file
// read as it is on disk under a whole-file read lock, so that another
// program's write (the door's library, or a run of this program) is either
// wholly before or wholly after what is read.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/table/inspect.h"

namespace ks::cli {

// Reads the counted rows of the data file dbf: fn(rec, row) with the row's
// bytes (its deletion flag first); a non-zero result stops the read.
// Waits up to wait seconds for another program's write lock. 0; e4open
// when there is no such file; e4locked when the lock was not had; else the
// code of what is wrong with the file, with *why (nothing was read).
int ScanTable(const std::string& dbf, double wait, const std::function<int(long rec, const char* row)>& fn,
              table::DataFacts* facts, std::string* why);

// Field j (from 1) of a row read by ScanTable, as stored ("" when the
// table has no such field).
std::string_view FieldOf(const table::DataFacts& facts, const char* row, int j);

// A path as messages show it: from the home directory when it lies inside.
std::string FromHome(const std::string& path);

}  // namespace ks::cli
