// SNAPSHOT: the snapshot folders of the home directory (see SNAPSHOT.h).
#include "db/SNAPSHOT.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "db/dbfield.h"
#include "platform/pc/dos/dos.h"
#include "platform/table/fileio.h"
#include "platform/table/format.h"

namespace ks::snapshot {

namespace io = ks::table::io;

namespace {

// An empty dir leaves name relative, and a dir that ends in a slash gets no second one: "/" and
// "a" give "/a".
std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string BaseName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The result is never empty: "x" gives "." and "/x" gives "/". MakeParents climbs with this and
// relies on reaching a directory that exists.
std::string DirName(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsDir(const std::string& path) {
  return dos::entryStatus(path).isDirectory();
}

// The path as the manifest keeps it.
std::string Relative(const std::string& home, const std::string& full) {
  // The slash test stops a home of "/data/a" from claiming "/data/ab/x". The size test comes first
  // so that the index home.size() is in range.
  if (!home.empty() && full.size() > home.size() && full.compare(0, home.size(), home) == 0 &&
      full[home.size()] == '/')
    return full.substr(home.size() + 1);
  // A path outside home stays as given; if it starts with a slash, FullPath later hands it back
  // unchanged.
  return full;
}

// The file a table path names in the end: a symbolic link's target.
std::string FinalTarget(const std::string& path) { return io::realTarget(path); }

// The record count of a .DBF header; -1 when it is not one.
long RecordCount(const std::string& path) {
  std::string up = dbf::Upper(path);
  if (up.size() < 4 || up.compare(up.size() - 4, 4, ".DBF") != 0) return -1;
  std::ifstream in(path, std::ios::binary);
  std::uint8_t h[table::kDbfHeader];  // a whole header, or it is no table
  if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return -1;
  return static_cast<long>(table::get32(h + table::kOffCount));
}

// A folder that is already gone counts as success. Failures on single entries are not reported
// where they happen: whatever stays behind makes the final rmdir fail, and that error is returned.
int RemoveTree(const std::string& folder) {
  std::vector<std::string> names;
  if (int err = dos::listNames(folder, &names)) return err == ENOENT ? 0 : err;
  for (const std::string& n : names) {
    std::string p = Join(folder, n);
    if (IsDir(p))
      RemoveTree(p);
    else
      ::unlink(p.c_str());
  }
  return ::rmdir(folder.c_str()) == 0 ? 0 : errno;
}

// Writes text as the file path (new, exclusive) and syncs it.
int WriteNewFile(const std::string& path, const std::string& text) {
  io::File f;
  // Returning here skips the unlink below, so a file that already existed under this name is not
  // removed.
  if (io::Error e = f.create(path)) return e.sys();
  io::Error e = f.write(text.data(), text.size(), 0);
  if (!e) e = f.sync();
  f.close();
  if (e) ::unlink(path.c_str());
  return e.sys();
}

// A path in the manifest: tab, line end and backslash written as \t, \n
// and \\, so that any name fits on its line.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

// The inverse of Escape. A backslash before any other character yields that character, and a lone
// one at the end of the text is kept.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      // The escaped character is consumed together with its backslash, so two backslashes followed
      // by t read as one backslash and a t, not as a tab.
      char n = s[++i];
      out += n == 't' ? '\t' : n == 'n' ? '\n' : n;
    } else {
      out += s[i];
    }
  }
  return out;
}

// When the file can't be opened, *text keeps its old value; an empty file gives an empty text and
// true.
bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

// Empty fields are kept, and even an empty line gives one field, so ParseManifest may look at f[0]
// without a size check.
std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    auto next = line.find(sep, at);
    out.push_back(line.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + 1;
  }
  return out;
}

