// SNAPSHOT: copies of the files that an operation is about to change, kept
// in a folder of the home directory, so that they can be put back whole.
//
// Every snapshot is one folder:
//
//   KSBACKUP/YYYYMMDD-HHMMSS-OPERATION/      (local time; "-2", "-3", ... when
//                                            two start within one second)
//     RUNNING     the marker: made before the operation changes anything and
//                 removed when it has ended. The program at work holds it
//                 locked (an open-file-description write lock), so a
//                 marker that nobody holds belongs to an operation that was
//                 killed or crashed. Its lines:
//                   "run OPERATION"    a batch run, or
//                   "restore FOLDER"   the present state, kept just before
//                                      the files of snapshot FOLDER are put
//                                      back (so that can be undone too);
//                   "started YYYY-MM-DD HH:MM:SS", "pid PID"
//                   "ended"            added when the operation has ended,
//                                      before the marker is removed: a
//                                      marker that could not be removed is
//                                      never taken for an interrupted run.
//     MANIFEST    what the snapshot holds; written last, so a folder without
//                 it was left while the copies were made (nothing had been
//                 changed yet). Lines of tab-separated fields:
//                   kestrova-snapshot 2
//                   operation OPERATION
//                   started   YYYY-MM-DD HH:MM:SS
//                   file      STORED SIZE MTIME RECORDS SUM LINK PATH
//                   part      STORED SIZE MTIME RECORDS SUM LINK FROM-TO PATH
//                   absent    -      -    -     -       -   -    PATH
//                   dir       -      -    -     -       -   -    PATH
//                   end
//                 PATH is the file as the program names it: relative to the
//                 home directory when it lies inside it, else absolute (a
//                 tab, line end or backslash in it written \t, \n, \\).
//                 "file": a copy named STORED in the folder (its size, its
//                 last-write time as seconds.nanoseconds, the record count of
//                 a .DBF header, "-" for other files, its checksum
//                 "xxh64x2:" and 32 hex digits, and "-", or DEVICE:INODE of
//                 the file when PATH was a symbolic link to it). "absent":
//                 "part": the same for a copy that leaves out bytes FROM to
//                 TO of the file (the rows before the one a delete
//                 removes, which it does not change): the copy has the
//                 file's size, a hole of zeros there; putting back leaves
//                 those bytes of the file as they are, and refuses a file
//                 that no longer reaches TO. Its SUM is of the bytes it
//                 holds (the hole left out). "absent":
//                 there was no such file; putting back removes what is there
//                 now. "dir": a directory the operation made; removed when
//                 empty.
//     NNNN-NAME   the copies (reflinks where the file system has them).
//
// A snapshot folder is input like any other file: before anything of it is
// put back, every copy is checked against its manifest (a regular file of
// the folder with one name, its size and checksum), and every path against
// the places of the door's own files (Places). A snapshot that fails either
// is refused whole, with the line that failed; nothing of it is put back.
//
// Putting a file back changes it in place: the same file (the door may hold
// it open), under a whole-file write lock that a dBASE library honours
// (waited for a few seconds), the copy's bytes written over it where they
// differ and the file cut to the copy's length, then synced. A file that is
// a symbolic link is written through it only when it leads to the very file
// the snapshot copied. A put-back that is interrupted is done again whole.
#pragma once

#include <cerrno>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/table/fileio.h"

