// One path for every error the library reports on its own: damaged files,
// failed writes, failed opens and creates when reporting is on. Everything
// ends in report(), which calls the hook set with e4set_hook (or writes to
// stderr). corrupt() is the single place a damaged file is reported, so one
// breakpoint or one test hook sees every corruption.
#pragma once

#include <string>

namespace ks::table {

void report(int code, const std::string& file, const std::string& what);

// Reports damage found in file at (block, offset) — block is a page number
// for an index, a record number for a data file, -1 when not applicable —
// and returns code (e4data or e4index).
int corrupt(int code, const std::string& file, long block, long offset, const char* what);

// How many corruptions were reported since start (for tests and debugging).
long corruptCount();

}  // namespace ks::table
