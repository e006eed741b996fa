// DRIVES: the door's stored paths written on DOS. A door set up on DOS
// keeps its areas at paths such as C:\KESTROVA\AREA1 or D:\DOORS\KS\BLITZ;
// moved to this machine (the door itself running under a DOS emulator),
// each drive letter stands for a directory here. The drive table says which:
//
//  - explicit mappings, "C:=/srv/dos/c": the command line's --drive, and
//    for the full-screen program (which takes no arguments) the environment
//    variable KESTROVA_DRIVES="C:=/srv/dos/c;D:=/mnt/doors";
//  - for every other drive letter, a mapping found from the home directory:
//    its path's last directories that also begin an area's path after the
//    drive letter (home /srv/dos/c/KESTROVA, area C:\KESTROVA\AREA1: C: is
//    /srv/dos/c; home /srv/dos/c, area C:\AREA1: C: is /srv/dos/c), the
//    longest such run whose area directory exists, compared without regard
//    to case. Areas that find different directories for one drive leave it
//    unmapped and say so; nothing is guessed. An area path that is only the
//    drive ("C:") finds nothing: it is the drive's directory once the drive
//    is mapped.
//
// A stored path without a drive letter is what it always was (relative to
// the home directory, or absolute). A drive path whose drive is not mapped,
// and a network path (\\SERVER\SHARE), name no directory here: nothing is
// ever made for them, and the operation on such an area does nothing after
// one message. Stored paths are never rewritten: the door table keeps them
// as the door needs them.
#pragma once

#include <string>

#include "door/REPORT.h"

namespace ks {
struct Area;  // DBASERTN.h
}

namespace ks::drives {

// The environment variable of the full-screen program.
inline constexpr char kVariable[] = "KESTROVA_DRIVES";

// Sets one explicit mapping "C:=DIR" (the letter in any case; DIR made
// absolute from the current directory). A failure (e4parm) says what is
// wrong with it; nothing is set then.
Status SetMapping(const std::string& mapping, const char* source);
// The same for a list of mappings separated by ';' (empty items are passed
// over): the failure of the first wrong one; the ones before it are set.
Status SetMappings(const std::string& list, const char* source);
// KESTROVA_DRIVES, when it is set; a wrong value is reported (REPORT) and
// the mappings before the wrong one stay.
void FromEnvironment();
// Every explicit mapping forgotten (and the table found again when next
// needed).
void Forget();

// Makes the drive table current for the home directory and the door table
// as they are now, and hands it to the DOS services, which resolve every
// drive path through it. Cheap when nothing changed (a look at the door
// table's file). The area routines call it whenever they read an area.
void Refresh();

// Where a stored path is on this machine.
struct Place {
  enum class Kind {
    Host,     // a path of this machine (relative to the home directory, or absolute)
    Drive,    // a drive path
    Network,  // \\SERVER\SHARE
  };
  Kind kind = Kind::Host;
  char letter = 0;       // Drive: the letter, upper case
  bool mapped = false;   // Host: always; Drive: the drive has a directory; Network: never
  bool explicitly = false;  // Drive: mapped by --drive or KESTROVA_DRIVES
  std::string dir;       // mapped: the directory of the path here (it may not
                         // exist yet); a Host path as given
  std::string driveDir;  // Drive: the drive's directory, when mapped
  std::string why;       // not mapped: why, in one sentence ("drive D: is not
                         // mapped to a directory of this machine")
  std::string how;       // not mapped: what the sysop can do about it
};
// The place of a stored area path (door_path; trailing blanks ignored).
Place Locate(const char* storedPath);

// The current area (DOORPATH) has a directory on this machine. tell: when
// not, one message (REPORT) says which area and path, why, how to map its
// drive, and that nothing was done in it.
bool AreaReachable(bool tell);
// The same for the given area.
bool AreaReachable(const Area& area, bool tell);
// The message AreaReachable gives for the current area (or the given one),
// ending in outcome ("" when the area is reachable).
std::string AreaProblem(const char* outcome = "Nothing was done in this area.");
std::string AreaProblem(const Area& area, const char* outcome = "Nothing was done in this area.");

}  // namespace ks::drives