// Entries are appended as lines are read, so a false return can leave info partly filled. Load
// therefore parses into a copy and drops it on failure.
bool ParseManifest(const std::string& text, Info* info) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != "kestrova-snapshot 1") return false;
  while (std::getline(in, line)) {
    if (line == "end") return true;
    std::vector<std::string> f = Split(line, '\t');
    if (f[0] == "operation" && f.size() == 2) {
      info->operation = f[1];
    } else if (f[0] == "started" && f.size() == 2) {
      info->started = f[1];
    } else if ((f[0] == "file" || f[0] == "absent" || f[0] == "dir") && f.size() == 6 && !f[5].empty()) {
      Entry e;
      e.kind = f[0] == "file" ? Entry::Kind::File : f[0] == "absent" ? Entry::Kind::Absent : Entry::Kind::Dir;
      e.path = Unescape(f[5]);
      if (e.kind == Entry::Kind::File) {
        // A stored name is joined to the snapshot folder when files are put back; refusing a slash
        // keeps it a direct entry of that folder.
        if (f[1].empty() || f[1].find('/') != std::string::npos) return false;
        e.stored = f[1];
        e.size = std::atoll(f[2].c_str());
        // atoll stops at the dot, so "12.000000005" gives 12 seconds here and 5 nanoseconds below.
        // That works because seal() pads the fraction to nine digits.
        e.mtimeSec = std::atoll(f[3].c_str());
        auto dot = f[3].find('.');
        e.mtimeNsec = dot == std::string::npos ? 0 : std::atol(f[3].c_str() + dot + 1);
        e.records = f[4] == "-" ? -1 : std::atol(f[4].c_str());
      }
      info->entries.push_back(std::move(e));
    } else {
      return false;
    }
  }
  return false;  // no "end": not whole
}

// The marker's kind: "run OPERATION" or "restore FOLDER".
void ReadMarker(const std::string& path, Info* info) {
  std::string text;
  if (!ReadFile(path, &text)) return;
  std::istringstream in(text);
  std::string line;
  // The operation and start time are filled in only if still empty. A "restore" marker sets no
  // operation, which Load then takes from the manifest or the folder name.
  while (std::getline(in, line)) {
    if (line.rfind("restore ", 0) == 0) info->restoring = line.substr(8);
    if (line.rfind("run ", 0) == 0 && info->operation.empty()) info->operation = line.substr(4);
    if (line.rfind("started ", 0) == 0 && info->started.empty()) info->started = line.substr(8);
  }
}

// Whether a program holds the marker locked now.
bool Held(const std::string& marker) {
  // flock needs no write access, so reading is enough for the probe. A marker that can't be opened
  // counts as not held.
  int fd = ::open(marker.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // The lock belongs to an open file, not to the process, so this new descriptor also meets a lock
  // held by a Snapshot in the same program. Errors other than EWOULDBLOCK count as not held.
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // also lets our probe's lock go
  return held;
}

// Makes every missing directory level of dir.
void MakeParents(const std::string& dir) {
  // The recursion ends at the first level that exists. A failed mkdir is not reported; it shows
  // when the caller creates its file there.
  if (dir.empty() || IsDir(dir)) return;
  MakeParents(DirName(dir));
  ::mkdir(dir.c_str(), 0777);
}

// Removes what putting back or a killed rename left beside target: our
// temporary names for it.
void RemoveStaleTemps(const std::string& target) {
  std::string dir = DirName(target), prefix = BaseName(target) + ".ksback-";
  std::vector<std::string> names;
  if (dos::listNames(dir, &names) != 0) return;
  for (const std::string& n : names) {
    if (n.compare(0, prefix.size(), prefix) != 0) continue;
    std::string p = Join(dir, n);
    if (!IsDir(p)) ::unlink(p.c_str());
  }
}

// Builds the old file under a temporary name beside the target and renames it into place, so the
// target is replaced in one step. With keepCopies false the stored copy itself may be linked in,
// which costs no copying.
int PutBackFile(const std::string& home, const Info& snap, const Entry& e, bool keepCopies) {
  // The link is followed, so the file it points to is replaced and the link itself stays.
  std::string target = FinalTarget(FullPath(home, e.path));
  std::string copy = Join(snap.folder, e.stored);
  RemoveStaleTemps(target);
  auto same = [](const std::string& x, const std::string& y) {
    dos::Status a = dos::targetStatus(x), b = dos::targetStatus(y);
    return a && b && a.device == b.device && a.inode == b.inode;
  };
  if (!keepCopies && same(copy, target))
    return 0;  // put back already (linked into place before a kill)
  MakeParents(DirName(target));
  // Under the table library's temporary pattern, which it and the check
  // know as left by an interrupted run.
  std::string tmp;
  int err = EEXIST;
  // Only a name already taken leads to another try, at most 20 in all. EXDEV stands in for a
  // failed link when keepCopies is set: a link would share data with the snapshot, and later
  // writes to the live file would change the kept copy.
  for (int tries = 0; err == EEXIST && tries < 20; ++tries) {
    tmp = io::tempName(target);
    err = keepCopies ? EXDEV : io::linkFile(copy, tmp);
    // Any link failure other than a taken name falls back to copying, for example when the two lie
    // on different file systems.
    if (err && err != EEXIST) err = io::copyFile(copy, tmp);
  }
  if (err) return err;
  err = io::renameFile(tmp, target).sys();
  // A rename between two names of one file does nothing: the temporary
  // name goes either way.
  if (dos::entryStatus(tmp)) ::unlink(tmp.c_str());
  if (err) return err;
  io::syncDir(target);
  return 0;
}

// A target that is already missing is success, so putting back can be repeated after an
// interruption. A directory found in its place is reported as EISDIR, not removed.
int RemoveAbsent(const std::string& home, const Entry& e) {
  std::string target = FullPath(home, e.path);
  RemoveStaleTemps(target);
  dos::Status st = dos::entryStatus(target);
  if (!st) return 0;
  if (st.isDirectory()) return EISDIR;
  if (::unlink(target.c_str()) != 0) return errno;
  io::syncDir(target);
  return 0;
}

std::string TimeText(std::time_t t, const char* format) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

}  // namespace

