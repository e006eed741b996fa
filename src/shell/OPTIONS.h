// OPTIONS: the configuration file "kestro.cfg" shared with the door.
#pragma once

#include <cstdint>

namespace ks {

extern char BBSNAME[31];
extern std::int16_t SCREEN_CHOICE;

// 0 reads the file into the globals, anything else writes them; a missing
// file is created.
void ConfigFile(int flag);

}  // namespace ks
