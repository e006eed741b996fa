// The areas of the door table as the command line needs them to check an
// AREA argument: read without creating anything.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "door/CATALOGUE.h"
#include "door/DBASERTN.h"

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

// Door row recno as an area, into *area, from the door table read as it
// is: nothing is made or rebuilt. False when the door table cannot be read.
bool SelectArea(long recno, Area* area);

// The data file of table id (an area's game table, pstats or pbase) of
// the area, found whatever its case; "" when the area has no directory on
// this machine (a DOS drive not mapped) or, for the game table, no
// identifier.
std::string AreaTableFile(const Area& area, catalogue::Id id);

// Every area (only: one door row; 0 for all) has its directory here, and
// the directory holds at least one of the area's tables, so that a moved
// area or a file system that is not mounted is never taken for an empty
// area (a run would make it anew and leave its games out). kDone, or
// kFailed after naming the area and its directory (nothing was done).
// With --create-missing, kDone: the run makes what is missing, as the
// menus do. Areas on a DOS drive with no directory here are left to the
// run, which leaves them out and says so.
int CheckAreaDirectories(Session& s, long only);

}  // namespace ks::cli