namespace {
// One limit for the whole process, read by each Snapshot::keep().
int g_keep = kDefaultKeep;
}  // namespace

void SetKeep(int n) { g_keep = n < 0 ? 0 : n; }
int Keep() { return g_keep; }

// Deletes complete, unmarked snapshots beyond the newest keep and returns how many it chose.
// Marked ones are never deleted but use up places: with keep 2 and, from the newest, marked,
// complete, complete, the count reaches 3 at the last, and that one goes.
int Prune(const std::string& home, int keep) {
  std::vector<Info> all = List(home);
  // Oldest first: by the time in the name, then (within one second) by
  // when the manifest was written.
  auto sealed = [](const Info& i) {
    // Without a readable manifest the time is zero, which sorts the folder first within its
    // second.
    dos::Status st = dos::targetStatus(Join(i.folder, kManifest));
    if (!st) return std::pair<long long, long>{0, 0};
    return std::pair<long long, long>{st.mtimeSec, st.mtimeNsec};
  };
  std::stable_sort(all.begin(), all.end(), [&](const Info& a, const Info& b) {
    // The first 15 characters are the date and time, whose fixed width makes text order time
    // order. The rest can't decide, since "-10" sorts before "-2" as text.
    std::string ta = a.name.substr(0, 15), tb = b.name.substr(0, 15);
    if (ta != tb) return ta < tb;
    return sealed(a) < sealed(b);
  });
  int seen = 0, removed = 0;
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (it->marked) {
      ++seen;
      continue;
    }
    if (!it->complete) continue;  // not a backup: left alone
    if (++seen <= keep) continue;
    Remove(home, it->name);
    ++removed;
  }
  return removed;
}

// Snapshots the present state of the same paths first, then puts the named snapshot back, and
// returns to that state if this fails. The result is 0 or an errno value, with *failed naming the
// path or folder concerned.
int Restore(const std::string& home, const std::string& name, std::string* kept, std::string* failed) {
  kept->clear();
  failed->clear();
  Info info;
  if (!Load(home, name, &info)) {
    *failed = Join(Join(home, kFolder), name);
    return ENOENT;
  }
  *failed = info.folder;
  // Tested before marked, because a live snapshot is marked too and would otherwise give EINVAL
  // instead of EBUSY.
  if (info.live) return EBUSY;
  if (!info.complete || info.marked) return EINVAL;
  std::vector<std::string> files;
  // Directories are left out because addFiles copies files; PutBack creates missing parents when
  // it needs them.
  for (const Entry& e : info.entries)
    if (e.kind != Entry::Kind::Dir) files.push_back(FullPath(home, e.path));
  Snapshot now;
  int err = now.begin(home, "restore", name);
  if (err == 0) err = now.addFiles(files, failed);
  if (err) {
    now.discard();
    return err;
  }
  *kept = now.info().folder;
  failed->clear();
  // Copies are kept, so the restored snapshot stays usable for another restore.
  err = PutBack(home, info, true, failed);
  if (err) {
    std::string ignored;
    // The outcome of this second pass is dropped, so err and *failed still describe the first
    // failure.
    PutBack(home, now.info(), true, &ignored);  // as it was before
  }
  // Comes after all putting back, because the pruning inside may delete the very snapshot that was
  // just restored.
  now.keep();
  return err;
}