namespace ks::snapshot {

inline constexpr const char kFolder[] = "KSBACKUP";
inline constexpr const char kMarker[] = "RUNNING";
inline constexpr const char kManifest[] = "MANIFEST";

struct Entry {
  enum class Kind { File, Absent, Dir };
  Kind kind = Kind::File;
  std::string path;    // as in the manifest (relative to the home directory, or absolute)
  std::string stored;  // the copy's name in the folder (File only)
  long long size = -1;
  long long mtimeSec = 0;
  long mtimeNsec = 0;
  long records = -1;   // a .DBF's header count; -1 for other files
  std::string sum;     // the copy's checksum (File only)
  // A "part" copy: bytes holeFrom..holeTo of the file are not in it
  // (holeFrom < holeTo); 0 and 0 for a whole copy.
  long long holeFrom = 0, holeTo = 0;
  bool link = false;   // path was a symbolic link to the file copied ...
  unsigned long long linkDevice = 0, linkInode = 0;  // ... this one
  int line = 0;        // its line in the manifest (from 1)
};

struct Info {
  std::string name;       // the folder's name, "20261220-093012-recalc"
  std::string folder;     // its full path
  std::string operation;  // "recalc"
  std::string started;    // "2026-12-20 09:30:12"
  bool marked = false;    // the marker is there: the operation has not ended
  bool live = false;      // ... and a program holds it: it is at work now
  std::string restoring;  // marker "restore FOLDER": FOLDER
  bool complete = false;  // the manifest is there, whole and well formed
  // The manifest is there but cannot be used: why, with its line (a
  // manifest of an older version, a line that is not one, ...).
  std::string refused;
  std::vector<Entry> entries;
};

// Where the door's own files are: the home directory and each area's
// directory, each with the names of the tables kept there (without
// extension: "PLAYER", "PSTATS"). A put-back, a restore and a pruning touch
// nothing else: a table's .DBF and .MDX and their kept-aside .BAD and
// .ROWS names, in one of these directories (compared by their real paths,
// so a directory the sysop linked elsewhere is the same directory here as
// in the runs).
struct Places {
  struct Dir {
    std::string path;
    std::vector<std::string> stems;
  };
  std::vector<Dir> dirs;
};

// One snapshot being made by this program. Not copyable.
class Snapshot {
 public:
  Snapshot() = default;
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  // Lets the marker's lock go (the marker stays unless finish() ran).
  ~Snapshot();

  // Makes the folder for operation under home (an absolute path) and its
  // marker, locked. restoring: the folder whose files are about to be put
  // back (the marker then says "restore"). 0 or an errno value; on failure
  // nothing is left.
  int begin(const std::string& home, const std::string& operation,
            const std::string& restoring = std::string());
  // The file at path (absolute) as it is now: a copy (reflink where the file
  // system has them, else the bytes), synced. 0 or an errno value.
  int addCopy(const std::string& path);
  // The same, leaving out the bytes from..to of the file when that saves
  // enough to be worth it (PartMinimum) and the copy is no reflink: a
  // "part" entry.
  int addPart(const std::string& path, long long from, long long to);
  // There is no file at path: putting back removes what is there then.
  void addAbsent(const std::string& path);
  // The operation makes the directory path: putting back removes it when
  // empty.
  void addDir(const std::string& path);
  // Writes the manifest and syncs the folder: from now on the files can be
  // put back. 0 or an errno value.
  int seal();

  // Copies each file of paths that is there (addCopy), notes each that is
  // not (addAbsent), and seals: a backup of those files before a change.
  // 0 or an errno value, with its file in *failed.
  int addFiles(const std::vector<std::string>& paths, std::string* failed);

  // The operation has ended: the marker says so, then is removed. 0 or an
  // errno value (the marker could not be marked ended: it stays, and the
  // next start takes the operation for interrupted).
  int finish();
  // The operation has ended well: finish(), then the snapshot is kept as a
  // backup with the newest KeepOf() its kind of home (the oldest of that
  // kind beyond are removed), or removed itself (with every finished one
  // of its kind) when that is 0.
  void keep();
  // The operation has ended but its files could not all be put back: the
  // marker is left for the next start, unlocked.
  void release();
  // Removes the folder (and KSBACKUP when it is then empty).
  void discard();

  bool active() const { return !info_.folder.empty(); }
  const Info& info() const { return info_; }

