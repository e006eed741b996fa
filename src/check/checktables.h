// CHECK's own: where the check finds the home directory and how it names
// paths.
#pragma once

#include <string>
#include "door/CATALOGUE.h"

namespace ks::check {

// The door's tables as the check and the repair know them: the catalogue
// (CATALOGUE.h), by catalogue::Id.
using DoorTable = catalogue::Table;

std::string Home();
// A path from the home directory when it lies inside it.
std::string Shown(const std::string& path);

}  // namespace ks::check