// The inverse of Relative: an absolute path is used as it is, anything else is taken from home.
std::string FullPath(const std::string& home, const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return Join(home, path);
}

// Accepts NAME.ksback-DIGITS-DIGITS with a nonempty NAME: "a.dbf.ksback-12-3" passes,
// "a.dbf.ksback-12" and ".ksback-1-2" do not. A further dash fails the digit test.
bool IsPutBackTempName(const std::string& fileName) {
  std::string name = BaseName(fileName);
  auto at = name.rfind(".ksback-");
  if (at == std::string::npos || at == 0) return false;
  std::string rest = name.substr(at + 8);
  auto dash = rest.find('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 == rest.size()) return false;
  for (std::size_t i = 0; i < rest.size(); ++i)
    if (i != dash && !std::isdigit(static_cast<unsigned char>(rest[i]))) return false;
  return true;
}

// ---- one snapshot being made ------------------------------------------------------

Snapshot::~Snapshot() {
  // Closing gives up the lock but leaves the marker, so a snapshot dropped without finish() or
  // discard() reads as an interrupted run.
  if (lockFd_ >= 0) ::close(lockFd_);
}

int Snapshot::begin(const std::string& home, const std::string& operation, const std::string& restoring) {
  home_ = home;
  std::string root = Join(home, kFolder);
  if (::mkdir(root.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  if (!IsDir(root)) return ENOTDIR;
  std::time_t now = std::time(nullptr);
  std::string base = TimeText(now, "%Y%m%d-%H%M%S") + "-" + operation;
  std::string name = base, folder;
  // mkdir both tests and claims the name, so two programs can't get the same folder. Within one
  // second the names run base, base-2, base-3 and so on up to base-999, after which EEXIST is
  // returned.
  for (int n = 2;; ++n) {
    folder = Join(root, name);
    if (::mkdir(folder.c_str(), 0777) == 0) break;
    if (errno != EEXIST || n > 999) {
      // Saved first, since the rmdir may overwrite errno. That rmdir removes the root only if it
      // is empty.
      int e = errno;
      ::rmdir(root.c_str());
      return e;
    }
    name = base + "-" + std::to_string(n);
  }
  // The lock is taken before the marker says anything, so nobody takes it
  // for the marker of a dead program.
  std::string marker = Join(folder, kMarker);
  lockFd_ = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  int err = lockFd_ < 0 ? errno : ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0 ? errno : 0;
  if (err == 0) {
    std::string text = (restoring.empty() ? "run " + operation : "restore " + restoring) + "\nstarted " +
                       TimeText(now, "%Y-%m-%d %H:%M:%S") + "\npid " + std::to_string(::getpid()) + "\n";
    // The text goes through a second handle; closing it leaves the flock in place, which belongs
    // to the open file behind lockFd_.
    io::File f;
    err = f.open(marker).sys();
    if (err == 0) err = f.write(text.data(), text.size(), 0).sys();
    if (err == 0) err = f.sync().sys();
  }
  if (err) {
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
    RemoveTree(folder);
    ::rmdir(root.c_str());
    return err;
  }
  io::syncDir(marker);
  io::syncDir(folder);
  info_ = Info{};
  info_.name = name;
  info_.folder = folder;
  info_.operation = operation;
  info_.started = TimeText(now, "%Y-%m-%d %H:%M:%S");
  info_.marked = true;
  info_.live = true;
  info_.restoring = restoring;
  next_ = 1;
  return 0;
}

// The running number keeps stored names apart when files from different directories share a name:
// "0001-A.DBF", "0002-A.DBF". The entry is recorded only once the copy exists, so a failed call
// lists nothing.
int Snapshot::add(const std::string& path, bool link) {
  if (!active()) return EINVAL;
  char num[16];
  std::snprintf(num, sizeof num, "%04d-", next_++);
  Entry e;
  e.kind = Entry::Kind::File;
  // The path is kept as the caller gave it, not the link target, which is looked up afresh when
  // the file is put back.
  e.path = Relative(home_, path);
  e.stored = num + BaseName(path);
  // The stored name is written to the manifest without Escape, so a tab or line end in it would
  // break the fields.
  for (char& c : e.stored)
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  std::string copy = Join(info_.folder, e.stored);
  std::string from = FinalTarget(path);
  int err = link ? io::linkFile(from, copy) : EXDEV;
  if (err) err = io::copyFile(from, copy, false);  // synced together by seal()
  if (err) return err;
  // Size and time are read from the copy, so they describe what the snapshot holds even if the
  // source changes meanwhile.
  dos::Status st = dos::targetStatus(copy);
  if (!st) return st.err;
  e.size = st.size;
  e.mtimeSec = st.mtimeSec;
  e.mtimeNsec = st.mtimeNsec;
  e.records = RecordCount(copy);
  info_.entries.push_back(std::move(e));
  return 0;
}

int Snapshot::addCopy(const std::string& path) { return add(path, false); }
// A link shares its data with the original, so a later write in place changes the snapshot too;
// replacing the file by rename does not. When linking fails, add() makes a real copy.
int Snapshot::addLink(const std::string& path) { return add(path, true); }

// Records that the file did not exist, so that PutBack deletes it if the operation has created it.
void Snapshot::addAbsent(const std::string& path) {
  Entry e;
  e.kind = Entry::Kind::Absent;
  e.path = Relative(home_, path);
  info_.entries.push_back(std::move(e));
}

// PutBack removes directories in reverse order of entry, so a parent has to be added before the
// directories inside it.
void Snapshot::addDir(const std::string& path) {
  Entry e;
  e.kind = Entry::Kind::Dir;
  e.path = Relative(home_, path);
  info_.entries.push_back(std::move(e));
}

int Snapshot::seal() {
  if (!active()) return EINVAL;
  std::vector<std::string> copies;
  for (const Entry& e : info_.entries)
    if (e.kind == Entry::Kind::File) copies.push_back(Join(info_.folder, e.stored));
  // The copies reach the disk before the manifest that lists them, so a manifest found after a
  // crash does not promise data that was never written.
  if (int e = io::syncFiles(copies)) return e;
  std::ostringstream m;
  m << "kestrova-snapshot 1\n"
    << "operation\t" << info_.operation << "\n"
    << "started\t" << info_.started << "\n";
  for (const Entry& e : info_.entries) {
    switch (e.kind) {
      case Entry::Kind::File: {
        char mtime[48];
        std::snprintf(mtime, sizeof mtime, "%lld.%09ld", e.mtimeSec, e.mtimeNsec);
        m << "file\t" << e.stored << "\t" << e.size << "\t" << mtime << "\t";
        if (e.records < 0)
          m << "-";
        else
          m << e.records;
        m << "\t" << Escape(e.path) << "\n";
        break;
      }
      // The dashes fill the unused fields: ParseManifest wants exactly six, with the path last.
      case Entry::Kind::Absent: m << "absent\t-\t-\t-\t-\t" << Escape(e.path) << "\n"; break;
      case Entry::Kind::Dir: m << "dir\t-\t-\t-\t-\t" << Escape(e.path) << "\n"; break;
    }
  }
  m << "end\n";
  // Written under a temporary name and renamed: a manifest is whole or
  // not there.
  std::string tmp = Join(info_.folder, std::string(kManifest) + ".new");
  std::string manifest = Join(info_.folder, kManifest);
  int err = WriteNewFile(tmp, m.str());
  if (err == 0) err = io::renameFile(tmp, manifest).sys();
  if (err) {
    ::unlink(tmp.c_str());
    return err;
  }
  io::syncDir(manifest);
  io::syncDir(info_.folder);
  info_.complete = true;
  return 0;
}

// The marker is removed while the lock is still held. The other way round, another program could
// see an unlocked marker and take the run for a dead one.
void Snapshot::finish() {
  if (!active()) return;
  std::string marker = Join(info_.folder, kMarker);
  ::unlink(marker.c_str());
  io::syncDir(marker);
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
  info_.marked = info_.live = false;
}

// A missing path is recorded as absent, not treated as an error. The first failed copy stops the
// work before seal(), so the folder gets no manifest and does not count as complete.
int Snapshot::addFiles(const std::vector<std::string>& paths, std::string* failed) {
  for (const std::string& p : paths) {
    if (!dos::entryStatus(p)) {
      addAbsent(p);
      continue;
    }
    if (int e = addCopy(p)) {
      if (failed) *failed = p;
      return e;
    }
  }
  int e = seal();
  if (e && failed) *failed = info_.folder;
  return e;
}

void Snapshot::keep() {
  if (!active()) return;
  // A limit of 0 means no backups are wanted, so this one goes as well. home_ outlives discard(),
  // so the pruning below still has its directory.
  if (Keep() == 0)
    discard();
  else
    finish();
  Prune(home_, Keep());
}

// Gives up the lock but leaves the marker and the folder, so Load then reports the snapshot as
// marked and not live.
void Snapshot::release() {
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
  info_.live = false;
}

void Snapshot::discard() {
  if (!active()) return;
  // After release() there is no lock left to drop, and Remove takes the marker away itself.
  if (lockFd_ >= 0) finish();
  Remove(home_, info_.name);
  info_ = Info{};
}

// ---- the snapshot folders of a home directory ---------------------------------------

bool Load(const std::string& home, const std::string& name, Info* out) {
  // The name has to be a single folder name; a slash or ".." would lead out of the snapshot root.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
  Info info;
  info.name = name;
  info.folder = Join(Join(home, kFolder), name);
  if (!IsDir(info.folder)) return false;
  std::string marker = Join(info.folder, kMarker);
  info.marked = bool(dos::entryStatus(marker));
  if (info.marked) {
    info.live = Held(marker);
    ReadMarker(marker, &info);
  }
  std::string text;
  if (ReadFile(Join(info.folder, kManifest), &text)) {
    // Parsed into a copy, so a damaged manifest leaves what the marker said untouched. The
    // operation is cleared first because the manifest's word replaces the marker's.
    Info parsed = info;
    parsed.operation.clear();
    if (ParseManifest(text, &parsed)) {
      parsed.complete = true;
      info = std::move(parsed);
    }
  }
  if (info.operation.empty()) {
    // From the name: YYYYMMDD-HHMMSS-OPERATION[-N].
    auto dash = name.find('-', 9);
    if (dash != std::string::npos) info.operation = name.substr(dash + 1);
  }
  *out = std::move(info);
  return true;
}

std::vector<Info> List(const std::string& home) {
  std::vector<Info> out;
  std::string root = Join(home, kFolder);
  std::vector<std::string> names;
  if (dos::listNames(root, &names) != 0) return out;
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    if (n[0] == '.') continue;
    Info info;
    if (Load(home, n, &info)) out.push_back(std::move(info));
  }
  return out;
}

// Goes on after a failure so that as much as possible is put back, and returns the first error,
// with *failed naming its path. Failed directory removals are not counted.
int PutBack(const std::string& home, const Info& snap, bool keepCopies, std::string* failed) {
  int first = 0;
  auto note = [&](int err, const Entry& e) {
    if (err && !first) {
      first = err;
      if (failed) *failed = FullPath(home, e.path);
    }
  };
  for (const Entry& e : snap.entries) {
    if (e.kind == Entry::Kind::File)
      note(PutBackFile(home, snap, e, keepCopies), e);
    else if (e.kind == Entry::Kind::Absent)
      note(RemoveAbsent(home, e), e);
  }
  // Directories the operation made, the deepest first; a directory that
  // holds something stays.
  for (auto it = snap.entries.rbegin(); it != snap.entries.rend(); ++it)
    if (it->kind == Entry::Kind::Dir) ::rmdir(FullPath(home, it->path).c_str());
  return first;
}

void Remove(const std::string& home, const std::string& name) {
  // The same test as in Load; here it keeps a recursive delete from starting at the root folder or
  // above it.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return;
  std::string root = Join(home, kFolder);
  std::string folder = Join(root, name);
  // The marker first: a folder half removed is never taken for a run that
  // was interrupted.
  std::string marker = Join(folder, kMarker);
  if (::unlink(marker.c_str()) == 0) io::syncDir(marker);
  ::unlink(Join(folder, kManifest).c_str());
  // The manifest is unlinked before the copies, so if the removal stops halfway, what is left does
  // not load as a complete snapshot.
  RemoveTree(folder);
  ::rmdir(root.c_str());
}

}  // namespace ks::snapshot
