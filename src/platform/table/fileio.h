// The file-system seam of the table library: every open, create, read,
// write, truncate, sync, rename and removal goes through here, and every
// failure comes back as an Error in the library's codes (below). Tests plan
// faults: fail the Nth mutating operation (EIO), report a full disk from
// the Nth on (ENOSPC), or kill the process at the Nth (a write is then done
// half, to leave a torn block), which is how crash tests stop a child in
// the middle of a pack; and deny a file or a directory (EACCES), as the
// file system would to a user without the permission, since a test run as
// root may read and write anything.
//
// Names the library makes beside a table (all in the directory of the file
// concerned; none is a DOS 8.3 name, so the door never makes one):
//   NAME.EXT.$XXXXXX   a temporary file (X: 0-9, A-Z), created exclusively,
//                      renamed over NAME.EXT when whole; those a crash left
//                      in a directory are removed (unlinked) the first time
//                      a run writes a temporary file there. NAME.DB$ and
//                      NAME.MD$, the names older versions used, are removed
//                      when a file replaces NAME.DBF / NAME.MDX.
//   NAME.MDX.BAD, NAME.MDX.BAD2, ...   an index that could not be used, kept
//                      (never overwritten) when a new one was built.
//   NAME.DBF.ROWS, NAME.DBF.ROWS2, ... the whole rows a data file held past
//                      its header count, as a data file of their own (the
//                      same header, counting them), kept before the table
//                      was written over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ks::table::io {

// What a call of the seam ran into, in the library's codes (table.h), with
// the system's reason kept for the message. errno values are translated
// here and nowhere else:
//   nothing at the name (ENOENT)                   e4open
//   not a regular file: a directory, FIFO, device,  e4notfile
//     socket, link to nothing, loop of links, a
//     path through a file (ENOTDIR, ELOOP)
//   no permission, a read-only file system         e4access
//   the name is taken (EEXIST)                     e4create
//   no room (ENOSPC, EDQUOT)                       e4full
//   anything else                                  e4read when opening a
//                                                  file, else e4write
// Error{} is none, so a call reads: if (io::Error e = f.write(...)) ...
// It cannot be dropped unread: a failure nobody looks at is a row lost.
class [[nodiscard]] Error {
 public:
  Error() = default;
  // The error of a system fault the caller met beside the seam's calls (a
  // short read is EIO, no free name EEXIST), translated as above.
  static Error of(int err);
  explicit operator bool() const { return code_ != 0; }
  int code() const { return code_; }
  // The code of a file that failed through this error while it was being
  // changed: no room (e4full), or any other failed write (e4write).
  int writeCode() const;
  // A short text for messages: "disk full", "no permission", ...
  std::string text() const;
  // The errno value behind it (EISDIR or EINVAL where the seam refused a
  // name that is not a regular file), for callers that speak errno.
  int sys() const { return sys_; }
  // What a conditional write or truncate gives when the file was changed
  // since the caller looked (e4changed, EAGAIN).
  static Error changed();
  bool isChanged() const;

 private:
  friend class File;
  Error(int code, int sys) : code_(code), sys_(sys) {}
  static Error opening(int err);  // the translation of a failed open
  int code_ = 0;
  int sys_ = 0;
};

struct FaultPlan {
  FaultPlan(long fail = 0, long full = 0, long kill = 0) : failAt(fail), fullFrom(full), killAt(kill) {}
  long failAt = 0;    // this mutating operation fails with EIO (1-based)
  long fullFrom = 0;  // from this operation on, writes and truncates fail
                      // with ENOSPC (renames still work, as on a full disk)
  // ... except, when set, writes over bytes a file already has and cuts,
  // which take no room on a real disk (a put-back writes a table's old
  // bytes over it so).
  bool overwritesFit = false;
  long killAt = 0;    // the process is killed (SIGKILL) at this operation
  int failErrno = 0;  // what failAt fails with instead of EIO
  // Permissions (the file or directory as it is when the plan is set):
  std::string unreadable;  // opening this file fails with EACCES
  std::string lockedDir;   // creating, renaming or removing a name in this
                           // directory fails with EACCES
  // Runs just before this mutating operation (another program's turn: the
  // door writing the same table at a chosen moment).
  long beforeAt = 0;
  std::function<void()> before;
  // Runs just after each write through File went out (another program's
  // write already on its way when this program last looked).
  std::function<void()> after;
};
void setFaults(const FaultPlan& plan);  // also restarts the count
void clearFaults();
long mutatingOps();  // operations counted since the last setFaults
// Whether File::sync reaches the disk (on by default; fuzzers turn it off).
void setSyncEnabled(bool on);
bool syncEnabled();

