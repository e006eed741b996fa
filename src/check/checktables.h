// CHECK's own: the door's tables as the check and the repair know them.
#pragma once

#include <string>
#include "door/CATALOGUE.h"

namespace ks::check {

// The door's tables as the check and the repair know them: the catalogue
// (CATALOGUE.h), by catalogue::Id.
using DoorTable = catalogue::Table;

}  // namespace ks::check
