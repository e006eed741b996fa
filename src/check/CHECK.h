// CHECK: the check and repair of a whole door. Reads every table and
// index of the home directory and of every area the door table names,
// changing nothing, and tells what is wrong with each file and with the
// door as a whole; the repair then does what can be proven right, after a
// backup of every file it changes.
//
//   check::Result r = check::CheckDoor();     // the home directory is CWD
//   for (const check::Finding& f : r.findings) ...
//   check::Repair(r, &done);                  // a backup first
//
// What the check looks at:
//  - each table's data file: that it can be opened as one, its header
//    (version, record count against the rows in the file, header and
//    record lengths, the fields against the door's layout), the end-of-file
//    byte and what lies past the last row, each row's deletion flag and
//    the bytes of its fields (text, not control codes);
//  - each table's index: missing, not a file or unreadable, damaged, an
//    index of another table or of another field, or with keys that do not
//    match the rows (the checks opening makes, for all of them at once);
//  - the door: area rows whose directory is missing, not a directory or
//    a DOS drive path; areas that share one directory or name one game
//    table; players with blank or duplicate names; games whose players are
//    in no player row; tempdata and temporary files left by an interrupted
//    run; snapshots of runs that did not end.
//
// What the repair does (nothing else): puts back the runs that did not
// end; sets a record count that disagrees with the whole rows present
// (never dropping a whole row; a torn row at the end is cut, its bytes
// kept in the backup); rebuilds every index that is missing or does not
// match its rows; removes tempdata and temporary files. It never rewrites a
// row and never touches a header it cannot prove: those findings are for
// the sysop.
#pragma once

#include <string>
#include <vector>

#include "door/REPORT.h"

namespace ks::check {

enum class Severity { Error, Warning, Note };

struct Finding {
  std::string table;  // the group: the table's data file from the home
                      // directory ("AREA1/PSTATS.DBF"), or "" for the door
  std::string file;   // the file concerned, from the home directory
  Severity severity = Severity::Error;
  std::string what;   // what is wrong
  std::string repair; // what --repair does about it; "" when it is for the sysop
  std::string title;  // the group as shown: "AREA1/PSTATS.DBF, statistics of area AREA1"
};

// What the repair can do, as the check found it.
struct Action {
  enum class Kind { PutBackRun, SetCount, RebuildIndex, Remove };
  Kind kind = Kind::Remove;
  std::string file;   // the full path of the file (the data file for
                      // SetCount; the index for RebuildIndex), or the
                      // snapshot's name for PutBackRun
  std::string table;  // RebuildIndex: the data file; SetCount: its index
  long rows = 0;      // SetCount: the new count
  int tags = 0;       // RebuildIndex: which tag (an index into the catalogue)
  long was = 0;       // SetCount: the count before
  long cut = 0;       // SetCount: bytes of a torn row cut after the last row
  bool eof = false;   // SetCount: the end-of-file byte is written
};

struct Result {
  std::vector<Finding> findings;
  std::vector<Action> actions;
  long tables = 0;  // data files read
  long rows = 0;    // their rows
  long count(Severity s) const;
  // Whether anything needs repair or the sysop: an error.
  bool clean() const { return count(Severity::Error) == 0; }
};

// Checks the door in the home directory CWD. Changes nothing.
Result CheckDoor();

// What the repair did to one file.
struct Done {
  std::string file;  // from the home directory
  std::string what;
  bool ok = true;
};

// Does the actions of r: first a backup of every file they change (a
// snapshot folder "repair", kept with the other backups), then each action.
// *backup: the snapshot's folder from the home directory ("" when nothing
// was to be done). A failure when the backup could not be made (nothing was
// changed) or an action failed; *done says why, its message too.
Status Repair(const Result& r, std::vector<Done>* done, std::string* backup);

const char* SeverityName(Severity s);

}  // namespace ks::check