// Told of this process's own changes to files before each is made (the run
// guard notes where its run's writes end, so that what another program
// wrote after them is known at a recovery): a write or a cut through File
// (dev and ino name the file; a cut has off = the new size, n 0, data
// null), and a finished file put at a name by renameFile or publishFile
// (path: the name it goes to, from: the file going there). The observer
// returns 0, or an errno value when what it must note first could not be
// noted: the change is then not made and fails with that value. One
// observer at a time; null for none. Returns the one it replaces.
struct Change {
  enum class Kind { Write, Cut, Place };
  Kind kind = Kind::Write;
  std::uint64_t dev = 0, ino = 0;
  std::uint64_t off = 0;
  std::size_t n = 0;
  const void* data = nullptr;
  const std::string* path = nullptr;
  const std::string* from = nullptr;
};
using ChangeObserver = int (*)(const Change& c);
ChangeObserver setChangeObserver(ChangeObserver observer);

// What a file is at a moment: which file (device and inode), how long, and
// when it was last written and changed (to the nanosecond). Two stamps of one
// file differ once anything was written to it or it was replaced (another
// file renamed over the name), down to the clock's resolution for writes
// that keep its size.
struct Stamp {
  std::uint64_t dev = 0, ino = 0;
  long long size = -1;              // -1: unknown (there is no file)
  long long mtime = 0, ctime = 0;  // nanoseconds since 1970
  bool operator==(const Stamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime == o.mtime && ctime == o.ctime;
  }
  bool operator!=(const Stamp& o) const { return !(*this == o); }
};
// The present time of the coarse clock the file system stamps files with
// (nanoseconds): a file changed from now on gets a time at least this.
long long coarseNow();

class File {
 public:
  File() = default;
  ~File() { close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& o) noexcept : fd_(o.fd_), writable_(o.writable_), lockKind_(o.lockKind_) {
    o.fd_ = -1;
    o.lockKind_ = 0;
  }
  File& operator=(File&& o) noexcept;

  // Opens an existing regular file (following links), read-write when
  // allowed, else read-only. Anything else is refused before it is opened
  // (and checked again after, without blocking: a FIFO never holds the
  // call): e4notfile, a link to nothing included. Else e4open (missing),
  // e4access, e4read.
  Error open(const std::string& path);
  // Creates a new file: exclusive, and never through a link (e4create when
  // the name exists in any form, a dangling link included).
  Error create(const std::string& path);
  // Opens the regular file at path itself, never through a symbolic link
  // at its last part (e4notfile for a link, a directory, a FIFO, a
  // device: nothing is opened through them), read-write when allowed,
  // else read-only. create: a missing file is made (exclusive, mode
  // 0666 less the umask's bits), and *created (when given) says whether
  // it was. When read-write is refused, *firstErr (when given) keeps
  // that first errno value, whatever the read-only try then met.
  Error openOwn(const std::string& path, bool create, bool* created = nullptr, int* firstErr = nullptr);
  // How many names the open file has (hard links); -1 when unknown.
  long linkCount() const;
  // Sets the permission bits of the open file (never through a name) to
  // mode when this process owns it and they are not that already; one
  // mutating operation. e4access when another user owns it (nothing
  // changed).
  Error setMode(unsigned mode);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  bool writable() const { return writable_; }

  // Reads up to n bytes at off; the number read, or -1.
  long read(void* buf, std::size_t n, std::uint64_t off) const;
  // A short write is an error (no room: e4full). A file opened read-only
  // is refused (e4access).
  Error write(const void* buf, std::size_t n, std::uint64_t off);
  Error truncate(std::uint64_t size);
  Error sync();
  // Starts writing the file's changed pages out, without waiting (a sync
  // that follows then waits for less).
  void startSync();
  // -1 when unknown.
  long long size() const;
  // The file's stamp.
  Error stamp(Stamp* out) const;
  // The same, size -1 when unknown.
  Stamp stamp() const;
  // Sets the file's last-write time to the present to the nanosecond, so
  // that any later change (whose time has the file system's coarser
  // steps) gives it another, then its stamp. Fails when this process is
  // not the owner (e4access: the time stays as it was).
  Error stampNow(Stamp* out);

  // Whole-file locks, as another program's dBASE library honours them: an
  // open-file-description lock (F_OFD_SETLK) from offset 0 to the end of
  // every possible offset, so it covers the byte ranges a multi-user dBASE
  // library locks (its record and file locks, beyond the end of the file
  // included), and conflicts with the traditional fcntl locks of another
  // process as well as with another open of the file in this process. A
  // write lock needs the file open for writing (e4access otherwise).
  // waitSeconds 0: one try; above 0: tried again until that long has
  // passed; below 0: waits for ever. The lock belongs to this open and
  // goes with close() (or unlock()).
  //   Error{}            held
  //   e4locked           another open of the file holds a lock that
  //                      conflicts, all the while waited (sys() EAGAIN)
  //   e4access / e4write the system refused the call
  // A lock taken again converts the one held (write to read, read to write).
  Error lock(bool write, double waitSeconds);
  void unlock();
  // Whether another open holds a lock that a write lock (write) or a read
  // lock here would conflict with, without taking one: a look that leaves
  // the file free for a program taking it at the same moment.
  bool lockedElsewhere(bool write) const;
  // Whether this open holds a lock, and which.
  bool locked() const { return lockKind_ != 0; }
  bool writeLocked() const { return lockKind_ == 2; }

