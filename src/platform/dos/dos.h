// The MS-DOS services the program relies on, on a Unix file system: paths
// with '\' separators, names matched whatever their case, the current
// directory, directories, directory search, a file's last-write date and
// time in DOS form, what a path names, and the system date.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// '\' becomes '/'.
std::string hostPath(std::string_view path);

// ---- DOS drive paths -----------------------------------------------------------
// A path that starts with a letter and a colon ("C:\KS\AREA1", "c:/ks",
// "C:") names a place on a DOS drive; a path that starts with two
// backslashes ("\\SERVER\SHARE") a place on a network server. Neither is a
// path of this machine. A drive path goes through the drive table, which
// gives drive letters directories of this machine: "C:\KS\AREA1" with C:
// at /srv/dos/c is /srv/dos/c/KS/AREA1 ("C:KS" is read as "C:\KS", "C:" is
// the drive's directory itself). A drive path whose drive has no directory,
// and a network path, name nothing here: every service below fails on them
// (resolve gives ""), so nothing is ever made for them.
bool isDrivePath(std::string_view path);
bool isNetworkPath(std::string_view path);
// The drive letter of a drive path, upper case (0 for any other path).
char driveLetter(std::string_view path);
// The directory of drive letter (any case); "" unmaps it.
void setDrive(char letter, const std::string& dir);
std::string driveDirectory(char letter);  // "" when not mapped
void clearDrives();
// The path of this machine that path stands for: a drive path through the
// drive table ("" when its drive is not mapped), a network path "", any
// other path as it is.
std::string hostOf(std::string_view path);

// The path with every component that exists matched whatever its case
// (an exact match first). From the first component that does not exist on,
// the rest is kept as given. A drive path is taken through the drive table
// first; "" for one that names nothing here (see above).
std::string resolve(std::string_view path);

// A directory that is there exactly as spelled (an absolute path without
// "." or ".." parts, such as the current directory as the system names
// it): resolve() takes a path below it from there, without looking up each
// of its names again. "" forgets it. Set once by the thread that resolves
// paths (the program's start-up), not while other threads resolve.
void setKnownDirectory(const std::string& dir);

// realpath() of path ("" when it fails), below the known directory
// without looking up its own names again: its real path is looked up once
// (the home's, which stays while the home is locked). Every name below it
// is looked at as realpath() does, a link followed as realpath() follows it.
std::string realPath(const std::string& path);

// As resolve(); a last component that does not exist is upper-cased, the
// name a new file or directory gets.
std::string resolveNew(std::string_view path);

// The one spelling of the place path names, whatever way it is written
// ("d", "./d", "d/.", "D/", a link to d): resolved as above, from the
// current directory when relative, with every link followed and every "."
// and ".." and repeated '/' taken out. The part that does not exist yet is
// in upper case, the names the program gives what it makes. "" for a path
// that names nothing here.
std::string identityPath(std::string_view path);

// The current directory. 0 on success, -1 on failure.
int chdir(const char* path);
// The current directory into buf (size bytes with the terminator); null when
// it does not fit or cannot be read.
char* getcwd(char* buf, int size);
// Creates one directory level (an upper-case name when new). -1 when it
// exists already or cannot be made.
int mkdir(const char* path);
// fopen on the resolved path; a file created by a write mode gets an
// upper-case name.
std::FILE* fopen(const char* path, const char* mode);
bool exists(const char* path);

// ---- directory search ----------------------------------------------------------
// The names in directory dir (the path as given: not resolved), "." and ".."
// left out, in the file system's order. 0, or the errno value when it cannot
// be read (names is then empty).
int listNames(const std::string& dir, std::vector<std::string>* names);

// A directory held open for a search of its files, as find-first and
// find-next searched one: its names listed, and a file's last-write time
// read by its name in it, with no lookup of the path per file.
class Directory {
 public:
  Directory() = default;
  ~Directory() { close(); }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // Opens path (resolved: found whatever its case); closes the one held
  // before. False when it is not a directory that can be read.
  bool open(const std::string& path);
  void close();
  bool isOpen() const { return fd_ >= 0; }

  // Calls each with every name in the directory, "." and ".." too, in the
  // file system's order; nothing when it is not open.
  void list(const std::function<void(const char* name)>& each) const;

