// SNAPSHOT: copies of the files that an operation is about to change, kept
// in a folder of the home directory, so that they can be put back whole.
//
// Every snapshot is one folder:
//
//   KSBACKUP/YYYYMMDD-HHMMSS-OPERATION/      (local time; "-2", "-3", ... when
//                                            two start within one second)
//     RUNNING     the marker: made before the operation changes anything and
//                 removed when it has ended. The program at work holds it
//                 locked (flock), so a marker that nobody holds belongs to an
//                 operation that was killed or crashed. Its lines:
//                   "run OPERATION"    a batch run, or
//                   "restore FOLDER"   the present state, kept just before
//                                      the files of snapshot FOLDER are put
//                                      back (so that can be undone too);
//                   "started YYYY-MM-DD HH:MM:SS", "pid PID"
//     MANIFEST    what the snapshot holds; written last, so a folder without
//                 it was left while the copies were made (nothing had been
//                 changed yet). Lines of tab-separated fields:
//                   kestrova-snapshot 1
//                   operation OPERATION
//                   started   YYYY-MM-DD HH:MM:SS
//                   file      STORED SIZE MTIME RECORDS PATH
//                   absent    -      -    -     -       PATH
//                   dir       -      -    -     -       PATH
//                   end
//                 PATH is the file as the program names it: relative to the
//                 home directory when it lies inside it, else absolute (a
//                 tab, line end or backslash in it written \t, \n, \\).
//                 "file": a copy named STORED in the folder (its size, its
//                 last-write time as seconds.nanoseconds, the record count of
//                 a .DBF header, "-" for other files). "absent": there was no
//                 such file; putting back removes what is there now. "dir":
//                 a directory the operation made; removed when empty.
//     NNNN-NAME   the copies (reflinks where the file system has them).
//
// Putting a file back replaces it as a whole: the copy is linked (or
// copied) to a temporary name beside the file, the table library's
// NAME.EXT.$XXXXXX, and renamed over it (older versions used
// NAME.ksback-PID-N, which is still known and removed). A file that is a symbolic link keeps its link: its
// target is replaced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
};

struct Info {
  std::string name;       // the folder's name, "20261220-093012-recalc"
  std::string folder;     // its full path
  std::string operation;  // "recalc"
  std::string started;    // "2026-12-20 09:30:12"
  bool marked = false;    // the marker is there: the operation has not ended
  bool live = false;      // ... and a program holds it: it is at work now
  std::string restoring;  // marker "restore FOLDER": FOLDER
  bool complete = false;  // the manifest is there and whole
  std::vector<Entry> entries;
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
  // The same through a second name (a hard link; a copy where there can be
  // none): for the present state of files that are replaced as a whole at
  // once, never changed in place.
  int addLink(const std::string& path);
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

  // The operation has ended: the marker is removed.
  void finish();
  // The operation has ended well: finish(), then the snapshot is kept as a
  // backup with the newest Keep() of home (the oldest beyond are removed),
  // or removed itself (with every finished one) when Keep() is 0.
  void keep();
  // The operation has ended but its files could not all be put back: the
  // marker is left for the next start, unlocked.
  void release();
  // Removes the folder (and KSBACKUP when it is then empty).
  void discard();

  bool active() const { return !info_.folder.empty(); }
  const Info& info() const { return info_; }

 private:
  int add(const std::string& path, bool link);
  std::string home_;
  Info info_;
  int lockFd_ = -1;
  int next_ = 1;
};

// Every snapshot folder of home, oldest first (by name).
std::vector<Info> List(const std::string& home);
// The snapshot folder name of home. False when it is not there.
bool Load(const std::string& home, const std::string& name, Info* out);
// Puts back the files of a complete snapshot: each "file" entry replaced as
// a whole from its copy, each "absent" one removed, each "dir" removed when
// empty. keepCopies: the copies stay usable afterwards (each is copied;
// otherwise each is linked into place, which needs no room on the disk and
// gives the copy's blocks to the table). Goes on after a failure; returns 0
// or the first errno value, with its file in *failed.
int PutBack(const std::string& home, const Info& snap, bool keepCopies, std::string* failed);
// Removes the snapshot folder name of home (and KSBACKUP when it is then
// empty).
void Remove(const std::string& home, const std::string& name);

// Snapshots kept as backups: how many finished ones a home keeps (the
// newest; 10 unless set). 0 keeps none: a good run removes its own.
inline constexpr int kDefaultKeep = 10;
void SetKeep(int n);
int Keep();
// Removes the oldest finished snapshots (complete, not marked) of home
// beyond the newest `keep` of them. A marked one (a run at work, or one
// that was interrupted and is still to be put back) is never removed and
// counts as one of the kept. Returns how many were removed.
int Prune(const std::string& home, int keep);

// Puts back the files of the kept snapshot name of home (kssys restore),
// after a snapshot of their present state ("restore" with the marker
// "restore NAME", kept with the backups, so that the restore can be undone
// too). Refuses a snapshot that is not complete or still marked. When a
// file cannot be put back, the present state is put back again. 0, or an
// errno value with the file concerned in *failed (EINVAL: not a snapshot
// that can be restored; EBUSY: a program is at work on it). *kept: the
// folder of the present state's snapshot (also after a failure).
int Restore(const std::string& home, const std::string& name, std::string* kept, std::string* failed);

// The full path of an entry's file.
std::string FullPath(const std::string& home, const std::string& path);
// A temporary name that putting back leaves only when it is killed:
// NAME.ksback-PID-N.
bool IsPutBackTempName(const std::string& fileName);

}  // namespace ks::snapshot