  // The same file opened once more, for reading and writing: a new open of
  // it (through this process's descriptor table, so the name plays no
  // part), whose lock is its own.
  Error reopen(const File& other);

  // A write or truncate that happens only when still() is true at the last
  // moment before the system call (after the fault plan's count, where a
  // test lets another program have its turn): what another program may
  // have done since the caller last looked is looked at once more. False
  // gives changed(), nothing written.
  using Still = std::function<bool()>;
  Error writeIf(const void* buf, std::size_t n, std::uint64_t off, const Still& still);
  Error truncateIf(std::uint64_t size, const Still& still);

 private:
  Error writeCounted(const void* buf, std::size_t n, std::uint64_t off, bool half);
  int fd_ = -1;
  bool writable_ = false;
  int lockKind_ = 0;  // 0 none, 1 read, 2 write
};

// Whole-file write locks of this process, one per file and shared by every
// handle here that asks for one: the first take() on a file opens it once
// more (File::reopen) and locks that open (File::lock, the lock another
// program's dBASE library honours); the others only count, and the last
// release() lets it go. So two handles of one file in this process never
// wait for each other, however many opens of the file this process has
// (reads, copies, a second handle), and the lock outlives the handle that
// took it first.
//
// Locks are off when setLocking(false) (a stand-in for a program that takes
// none): take() then holds nothing and always succeeds.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Takes the write lock of the file open in f, waiting up to waitSeconds
  // (see File::lock). Taken twice by one object: counted once.
  //   Error{}   held
  //   e4locked  another program holds a lock on the file all the while
  //   e4access  f is open read-only, or the system refused
  Error take(const File& f, double waitSeconds);
  void release();
  bool held() const { return held_; }

 private:
  std::uint64_t dev_ = 0, ino_ = 0;
  bool held_ = false;
  bool shared_ = false;  // counted in the registry (locks on)
};
// A read lock for a look at a file that must not change under it (a door
// whose library locks waits meanwhile), in the same registry as FileLock:
// the one open of the file that holds this process's lock holds a read lock
// while only looks hold it, a write lock while a FileLock does (taken over
// from the read lock, given back to it). So a look and a change of this
// process never wait for each other either. Waits up to waitSeconds; when
// locks are off or the lock cannot be had in time, the look goes on
// without it. Let go by release() or when the object goes.
class ReadLock {
 public:
  ReadLock() = default;
  ~ReadLock() { release(); }
  ReadLock(const ReadLock&) = delete;
  ReadLock& operator=(const ReadLock&) = delete;
  void take(const std::string& path, double waitSeconds);
  void release();
  bool held() const { return held_; }

 private:
  std::uint64_t dev_ = 0, ino_ = 0;
  bool held_ = false;
};
void setLocking(bool on);
bool locking();
// How long a change waits for another program's lock (seconds; default 5).
void setLockWait(double seconds);
double lockWait();
// How many files this process holds locked now (tests).
std::size_t locksHeld();

// The stamp of the file at path (links followed); size -1 when there is none.
Stamp stampOf(const std::string& path);

// What a name is, looked at without opening anything.
enum class Kind {
  Missing,    // nothing there (ENOENT)
  Regular,    // a regular file (perhaps through links)
  Directory,
  Fifo,
  Device,     // a character or block device
  Socket,
  Dangling,   // a symbolic link to nothing
  LinkLoop,   // symbolic links that never end
  BadPath,    // a part of the path is not a directory (ENOTDIR)
  Unknown,    // could not be looked at (err says why)
};
struct PathInfo {
  Kind kind = Kind::Missing;
  bool link = false;  // the name itself is a symbolic link
  int err = 0;        // errno of a failed look
};
PathInfo inspect(const std::string& path);
// "a directory", "a FIFO", "a link to nothing", ... (for messages).
const char* describe(Kind kind);

// The file a name stands for: the final target when the name is a symbolic
// link (so a file that replaces a linked table goes where the link points
// and the link stays), else the name itself.
std::string realTarget(const std::string& path);
// The one name of the file a path names however it is spelled ("d/T.DBF",
// "./d/T.DBF", "d/./T.DBF", through a link): absolute, every link followed,
// "." and ".." taken out; the path itself when it names nothing.
std::string realName(const std::string& path);