 private:
  std::string home_;
  Info info_;
  ks::table::io::File marker_;  // open and locked while the operation works
  std::size_t markerSize_ = 0;
  int next_ = 1;
};

// The bytes a part copy must leave out at the least, else the copy is
// whole (default 4 MiB; tests set less).
void SetPartMinimum(long long bytes);
long long PartMinimum();

// Every snapshot folder of home, oldest first (by name).
std::vector<Info> List(const std::string& home);
// The snapshot folder name of home. False when it is not there.
bool Load(const std::string& home, const std::string& name, Info* out);
// Whether every copy of a complete snapshot is as its manifest says, and
// every path one of the door's own files in places: "" when so, else what
// is wrong, naming the manifest's line ("line 5: ...").
std::string Check(const std::string& home, const Info& snap, const Places& places);
// Puts back the files of a complete snapshot (checked first: Check) in
// place: each "file" entry written over from its copy, each "absent" one
// removed, each "dir" removed when empty. The copies stay as they are. Goes
// on after a failure; returns 0 or the first errno value (EBUSY: another
// program held the file locked all the while waited), with its file in
// *failed; notBack (when given) gets every file that was not put back.
// carried (when given): the put-back of an interrupted run, whose
// record of where its writes ended is in the folder: the rows another
// program appended to a data file after the run's last write are carried
// into the table put back (after its rows: never twice, even when the
// put-back is itself interrupted and done again), and what was found is
// told for each data file with a record.
struct Carried;
int PutBack(const std::string& home, const Info& snap, std::string* failed,
            std::vector<std::string>* notBack = nullptr, std::vector<Carried>* carried = nullptr);
// The seconds a put-back waits for another program's lock of a file.
inline constexpr double kLockWaitSeconds = 5;
// A put-back's errno value for a file cut shorter than the rows its part
// copy left out (they are the file's own, and no longer there): refused.
inline constexpr int kCutBeforeTheGap = ENODATA;
// Why a file could not be put back, for messages: the put-back's own
// reasons (another program's lock, a link in its place, a file cut short
// of a part copy's gap) in words, else the system's text for err.
std::string PutBackWhy(int err);
// Removes the snapshot folder name of home (and KSBACKUP when it is then
// empty).
void Remove(const std::string& home, const std::string& name);

// Snapshots kept as backups, of two kinds kept apart so that many of one
// never push out the other: those of runs (the recalculation, the
// pairings, the status walk, a repair, a restore, the state a recovery
// kept) and those of single rows deleted in a browser (operation
// "delete"). How many finished ones of each kind a home keeps (the
// newest; 10 of each unless set). 0 keeps none: a good run removes its
// own.
enum class Kind { Run, Delete };
Kind KindOf(const std::string& operation);
inline constexpr int kDefaultKeep = 10;
void SetKeep(int n);  // the runs'
int Keep();
void SetKeepDeletes(int n);
int KeepDeletes();
int KeepOf(Kind kind);
// Removes the oldest finished snapshots (complete, not marked) of kind of
// home beyond the newest `keep` of them. A marked one (a run at work, or
// one that was interrupted and is still to be put back) is never removed
// and counts as one of the kept. Returns how many were removed.
int Prune(const std::string& home, int keep, Kind kind = Kind::Run);
// How many backups the snapshots kept since the last call removed (keep()
// and its pruning); -1 when none was kept or removed since. Resets it.
int TakePruned();

// Puts back the files of the kept snapshot name of home (kssys restore),
// after a snapshot of their present state ("restore" with the marker
// "restore NAME", kept with the backups, so that the restore can be undone
// too). Refuses a snapshot that is not complete or still marked. When a
// file cannot be put back, the present state is put back again. 0, or an
// errno value with the file concerned in *failed (EINVAL: not a snapshot
// that can be restored; EBUSY: a program is at work on it; EBADMSG: it
// failed Check, *why says what). *kept: the folder of the present state's
// snapshot (also after a failure). *unfinished: a put-back that could not
// finish and could not be undone either: the present state's marker stays,
// so that the next start finishes the restore, and *why names the files
// in each state.
int Restore(const std::string& home, const std::string& name, const Places& places, std::string* kept,
            std::string* failed, std::string* why, bool* unfinished);

// Reports (an error) that the marker of the finished operation snap could
// be neither marked ended nor removed (err), so that the next start would
// take it for interrupted.
void ReportMarkerLeft(const Info& snap, int err);

// The checksum of the file at path as a manifest records it; "" when it
// cannot be read.
// Of a part copy: of the bytes it holds, those from holeFrom to holeTo
// left out.
std::string Checksum(const std::string& path, long long holeFrom = 0, long long holeTo = 0);
// Text read from a file, shown: every control byte as \xNN.
std::string Printable(const std::string& text);

// The full path of an entry's file.
std::string FullPath(const std::string& home, const std::string& path);
// A temporary name that putting back leaves only when it is killed:
// NAME.ksback-PID-N.
bool IsPutBackTempName(const std::string& fileName);

}  // namespace ks::snapshot
