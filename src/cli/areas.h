// The areas of the door table as the command line needs them to check an
// AREA argument: read without creating anything.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace ks::cli {

struct AreaRow {
  long recno = 0;
  std::string id;  // door_id without trailing blanks
};

// The area rows of the door table (none when there is no door table).
// False when the table is there but cannot be read (the error has been
// reported).
bool ReadAreas(std::vector<AreaRow>& out);

// The row of the area whose id is wanted, compared without regard to case,
// into *recno (kDone). Otherwise
// the status of the usage error (an unknown id: the message lists the
// ids; two areas with the id: the message names their rows) or of the
// failure to read the table.
int FindArea(Session& s, const std::string& wanted, long* recno);

}  // namespace ks::cli