  // The last-write time of the ordinary file (not a directory) name in the
  // directory, in DOS directory form, local time:
  //   date = (year-1980)*512 + month*32 + day
  //   time = hours*2048 + minutes*32 + seconds/2
  // name is taken as it is (no case matching). False when there is none.
  bool fileTime(const char* name, std::uint16_t* date, std::uint16_t* time) const;

 private:
  int fd_ = -1;
};

// The last-write date and time a DOS file system stores for the time t, in
// the directory form above (local time). Its dates hold the years 1980 to
// 2107: a time before 1980-01-01 00:00:00 is stored as that, one after
// 2107-12-31 23:59:58 as that, the date and the time together.
// Safe on any thread; the offsets of the local time zone it has looked up
// are kept per thread, forgotten when TZ changes (or timeZoneChanged() is
// called, after the zone's rules changed under the same TZ).
void dosStamp(std::time_t t, std::uint16_t* date, std::uint16_t* time);
void timeZoneChanged();

// ---- what a path names ------------------------------------------------------------
enum class Kind { None, File, Directory, Link, Pipe, Device, Socket, Other };

struct Status {
  Kind kind = Kind::None;  // None: nothing there (err tells why)
  int err = 0;             // the errno value when kind is None
  long long size = 0;
  long long mtimeSec = 0;  // the last write, to the nanosecond
  long mtimeNsec = 0;
  unsigned long long device = 0;  // device and file number: what tells
  unsigned long long inode = 0;   // two files apart whatever their paths
  explicit operator bool() const { return kind != Kind::None; }
  bool isFile() const { return kind == Kind::File; }
  bool isDirectory() const { return kind == Kind::Directory; }
  // "device:inode" as text; "" when nothing is there.
  std::string identity() const;
};

// The directory entry path names (the path as given: not resolved), a link
// itself (Kind::Link) and not what it leads to.
Status entryStatus(const std::string& path);
// What path leads to, links followed: a link to nothing is Kind::None.
Status targetStatus(const std::string& path);

// ---- names in paths -------------------------------------------------------------
// Whether a path names a directory: with Links::follow a link to a directory
// is one, with Links::notFollowed only a directory itself is ("" is none).
enum class Links { follow, notFollowed };
bool isDirectory(const std::string& path, Links links);
// The last name of a path (all of it when it has no '/').
std::string baseName(const std::string& path);
// The directory part of a path: "." when it has no '/', "/" for a name in
// the root directory.
std::string dirName(const std::string& path);
// Whether path lies inside dir, below it ("dir/a", not "dir" itself nor
// "dir2/a"); never for an empty dir.
bool isBelow(const std::string& dir, const std::string& path);
// path from dir when it lies inside dir ("dir/a/b" -> "a/b"), else path as
// it is: how messages and manifests name a file of the home directory.
std::string relativeTo(const std::string& dir, const std::string& path);

// The directory the running program's file is in (links followed), as a
// DOS program finds its own path after its environment; "" when unknown.
std::string programDirectory();

struct Date {
  int year;   // four digits
  int month;  // 1..12
  int day;    // 1..31
};
// Today's date from the system clock. Tests may fix it with setToday.
Date today();
void setToday(const Date* fixed);  // null: the system clock again

// ---- the program's end (int 21h, function 4Ch) ---------------------------------
// What must happen before the program ends through fatalExit, while
// everything is still there (nothing destroyed, the screen still up unless
// screenGone): a batch run at work puts its tables back. One hook at a
// time; it is taken away before it runs, so an exit inside it ends the
// program at once. Returns the hook it replaces.
using ExitHook = void (*)(bool screenGone);
ExitHook setExitHook(ExitHook hook);

// The screen of a program that has one (the PC layer sets these when it
// is linked): cleared, and the terminal given back before the program
// ends. Null: nothing to do.
void setScreenServices(void (*clear)(), void (*giveBack)());
// Clears the screen when there is one; nothing otherwise.
void clearScreen();

// Ends the program: runs the exit hook (with the screen still there),
// gives the terminal back, then prints text (when not null) on stderr and
// exits with status. terminalGone: the terminal cannot show anything any
// more (it went away): it is given back first and the hook is told so.
[[noreturn]] void fatalExit(int status, const char* text, bool terminalGone = false);

}  // namespace dos
