// One path for every error the library reports on its own: damaged files,
// failed writes, failed opens and creates when reporting is on. Everything
// ends in report(), which calls the hook set with e4set_hook (or writes to
// stderr). corrupt() is the single place a damaged file is reported, so one
// breakpoint or one test hook sees every corruption.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

namespace ks::table {

// Every text the library reports fits in kLine characters: the operator's
// message box shows what in one line of that width (the file in another).
inline constexpr std::size_t kLine = 60;

// notice: what the library put right itself (e4report_kind).
void report(int code, const std::string& file, const std::string& what, bool notice = false);

// Reports damage found in file at (block, offset) — block is a page number
// for an index, a record number for a data file, -1 when not applicable —
// and returns code (e4data or e4index). The place is added to what as far
// as the line has room.
int corrupt(int code, const std::string& file, long block, long offset, const std::string& what,
            bool notice = false);

// The first of the texts that fits in kLine characters (the last one, cut,
// when none does).
std::string fitLine(std::initializer_list<std::string> texts);

}  // namespace ks::table