// True for the names of temporary files the library makes or made (the
// pattern above); fileName is a name without its directory.
bool isTemporaryName(const std::string& fileName);
// True for the names under which the library keeps files aside (.BAD,
// .ROWS and their numbered forms).
bool isKeptName(const std::string& fileName);

// Creates a temporary file for target in target's directory, under a new
// unique name (the pattern above), exclusively and never through a link.
// Temporary files left by a crash are removed first (see above; unlinked,
// never opened). *tmpPath on success.
Error createTemp(const std::string& target, File& out, std::string* tmpPath);
// A temporary file for the time it is being written: made by create()
// (createTemp) and open in file(), or a name made elsewhere taken over by
// the constructor. Unless released, the name is removed (the file closed
// first) when the object goes, so that every way out of a failed step
// cleans up; the caller releases the name once the file was put in place
// under its real name, or hands it on.
class TempFile {
 public:
  TempFile() = default;
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile() { discard(); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  Error create(const std::string& target);
  File& file() { return file_; }
  const std::string& path() const { return path_; }
  // The name is no longer this object's to remove; the file stays open.
  std::string release();
  // Closes the file and removes the name now.
  void discard();

 private:
  File file_;
  std::string path_;
};
// A name of the temporary pattern for target, beside it, that is free now:
// for a file made there by linkFile or copyFile (both exclusive: on EEXIST
// ask again). Temporary files left by a crash are removed first, as by
// createTemp.
std::string tempName(const std::string& target);
// The first free name path + suffix, path + suffix + "2", ... (up to 999).
// Empty when none is free.
std::string freeKeptName(const std::string& path, const char* suffix);
// Moves path (a file, a directory, a link: the name itself, never what a
// link points at) to the first free kept name beside it, never replacing
// anything (e4create when every kept name is taken). *kept on success.
Error keepAside(const std::string& path, const char* suffix, std::string* kept);
// Keeps a copy of the regular file at path (links followed) under the first
// free kept name beside it, never replacing anything; the file itself stays
// where it is, for whoever has it open. *kept on success.
Error keepCopy(const std::string& path, const char* suffix, std::string* kept);

Error renameFile(const std::string& from, const std::string& to);
// Puts the finished file tmp in place at path in one step: exclusive, it
// fails with e4create when path exists (a hard link, then tmp is removed);
// otherwise it replaces path (a rename). So a crash never leaves a
// half-written file under the real name.
Error publishFile(const std::string& tmp, const std::string& path, bool exclusive);
Error removeFile(const std::string& path);
// Syncs the directory holding path (after a rename).
void syncDir(const std::string& path);

// The snapshots of the layer above (the tables copied aside before a batch
// run) use the three calls below with system calls of their own, so these
// speak the system's errno values (Error::sys() gives them for the calls
// above).
//
// Copies the regular file from (a link is followed) to the new file to:
// exclusive (EEXIST when to exists, a link at to is never followed), with
// from's permission bits and last-write time. A reflink where the file
// system has them (the copy shares the blocks until either file changes),
// else the bytes. Synced before it returns; with sync false only its
// writing-out is started, and the caller syncs it (syncFile) before it
// relies on it. One mutating operation of the fault plan (a full disk
// fails it with ENOSPC; a kill leaves half a copy). On failure nothing is
// left at to. 0 or an errno value.
int copyFile(const std::string& from, const std::string& to, bool sync = true);
// The same, except that the bytes from holeFrom to holeTo (holeFrom <
// holeTo <= the file's size) are left out: the copy has from's size, its
// other bytes where they are in from, a hole (zeros, no room used) there.
// *holed: whether the hole was left (not where the copy is a reflink,
// which holds every byte at no cost).
int copyFileWithHole(const std::string& from, const std::string& to, std::uint64_t holeFrom, std::uint64_t holeTo,
                     bool* holed, bool sync = true);
// Syncs the files at paths (their data and what makes them findable),
// several at once so that the file system can commit them together. 0 or
// the first errno value.
int syncFiles(const std::vector<std::string>& paths);
// The name changes of the layer above (the snapshot folders, putting back,
// pruning), each one mutating operation of the fault plan and refused in
// a directory the plan locks. Never through a link at the last part:
// unlinkName removes the name itself (a link, never its target), and
// removeDir only an empty directory. 0 or an errno value.
int makeDir(const std::string& path);
int removeDir(const std::string& path);
int unlinkName(const std::string& path);

// A second name to for the file from (a link at from is followed): no room
// is needed, so on a full disk it still works, like a rename. Exclusive.
// 0 or an errno value (EXDEV across file systems, EPERM or ENOTSUP where
// the file system has no hard links).
int linkFile(const std::string& from, const std::string& to);

}  // namespace ks::table::io
