// Files the standings write: a file -o names, and the areas' bulletins in
// the directories their Bulletin Paths name. Every file is written whole
// under a temporary name beside it and then renamed into place, never
// through a link; a bulletin never replaces a file this program did not
// write (its first line says whether it did).
#pragma once

#include <string>

#include "cli/ladder.h"
#include "maint/TRACE.h"

namespace ks::cli::bulletins {

// The directory a Bulletin Path (as stored; DOS paths through the drive
// table) names here: the directory itself, or, for a path that names the
// area's own bulletin file (a last part with an extension), the directory
// that holds it. "" and *why when there is none.
std::string Directory(const std::string& stored, std::string* why);

// Writes bytes to path, whole (a temporary name, then a rename). What is
// at path is replaced only when it is a regular file, and with
// mustBeOurs only when its first line says this program wrote it. "" or
// why nothing was written (path as the message names it).
std::string Write(const std::string& path, const std::string& bytes, bool mustBeOurs);

// The bulletin files' base name: a DOS name of 1 to 8 characters (letters,
// digits and _ - $ ! # % & ' ( ) @ ^ { } ~), upper-cased into *name. "" or
// what is wrong with it.
std::string CheckName(const std::string& given, std::string* name);

struct Settings {
  std::string name = "KSLADDER";  // NAME.TXT and NAME.ANS
  ladder::Filter filter;
  std::string bbs, when, day;  // day: YYYYMMDD for the SAUCE record
  int area = -1;               // only this area (index), -1 every area
};

// Each area's ladder (door.stats read) written as NAME.TXT and NAME.ANS
// into its bulletin directory; prints what was written and what was not to
// standard output, and the files left alone on standard error too. Areas
// without a Bulletin Path, left out or sharing a directory with an area
// before them are named and passed over. The number of areas whose
// bulletins could not be written (a file left alone, a write that failed).
int WriteAll(const trace::Door& door, const Settings& s, const std::string& program);

}  // namespace ks::cli::bulletins
