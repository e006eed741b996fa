// OPTIONS: the configuration file "kestro.cfg" shared with the door.
#pragma once

#include <cstdint>
#include <string>

#include "door/REPORT.h"

namespace ks {

extern char BBSNAME[31];
extern std::int16_t SCREEN_CHOICE;

// 0 reads the file into the globals, anything else writes them; a missing
// file is created. Writing replaces the file's text from its start and never
// shortens it. A failure (the file could not be read, made or written) is
// reported with the file and the reason, and returned with the same message
// and the code of the system's error: a read that failed leaves the defaults
// in the globals; a write that failed leaves them as they were.
Status ConfigFile(int flag);

// The BBS name kestro.cfg holds (trailing blanks removed), read without
// making or changing anything: "" when there is no such file, or it is not
// a regular file or cannot be read. The globals are left alone.
std::string ReadBbsName();

}  // namespace ks
