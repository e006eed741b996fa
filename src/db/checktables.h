// CHECK's own: the door's tables as the check and the repair know them.
#pragma once

#include <string>
#include <vector>

#include "platform/table/table.h"

namespace ks::check {

struct DoorTable {
  const char* base;  // the file's base name ("" for an area's game table)
  const char* what;
  const FIELD4INFO* fields;
  const TAG4INFO* tags;
};
// KSDOOR, PLAYER, RBASE, the game table, PSTATS, PBASE, TEMPDATA.
const std::vector<DoorTable>& DoorTables();

std::string Home();
// A path from the home directory when it lies inside it.
std::string Shown(const std::string& path);

}  // namespace ks::check
