// RUNGUARD: the check, the snapshot and the putting back around a batch run
// (see RUNGUARD.h).
#include "safety/RUNGUARD.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "door/DBASERTN.h"
#include "door/DRIVES.h"
#include "safety/LOCK.h"
#include "door/REPORT.h"
#include "safety/SNAPSHOT.h"
#include "door/FIELDS.h"
#include "safety/lastwrite.h"
#include "platform/dos/dos.h"
#include "platform/table/fileio.h"
#include "platform/table/table.h"

namespace ks::guard {

namespace {

// The seconds each part of a run took, for the benchmarks: written to the
// file KSSYS_PHASE_TIMES names, when it is set, one "part seconds" line each
// (recover, check, snapshot, run, sync, end), at the end of the run.
class PhaseTimes {
 public:
  void mark(const char* part) {
    auto now = std::chrono::steady_clock::now();
    if (started_) text_ += std::string(last_) + " " + std::to_string(std::chrono::duration<double>(now - at_).count()) + "\n";
    started_ = true;
    last_ = part;
    at_ = now;
  }
  void write() {
    mark("");
    const char* to = std::getenv("KSSYS_PHASE_TIMES");
    if (!to || !*to) return;
    // Appended to a file of the user's own (no link followed, nothing else
    // of it changed).
    int fd = ::open(to, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      struct stat st;
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        if (::write(fd, text_.data(), text_.size()) < 0) {
          // a benchmark's aid only: nothing to do about it
        }
      ::close(fd);
    }
    text_.clear();
    started_ = false;
  }

 private:
  bool started_ = false;
  const char* last_ = "";
  std::chrono::steady_clock::time_point at_;
  std::string text_;
};

struct Held {
  int code = 0;
  std::string file;
  std::string what;
};

// The listener while a guard is at work: steps, notices and notes pass at
// once, errors are held.
class Holder : public report::Listener {
 public:
  void step(const char* text) override { outer->step(text); }
  void stepDone() override { outer->stepDone(); }
  void progress(long done, long total) override { outer->progress(done, total); }
  void notice(const char* text) override { outer->notice(text); }
  void note(int code, const char* file, const char* what) override { outer->note(code, file, what); }
  void error(int code, const char* file, const char* what) override {
    if (!drop) held.push_back({code, file ? file : "", what ? what : ""});
  }
  report::Listener* outer = nullptr;
  std::vector<Held> held;
  bool drop = false;  // after the failure: what follows is only its echo
};


bool Exists(const std::string& path) {
  return bool(dos::entryStatus(path));
}

using fields::Upper;

// The path a file or directory gets when the open routines make it: the
// levels that exist as they are found (whatever their case), every missing
// level upper-cased.
std::string NewName(const std::string& path) {
  if (Exists(path)) return path;
  std::string found = dos::resolve(path);
  if (Exists(found)) return found;
  std::string dir = dos::dirName(path);
  if (dir == path || dir == "." || dir == "/") return dos::resolveNew(path);
  return NewName(dir) + "/" + Upper(dos::baseName(path));
}

// Why a file that is there cannot be used, told from what it is.
std::string Why(const std::string& path, const std::string& otherwise) {
  dos::Status st = dos::entryStatus(path);
  if (!st) return otherwise;
  if (st.kind == dos::Kind::Link && !(st = dos::targetStatus(path))) return "is a link to a file that does not exist";
  if (st.kind == dos::Kind::Directory) return "is a directory";
  if (st.kind == dos::Kind::Pipe) return "is a pipe, not a file";
  if (st.kind == dos::Kind::Device) return "is a device, not a file";
  if (st.kind == dos::Kind::Socket) return "is a socket, not a file";
  if (::access(path.c_str(), R_OK) != 0) return std::string("cannot be read (") + std::strerror(errno) + ")";
  return otherwise;
}

const char* TableBase(catalogue::Id t) { return catalogue::Of(t).file; }

// Opens a table through its open routine; true when it came with a working
// index. Closed again at once.
// area: the area whose table it is (kGame, kPstats, kPbase).
bool OpenAndClose(catalogue::Id t, const Area& area) {
  Handles h;
  switch (t) {
    case catalogue::kDoor:
    case catalogue::kPlayer:
    case catalogue::kRbase: h = OpenHomeTable(t); break;
    case catalogue::kGame:
    case catalogue::kPstats:
    case catalogue::kPbase: h = OpenAreaTable(t, area); break;
    default: return false;  // no table a run needs
  }
  bool ok = h.data && h.index;
  d4close(h.data);
  return ok;
}

// How messages name an operation that a snapshot was made for.
std::string RunName(const std::string& operation) {
  if (operation == "recalc") return "A recalculation";
  if (operation == "pairings") return "A pairing run";
  if (operation == "status") return "A game status change";
  if (operation == "repair") return "A repair";
  if (operation == "delete") return "A row deletion";
  if (operation == "restore") return "A restore";
  return "An operation (" + operation + ")";
}

std::string Started(const snapshot::Info& s) {
  return s.started.empty() ? std::string() : " that started " + s.started;
}

// What the table library leaves beside a table while it rewrites it, when a
// kill stops it there: its temporary names for the table's files (the
// library removes such leftovers itself only when it next writes in that
// directory). Names are removed, nothing is opened through them.
void RemoveTableTemps(const std::string& home, const snapshot::Info& info) {
  std::map<std::string, std::vector<std::string>> byDir;  // directory -> the files' names
  for (const snapshot::Entry& e : info.entries) {
    if (e.kind == snapshot::Entry::Kind::Dir) continue;
    std::string p = ks::table::io::realTarget(snapshot::FullPath(home, e.path));
    byDir[dos::dirName(p)].push_back(dos::baseName(p));
  }
  for (const auto& [dir, names] : byDir) {
    std::vector<std::string> entries;
    if (dos::listNames(dir, &entries) != 0) continue;
    std::vector<std::string> stale;
    for (const std::string& n : entries) {
      if (!ks::table::io::isTemporaryName(n)) continue;
      for (const std::string& f : names) {
        std::string legacy = f;
        legacy.back() = '$';  // NAME.DB$, NAME.MD$
        if (n.rfind(f + ".", 0) == 0 || Upper(n) == Upper(legacy)) stale.push_back(dir + "/" + n);
      }
    }
    for (const std::string& p : stale) {
      dos::Status st = dos::entryStatus(p);
      if (st && !st.isDirectory()) ::unlink(p.c_str());
    }
  }
}

void CloseEveryTable() {
  d4init_undo(&CodeBase);
  data = psdata = pbdata = rdata = nullptr;
  index = psindex = pbindex = rindex = nullptr;
  field = psfield = pbfield = rfield = nullptr;
}

void AtExit();

}  // namespace

// ---- the guard's state ----------------------------------------------------------------

struct RunGuard::Impl {
  explicit Impl(RunGuard* g) : self(g) {}

  bool check();
  bool checkArea(const Area& area);
  bool checkTable(const Need& n, const std::string& dir);
  bool checkMakeable(const std::string& dbf, const std::string& dir, std::size_t mark);
  bool checkFiles(const Need& n, const std::string& dir, const std::string& dbf, const std::string& mdx,
                  std::size_t mark);
  bool checkTempdata();
  bool takeSnapshot();
  bool failCheck(int code, const std::string& file, const std::string& what, std::size_t mark);
  void note(const std::string& path, bool existed, Use use, bool scratch = false);
  void noteMissingDirs(const std::string& dir);
  void removeMade();
  void putBack();
  void emit(bool toStderr);
  void finishEarly(bool screenGone);
  int syncWritten();

  RunGuard* self;
  Area area;  // the area whose tables are being checked
  PhaseTimes times;
  Holder holder;
  snapshot::Snapshot snap;
  std::string home;
  bool begun = false, ended = false, sealed = false, failed = false;
  std::size_t runMark = 0;  // errors held before the run itself began
  dos::ExitHook previousExit = nullptr;  // the exit hook before the guard
  bool syncs = true;                  // the library's syncs before the run
  bool syncsHeld = false;
  Held cause;
  std::string outcome;
  // The files and directories the snapshot covers, in order. A file that
  // was there and that the run writes is copied; one that was not there,
  // and the scratch table (removed whenever the run is put back), are
  // noted absent; one that is only read is left out.
  struct Noted {
    std::string path;
    bool existed;
    bool written;
    bool scratch;
  };
  std::vector<Noted> files;
  std::map<std::string, std::size_t> fileAt;
  std::vector<std::string> dirs;
  // The data files copied into the snapshot, watched for other programs'
  // changes while the run works (the door writes them on its nodes).
  std::vector<std::string> watched;
  // The files copied, each as it was just before its copy was made.
  std::vector<std::pair<std::string, ks::table::io::Stamp>> copied;
  // The directories of the files the run writes, as they were before it,
  // when nothing had changed in them since the clock's last tick: one that
  // is the same at the end had no name made, moved or removed in it, and
  // needs no sync of its own.
  std::map<std::string, ks::table::io::Stamp> settledDirs;
  void noteDir(const std::string& dir);
  bool dirUnchanged(const std::string& dir) const;
  // Where the run's own writes to each data file it copied end (for the
  // recovery after a crash).
  snapshot::WriteRecord record;
  bool changedNothing() const;
  std::vector<std::string> changedByOthers(bool* written = nullptr) const;
  void endWatch();
};

namespace {
RunGuard::Impl* g_active = nullptr;
}  // namespace

void RunGuard::Impl::note(const std::string& path, bool existed, Use use, bool scratch) {
  // One entry per file, however the areas that share its directory spell
  // their paths ("d", "./d", "D/"): copied, watched and put back once.
  std::string key = dos::identityPath(path);
  if (key.empty()) key = path;
  auto it = fileAt.find(key);
  if (it != fileAt.end()) {
    // Read by one area, written by another that shares its directory.
    if (use == Use::Write) files[it->second].written = true;
    return;
  }
  fileAt[key] = files.size();
  files.push_back({path, existed, use == Use::Write, scratch});
}

void RunGuard::Impl::noteMissingDirs(const std::string& dir) {
  std::vector<std::string> missing;
  for (std::string p = dir; !p.empty() && p != "/" && p != "." && !Exists(dos::resolve(p)); p = dos::dirName(p))
    missing.push_back(NewName(p));
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // ("d/." is "d"; "./d" and "D" are the directory the first makes.)
    std::string one = dos::identityPath(*it);
    bool known = false;
    for (const std::string& d : dirs) known = known || d == *it || dos::identityPath(d) == one;
    if (!known) dirs.push_back(*it);
  }
}

bool RunGuard::Impl::failCheck(int code, const std::string& file, const std::string& what, std::size_t mark) {
  failed = true;
  if (holder.held.size() > mark) {
    cause = holder.held.back();
    holder.held.pop_back();
  } else {
    cause = {code, file, (file == home ? std::string("The home directory") : dos::baseName(file)) + " " + what};
  }
  return false;
}

bool RunGuard::Impl::checkTable(const Need& n, const std::string& dir) {
  std::string base;
  if (n.table == catalogue::kGame) {
    char name[9];
    if (!GameTableName(area, name, sizeof name)) {
      // An area without an identifier has no game table: a run that reads
      // it finds no games there; one that would write it cannot.
      if (n.use == Use::Read) return true;
      return failCheck(0, dir, "names an area without an identifier, which has no game table", holder.held.size());
    }
    base = dir + "/" + name;
  } else {
    base = dir + "/" + TableBase(n.table);
  }
  std::string dbf = NewName(base + ".DBF"), mdx = NewName(base + ".MDX");
  bool hadDbf = Exists(dbf), hadMdx = Exists(mdx);
  std::size_t mark = holder.held.size();
  // Noted before anything is opened: what the open routines make (an index
  // here, a table in the run) is removed again when the run is put back,
  // even when the program ends inside an open routine.
  note(dbf, hadDbf, n.use);
  note(mdx, hadMdx, n.use);
  if (!hadDbf) return checkMakeable(dbf, dir, mark);
  if (!checkFiles(n, dir, dbf, hadMdx ? mdx : std::string(), mark)) return false;
  CodeBase.error_code = 0;
  bool ok = OpenAndClose(n.table, area);
  int code = CodeBase.error_code;
  CodeBase.error_code = 0;
  dos::chdir(CWD);
  if (!ok) {
    if (!Exists(mdx)) return failCheck(code, mdx, "cannot be made", mark);
    return failCheck(code, mdx, Why(mdx, "cannot be used as an index"), mark);
  }
  return true;
}

// A missing table is made, empty, by its open routine when the run opens
// it (nothing is made here): its directory, or the nearest one above it
// that is there, must take it.
bool RunGuard::Impl::checkMakeable(const std::string& dbf, const std::string& dir, std::size_t mark) {
  std::string where = dos::resolve(dir);
  while (!Exists(where) && where != dos::dirName(where)) where = dos::resolve(dos::dirName(where));
  if (!dos::isDirectory(where, dos::Links::follow))
    return failCheck(0, dbf, "cannot be made: " + Shown(where) + " is not a directory", mark);
  if (::access(where.c_str(), W_OK | X_OK) != 0)
    return failCheck(0, dbf, "cannot be made: " + Shown(where) + " cannot be written (" + std::strerror(errno) + ")",
                     mark);
  return true;
}

// The files of a table that is there, before its open routine sees them:
// the data file a table, and for a run that writes it, the data file, its
// index (mdx, when there is one) and its directory writable.
bool RunGuard::Impl::checkFiles(const Need& n, const std::string& dir, const std::string& dbf, const std::string& mdx,
                                std::size_t mark) {
  if (!dos::targetStatus(dbf)) return failCheck(0, dbf, Why(dbf, "cannot be opened"), mark);
  // Opened by the library alone first: a file that is there but cannot
  // be used never reaches the open routine, which would try to make it.
  CodeBase.error_code = 0;
  DATA4* d = d4open(&CodeBase, dbf.c_str());
  if (!d) return failCheck(CodeBase.error_code, dbf, Why(dbf, "cannot be opened as a table"), mark);
  d4close(d);
  if (n.use != Use::Write) return true;
  if (::access(dbf.c_str(), W_OK) != 0)
    return failCheck(0, dbf, std::string("cannot be written (") + std::strerror(errno) + ")", mark);
  // An index that is a file the program may read but not write; what else
  // is wrong with an index, its open routine tells.
  if (!mdx.empty() && dos::targetStatus(mdx).isFile() && ::access(mdx.c_str(), R_OK) == 0 &&
      ::access(mdx.c_str(), W_OK) != 0)
    return failCheck(0, mdx, std::string("cannot be written (") + std::strerror(errno) + ")", mark);
  // Packs, zaps and index rebuilds write beside the table.
  std::string where = dos::resolve(dir);
  if (dos::isDirectory(where, dos::Links::follow) && ::access(where.c_str(), W_OK | X_OK) != 0)
    return failCheck(0, where, std::string("cannot be written (") + std::strerror(errno) + ")", mark);
  return true;
}

bool RunGuard::Impl::checkArea(const Area& checked) {
  const Plan& plan = self->plan_;
  area = checked;
  AreaCheck a;
  a.row = area.row;
  a.id = area.id;
  while (!a.id.empty() && a.id.back() == ' ') a.id.pop_back();
  // (An area whose directory cannot be resolved is where a rule that
  // leaves an area out of the run fits: State::LeftOut, its reason in why,
  // named by end(); the run's loops ask LeftOut().)
  // An area on a DOS drive that has no directory here (or on a network
  // path) is left out: nothing is made for it, and the run says so at its
  // end.
  drives::Place place = drives::Locate(area.dir);
  if (!place.mapped) {
    a.state = AreaCheck::State::LeftOut;
    a.dir = area.dir;
    a.why = place.why + ". " + place.how;
    self->areas_.push_back(a);
    return true;
  }
  if (plan.areaUsed && !plan.areaUsed(area.row)) {
    a.state = AreaCheck::State::Untouched;
    self->areas_.push_back(a);
    return true;
  }
  char dir[kPathSize];
  if (!AreaDirectory(area, dir, sizeof dir, false))
    return failCheck(0, Home() + "/KSDOOR.DBF", "names for area " + a.id + " a directory whose path is too long",
                     holder.held.size());
  a.dir = dir;
  std::string rdir = dos::resolve(dir);
  if (plan.passOverUnentered) {
    bool entered = dos::chdir(CWD) == 0 && dos::chdir(area.dir) == 0;
    dos::chdir(CWD);
    if (!entered) {
      // Passed over by the run, whose open routine may still make the
      // area's directory and its table (empty).
      a.state = AreaCheck::State::PassedOver;
      self->areas_.push_back(a);
      if (Exists(rdir) && !dos::isDirectory(rdir, dos::Links::follow)) return true;
      noteMissingDirs(rdir);
      char name[9];
      if (GameTableName(area, name, sizeof name))
        for (const char* ext : {".DBF", ".MDX"}) {
          std::string p = NewName(rdir + "/" + name + ext);
          if (!Exists(p)) note(p, false, Use::Write);  // what is there, the run never writes
        }
      return true;
    }
  }
  if (Exists(rdir) && !dos::isDirectory(rdir, dos::Links::follow))
    return failCheck(0, rdir, "is not a directory, but area " + a.id + " has its tables there", holder.held.size());
  a.made = !Exists(rdir);
  noteMissingDirs(rdir);
  for (const Need& n : plan.area)
    if (!checkTable(n, rdir)) return false;
  self->areas_.push_back(a);
  return true;
}

bool RunGuard::Impl::checkTempdata() {
  for (const char* ext : {".DBF", ".MDX"}) {
    std::string p = NewName(home + "/TEMPDATA" + ext);
    if (dos::isDirectory(p, dos::Links::notFollowed))
      return failCheck(0, p, "is a directory; the recalculation makes its scratch table under that name", holder.held.size());
    if (Exists(p) && ::access(home.c_str(), W_OK | X_OK) != 0)
      return failCheck(0, p, std::string("is left from an earlier run and cannot be removed (") + std::strerror(errno) + ")",
                       holder.held.size());
    note(p, Exists(p), Use::Write, true);
  }
  return true;
}

bool RunGuard::Impl::check() {
  const Plan& plan = self->plan_;
  bool ok = true;
  for (const Need& n : plan.home)
    if (ok) ok = checkTable(n, home);
  if (ok && plan.areas == Areas::Every) {
    // The area rows, read from a handle of their own (the door table was
    // checked with the home tables): the area tables' open routines use
    // the shared handles meanwhile.
    std::string doorFile = NewName(home + "/KSDOOR.DBF");
    DATA4* door = Exists(doorFile) ? d4open(&CodeBase, doorFile.c_str()) : nullptr;  // missing: no areas
    CodeBase.error_code = 0;
    long rows = d4reccount(door);
    for (long row = 1; ok && row <= rows; ++row) ok = checkArea(ReadArea(door, static_cast<std::int32_t>(row)));
    d4close(door);
  } else if (ok && plan.areas == Areas::Current) {
    ok = checkArea(plan.current);  // the area the caller chose
  }
  if (ok && plan.tempdata) ok = checkTempdata();
  dos::chdir(CWD);
  return ok;
}

bool RunGuard::Impl::takeSnapshot() {
  const Plan& plan = self->plan_;
  std::size_t mark = holder.held.size();
  if (int e = snap.begin(home, plan.operation))
    return failCheck(0, home + "/" + snapshot::kFolder,
                     std::string("cannot hold the snapshot of the tables (") + std::strerror(e) + ")", mark);
  for (const Noted& f : files) {
    if (f.scratch || !f.existed) {
      snap.addAbsent(f.path);
      continue;
    }
    if (!f.written) continue;
    if (f.path.size() > 4 && Upper(f.path.substr(f.path.size() - 4)) == ".DBF" && d4watch(f.path.c_str()) == 0)
      watched.push_back(f.path);
    copied.push_back({f.path, ks::table::io::stampOf(f.path)});
    noteDir(dos::dirName(ks::table::io::realTarget(f.path)));
    if (int e = snap.addCopy(f.path)) {
      failCheck(ks::table::io::Error::of(e).writeCode(), f.path,
                std::string("cannot be copied into the snapshot folder ") + snapshot::kFolder + " (" +
                    std::strerror(e) + ")",
                mark);
      snap.discard();
      return false;
    }
    // Without a record of its writes, a table put back after a crash
    // carries nothing (what others wrote stays in the kept folder).
    if (f.path.size() > 4 && Upper(f.path.substr(f.path.size() - 4)) == ".DBF")
      (void)record.add(snap.info().folder, snap.info().entries.back(), f.path);
  }
  for (const std::string& d : dirs) snap.addDir(d);
  if (int e = snap.seal()) {
    failCheck(ks::table::io::Error::of(e).writeCode(), snap.info().folder,
              std::string("cannot be written as a snapshot (") + std::strerror(e) + ")", mark);
    snap.discard();
    return false;
  }
  sealed = true;
  return true;
}

void RunGuard::Impl::noteDir(const std::string& dir) {
  if (settledDirs.count(dir)) return;
  const long long now = ks::table::io::coarseNow();
  ks::table::io::Stamp st = ks::table::io::stampOf(dir);
  if (st.size >= 0 && st.mtime < now && st.ctime < now) settledDirs[dir] = st;
}

bool RunGuard::Impl::dirUnchanged(const std::string& dir) const {
  auto it = settledDirs.find(dir);
  return it != settledDirs.end() && ks::table::io::stampOf(dir) == it->second;
}

// The files the run wrote and the directories where it made, moved or
// removed a name, synced together (the library's own syncs waited while
// the run worked). 0 or an errno value.
int RunGuard::Impl::syncWritten() {
  if (!syncsHeld) return 0;
  syncsHeld = false;
  ks::table::io::setSyncEnabled(syncs);
  std::vector<std::string> paths;
  std::map<std::string, bool> dirsSeen;
  for (const Noted& f : files) {
    if (!f.written && !f.scratch) continue;
    std::string p = ks::table::io::realTarget(f.path);
    dos::Status st = dos::entryStatus(p);
    if (!st) continue;
    if (st.isFile()) paths.push_back(p);
    std::string d = dos::dirName(p);
    if (!dirsSeen[d]) {
      dirsSeen[d] = true;
      if (!dirUnchanged(d)) paths.push_back(d);
    }
  }
  for (const std::string& d : dirs)
    if (!dirsSeen[dos::dirName(d)] && Exists(dos::dirName(d))) {
      dirsSeen[dos::dirName(d)] = true;
      paths.push_back(dos::dirName(d));
    }
  int e = ks::table::io::syncFiles(paths);
  if (e) {
    failed = true;
    cause = {e == ENOSPC ? e4full : e4write, "",
             std::string("The tables the run wrote could not be written to the disk (") + std::strerror(e) + ")."};
  }
  return e;
}

// Whether the run left everything it had a snapshot of as it was: each
// file copied with the same stamp (no write, no other file in its place),
// each that was not there still not there, each directory it might have
// made not made (the scratch table comes and goes).
bool RunGuard::Impl::changedNothing() const {
  for (const auto& [path, stamp] : copied)
    if (ks::table::io::stampOf(path) != stamp) return false;
  for (const Noted& f : files)
    if (!f.existed && !f.scratch && Exists(f.path)) return false;
  for (const std::string& d : dirs)
    if (Exists(d)) return false;
  return true;
}

// The watched tables another program changed while the run worked; with
// written, whether the run itself wrote any of them.
std::vector<std::string> RunGuard::Impl::changedByOthers(bool* written) const {
  std::vector<std::string> out;
  if (written) *written = false;
  for (const std::string& p : watched) {
    int st = d4watch_state(p.c_str());
    if (!(st & t4foreign)) continue;
    out.push_back(p);
    if (written && (st & t4written)) *written = true;
  }
  return out;
}

void RunGuard::Impl::endWatch() {
  d4watch_end();
  watched.clear();
}

namespace {

std::string Stem(const std::string& path) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path : path.substr(0, dot);
}

// "A", "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return out;
}

std::string Lowered(const char* title) {
  std::string t = title ? title : "";
  if (!t.empty()) t[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(t[0])));
  return t;
}

}  // namespace

// The tables the check made (the run did not start): removed again.
void RunGuard::Impl::removeMade() {
  for (const Noted& f : files) {
    if (f.existed) continue;
    dos::Status st = dos::entryStatus(f.path);
    if (st && !st.isDirectory()) ::unlink(f.path.c_str());
  }
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) ::rmdir(it->c_str());
}

void RunGuard::Impl::putBack() {
  const Plan& plan = self->plan_;
  // A table another program wrote while the run worked is not put back:
  // its copy from before the run would lose what that program wrote (a
  // game played, a player who logged on). It and its index stay as they
  // are.
  bool mixed = false;
  std::vector<std::string> others = changedByOthers(&mixed);
  snapshot::Info back = snap.info();
  std::vector<std::string> left;
  for (const std::string& p : others) {
    left.push_back(Shown(p));
    std::string stem = Stem(snapshot::FullPath(home, p));
    std::vector<snapshot::Entry> kept;
    for (const snapshot::Entry& e : back.entries)
      if (Stem(snapshot::FullPath(home, e.path)) != stem) kept.push_back(e);
    back.entries.swap(kept);
  }
  endWatch();
  std::string failedFile;
  std::vector<std::string> notPutBack;
  int err = snapshot::PutBack(home, back, &failedFile);
  if (err) err = snapshot::PutBack(home, back, &failedFile, &notPutBack);  // once more
  RemoveTableTemps(home, back);
  std::string notBack;
  if (!left.empty())
    notBack = " " + Listed(left) + (left.size() == 1 ? " was" : " were") +
              " not put back: another program wrote to " + (left.size() == 1 ? "it" : "them") +
              " while the run worked, and its copy from before the run would lose what that program wrote" +
              (mixed ? "; that copy stays in " + Shown(snap.info().folder) + "." : ". Nothing of the run is in it.");
  bool more = false;  // tables left to put back
  for (const snapshot::Entry& e : back.entries) more = more || e.kind == snapshot::Entry::Kind::File;
  if (err == 0) {
    if (left.empty() || more)
      outcome = std::string(plan.title) + " stopped there; every " + (left.empty() ? "" : "other ") +
                "table it had changed was put back as it was before." + notBack;
    else
      outcome = std::string(plan.title) + " stopped there." + notBack;
    if (mixed)
      snap.finish();
    else
      snap.discard();
  } else {
    std::vector<std::string> shown;
    for (const std::string& f : notPutBack) shown.push_back(Shown(f));
    outcome = std::string(plan.title) + " stopped there. " + Shown(failedFile) + " could not be put back (" +
              snapshot::PutBackWhy(err) + "): " + Listed(shown) + (shown.size() == 1 ? " is" : " are") +
              " as the run left " + (shown.size() == 1 ? "it" : "them") + ", every other table it had changed was put "
              "back; the copies stay in " + Shown(snap.info().folder) + ", and the program puts them back at its next start.";
    snap.release();
  }
}

void RunGuard::Impl::emit(bool toStderr) {
  report::Listener* to = holder.outer;
  std::vector<Held> shown;
  auto show = [&](const Held& h) {
    for (const Held& s : shown)
      if (s.code == h.code && s.file == h.file && s.what == h.what) return;
    shown.push_back(h);
    if (toStderr) {
      if (h.code)
        std::fprintf(stderr, "Table error %d: %s: %s\n", h.code, h.file.c_str(), h.what.c_str());
      else
        std::fprintf(stderr, "%s%s%s\n", h.file.c_str(), h.file.empty() ? "" : ": ", h.what.c_str());
    } else {
      to->error(h.code, h.file.c_str(), h.what.c_str());
    }
  };
  for (const Held& h : holder.held)
    if (!failed || h.code != cause.code || h.file != cause.file || h.what != cause.what) show(h);
  holder.held.clear();
  if (failed) {
    Held h = cause;
    h.what += "\n" + outcome;
    show(h);
  } else {
    for (const AreaCheck& a : self->areas_)
      if (a.state == AreaCheck::State::LeftOut)
        show({0, a.dir, std::string(self->plan_.title) + " left out area " + a.id + ": " + a.why});
    // Areas whose directory was not there: made anew, empty, as the menus
    // make them; said, so that a moved area is not taken for an empty one.
    std::vector<std::string> made;
    for (const AreaCheck& a : self->areas_)
      if (a.made && a.state == AreaCheck::State::Used) made.push_back(a.id + " (" + Shown(a.dir) + ")");
    if (!made.empty()) {
      std::string text = std::string(self->plan_.title) + " made the director" + (made.size() == 1 ? "y" : "ies") +
                         " of area" + (made.size() == 1 ? " " : "s ") + Listed(made) +
                         ", which " + (made.size() == 1 ? "was" : "were") +
                         " not there, with empty tables: games kept elsewhere are not in its results.";
      if (toStderr)
        std::fprintf(stderr, "%s\n", text.c_str());
      else
        to->note(0, "", text.c_str());
    }
  }
  if (toStderr) std::fflush(stderr);
}

// The program ends while the run is at work (dos::fatalExit): the tables
// are closed (nothing of them is left to be written at the exit) and put
// back on the way out, before anything is destroyed. While the screen is
// still there the message goes to the listener as any other; when the
// terminal has gone it goes to standard error.
void RunGuard::Impl::finishEarly(bool screenGone) {
  if (!begun || ended) return;
  ended = true;
  // (What the close writes, and the put-back, are this program's writes
  // too: recorded, for the next start, should the put-back not finish.)
  CloseEveryTable();
  if (!failed) {
    failed = true;
    cause = holder.held.empty() ? Held{0, "", "The program ended while the run was at work."} : holder.held.back();
    if (!holder.held.empty()) holder.held.pop_back();
  }
  holder.drop = true;
  if (syncsHeld) {
    syncsHeld = false;
    ks::table::io::setSyncEnabled(syncs);
  }
  if (sealed) {
    putBack();
    record.stop();
  } else {
    record.stop();
    endWatch();
    snap.discard();
    removeMade();
    outcome = std::string(self->plan_.title) + " was not started; nothing was changed.";
  }
  report::setListener(holder.outer);
  dos::setExitHook(previousExit);
  g_active = nullptr;
  if (screenGone) std::fputc('\n', stderr);  // after whatever the exit wrote (the "1")
  emit(screenGone);
}

namespace {

// The program ends through its fatal exits (no memory left, the terminal
// gone): the tables are put back first, while nothing is destroyed.
void OnFatalExit(bool screenGone) {
  if (g_active) g_active->finishEarly(screenGone);
}

// A failure that would end the program (OpenPstats) is the run's instead.


// Any other exit (std::exit from code that does not know of the run): the
// table library is being destroyed under it, so nothing is put back now;
// the marker stays, and the next start puts the tables back, as after a
// kill. Only said.
void AtExit() {
  RunGuard::Impl* m = g_active;
  if (!m || !m->begun || m->ended) return;
  std::fprintf(stderr, "\n%s did not end (the program was ended while it worked): its tables are put back at the "
               "next start of kssys.\n", m->self->plan().title);
  std::fflush(stderr);
}

}  // namespace

// ---- the guard ---------------------------------------------------------------------------

RunGuard::RunGuard(Plan plan) : plan_(std::move(plan)), impl_(new Impl(this)) {}

RunGuard::~RunGuard() {
  if (impl_->begun && !impl_->ended) end();
  delete impl_;
}

bool RunGuard::begin() {
  Impl& m = *impl_;
  if (m.begun) return false;
  m.home = Home();
  m.times.mark("recover");
  RecoverInterruptedRuns();
  for (const snapshot::Info& s : snapshot::List(m.home)) {
    if (!s.marked || !s.live) continue;
    std::string other = RunName(s.operation) + Started(s);
    other[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(other[0])));
    m.begun = m.ended = m.failed = true;
    m.cause = {0, Shown(s.folder), std::string(plan_.title) + " was not started: another program is at work on this door (" +
                                       other + "). Nothing was changed."};
    report::Error(0, m.cause.file.c_str(), m.cause.what.c_str());
    return false;
  }
  static bool registered = false;
  if (!registered) registered = std::atexit(AtExit) == 0;
  m.holder.outer = report::setListener(&m.holder);
  m.previousExit = dos::setExitHook(OnFatalExit);
  g_active = impl_;
  m.begun = true;
  m.times.mark("check");
  bool ok = m.check();
  m.times.mark("snapshot");
  ok = ok && m.takeSnapshot();
  m.times.mark("run");
  if (!ok) {
    m.endWatch();
    m.removeMade();
    m.ended = true;
    m.holder.drop = true;
    m.outcome = std::string(plan_.title) + " was not started; nothing was changed.";
    report::setListener(m.holder.outer);
    dos::setExitHook(m.previousExit);
      g_active = nullptr;
    m.emit(false);
    return false;
  }
  m.runMark = m.holder.held.size();
  m.record.start();
  m.syncs = ks::table::io::syncEnabled();
  m.syncsHeld = true;
  ks::table::io::setSyncEnabled(false);
  return true;
}

int RunGuard::end() {
  Impl& m = *impl_;
  if (!m.begun || m.ended) return m.failed ? (m.cause.code ? m.cause.code : -1) : 0;
  m.ended = true;
  m.times.mark("sync");
  if (!m.failed) m.syncWritten();
  m.times.mark("end");
  if (m.syncsHeld) {
    m.syncsHeld = false;
    ks::table::io::setSyncEnabled(m.syncs);
  }
  std::string changed;
  if (m.failed) {
    // The close and the put-back are recorded as the run's own writes (a
    // put-back that does not finish is done at the next start).
    m.holder.drop = true;
    CloseEveryTable();
    m.putBack();
    m.record.stop();
  } else {
    std::vector<std::string> others = m.changedByOthers();
    m.endWatch();
    if (!others.empty()) {
      // Another program (the door) wrote to tables the run wrote: what it
      // wrote is kept (its rows were never written over), but it may not
      // fit the run's results. The tables from before the run are kept
      // in its backup folder.
      std::vector<std::string> names;
      for (const std::string& p : others) names.push_back(Shown(p));
      changed = Listed(names) + (names.size() == 1 ? " was" : " were") + " changed by another program while " +
                Lowered(plan_.title) + " worked. What that program wrote is kept, but it may not fit the results of " +
                Lowered(plan_.title) + ". The tables as they were before it are kept in " +
                Shown(m.snap.info().folder) + ".";
    }
    m.record.remove();
    if (others.empty() && m.changedNothing())
      m.snap.discard();  // nothing to go back to
    else
      m.snap.keep();
  }
  dos::chdir(CWD);
  report::setListener(m.holder.outer);
  dos::setExitHook(m.previousExit);
  g_active = nullptr;
  m.emit(false);
  if (!changed.empty()) m.holder.outer->error(0, "", changed.c_str());
  m.times.write();
  return m.failed ? (m.cause.code ? m.cause.code : -1) : 0;
}

int Fail(int code, const char* doing) {
  if (code == 0) code = -1;
  RunGuard::Impl* m = g_active;
  if (!m || !m->begun || m->ended || m->failed) return code;
  m->failed = true;
  // The library's own report of the call that failed: the latest one with
  // the same code, else the latest one since the run began.
  std::size_t at = m->holder.held.size();
  for (std::size_t i = m->holder.held.size(); i > m->runMark; --i)
    if (m->holder.held[i - 1].code == code) {
      at = i - 1;
      break;
    }
  if (at == m->holder.held.size() && m->holder.held.size() > m->runMark) at = m->holder.held.size() - 1;
  if (at < m->holder.held.size()) {
    m->cause = m->holder.held[at];
    m->holder.held.erase(m->holder.held.begin() + static_cast<long>(at));
  } else {
    m->cause = {code, "", std::string(doing ? doing : "a table call") + " failed (table error " + std::to_string(code) + ")"};
  }
  m->holder.drop = true;
  return code;
}

bool Failed() { return g_active && g_active->failed; }

bool AtWork() { return g_active && g_active->begun && !g_active->ended; }

bool LeftOut(std::int32_t row) {
  if (!g_active) return false;
  for (const AreaCheck& a : g_active->self->areas())
    if (a.row == row && a.state == AreaCheck::State::LeftOut) return true;
  return false;
}

// ---- runs that were interrupted ---------------------------------------------------------

namespace {

// The door's own places as the door table at path names them: each area's
// directory (resolved as the runs resolve it) with its tables.
void AddAreasOf(const std::string& doorFile, snapshot::Places* places) {
  if (!dos::entryStatus(doorFile)) return;
  int keepCode = CodeBase.error_code;
  DATA4* door = d4open(&CodeBase, doorFile.c_str());
  CodeBase.error_code = 0;
  long rows = door ? d4reccount(door) : 0;
  for (long row = 1; row <= rows; ++row) {
    Area area = ReadArea(door, static_cast<std::int32_t>(row));
    if (!drives::Locate(area.dir).mapped) continue;
    char dir[kPathSize];
    if (!AreaDirectory(area, dir, sizeof dir, false)) continue;
    snapshot::Places::Dir d;
    d.path = dos::resolve(dir);
    char name[9];
    if (GameTableName(area, name, sizeof name)) d.stems.push_back(name);
    d.stems.push_back(catalogue::Of(catalogue::kPstats).file);
    d.stems.push_back(catalogue::Of(catalogue::kPbase).file);
    places->dirs.push_back(std::move(d));
  }
  if (door) d4close(door);
  CodeBase.error_code = keepCode;
  dos::chdir(CWD);
}

// Takes the marker's lock of a snapshot that nobody holds, for as long as
// the object lives: false when another program holds it (at work).
bool Claim(const snapshot::Info& s, ks::table::io::File* marker) {
  std::string path = s.folder + "/" + snapshot::kMarker;
  if (marker->openOwn(path, false) || !marker->writable()) return false;
  return !marker->lock(true, 0);
}

// The marker of a recovery that has finished: "ended", then removed.
void EndMarker(const snapshot::Info& s, ks::table::io::File& marker) {
  std::string path = s.folder + "/" + snapshot::kMarker;
  long long size = marker.size();
  static const char kEnded[] = "\nended\n";
  int ended = EBADF;
  if (size >= 0) ended = marker.write(kEnded, sizeof kEnded - 1, static_cast<std::uint64_t>(size)).sys();
  if (ended == 0) ended = marker.sync().sys();
  int removed = ks::table::io::unlinkName(path);
  if (removed && ended) snapshot::ReportMarkerLeft(s, removed);
  ks::table::io::syncDir(path);
  marker.close();
}

// Finishes putting back the snapshot `target` (the run that was
// interrupted); 0 or an errno value with its file, and the files not put
// back.
int PutBackRun(const std::string& home, const snapshot::Info& target, std::string* failed,
               std::vector<std::string>* notBack, std::vector<snapshot::Carried>* carried = nullptr) {
  int err = snapshot::PutBack(home, target, failed, nullptr, carried);
  if (err) {
    notBack->clear();
    if (carried) carried->clear();
    err = snapshot::PutBack(home, target, failed, notBack, carried);
  }
  RemoveTableTemps(home, target);
  return err;
}

// "rows 4, 9 and 12", the first few of them.
std::string RowList(const std::vector<long>& rows) {
  constexpr std::size_t kNamed = 10;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < rows.size() && i < kNamed; ++i) names.push_back(std::to_string(rows[i]));
  if (rows.size() > kNamed) names.push_back(std::to_string(rows.size() - kNamed) + " more");
  return (rows.size() == 1 ? "row " : "rows ") + Listed(names);
}

// What the put-back of an interrupted run did beyond it, for its message:
// the rows carried, those that could not be, the rows rewritten.
std::string CarriedText(const std::vector<snapshot::Carried>& carried, const std::string& kept) {
  std::string text;
  for (const snapshot::Carried& c : carried) {
    std::string name = Shown(snapshot::Printable(c.path));
    if (c.rows > 0)
      text += " " + std::to_string(c.rows) + (c.rows == 1 ? " row" : " rows") + " another program appended to " +
              name + " after the run's last write " + (c.rows == 1 ? "was" : "were") +
              " carried into it, after its own rows.";
    if (!c.why.empty())
      text += " Rows another program appended to " + name + " could not be carried into it (" + c.why +
              "): they are only in " + (kept.empty() ? std::string("the present state kept") : kept) + ".";
    if (!c.rewritten.empty())
      text += " " + RowList(c.rewritten) + " of " + name + (c.rewritten.size() == 1 ? " was" : " were") +
              " rewritten by another program while the run worked: the table put back has " +
              (c.rewritten.size() == 1 ? "it" : "them") + " as before the run; as that program wrote " +
              (c.rewritten.size() == 1 ? "it, it is" : "them, they are") + " kept in " +
              (kept.empty() ? std::string("the present state kept") : kept) + ".";
  }
  return text;
}

// The tables of a snapshot for a message: the data files (their indexes
// go with them), the first few by name.
std::string TablesOf(const snapshot::Info& s) {
  std::vector<std::string> names;
  std::size_t files = 0;
  for (const snapshot::Entry& e : s.entries) {
    if (e.kind != snapshot::Entry::Kind::File) continue;
    ++files;
    std::string up = Upper(e.path);
    if (up.size() > 4 && up.compare(up.size() - 4, 4, ".MDX") == 0) continue;
    names.push_back(snapshot::Printable(e.path));
  }
  if (names.empty()) return files ? std::to_string(files) + " files" : std::string("no table");
  constexpr std::size_t kNamed = 4;
  if (names.size() > kNamed + 1) {
    std::size_t more = names.size() - kNamed;
    names.resize(kNamed);
    names.push_back(std::to_string(more) + " other tables");
  }
  return Listed(names) + (files > names.size() ? " (with their indexes)" : "");
}

std::string NotBackText(const std::string& home, const std::vector<std::string>& notBack) {
  std::vector<std::string> names;
  for (const std::string& f : notBack) names.push_back(Shown(snapshot::Printable(f)));
  (void)home;
  return names.empty() ? std::string() : " " + Listed(names) + (names.size() == 1 ? " is" : " are") + " still as the run left " +
                                            (names.size() == 1 ? "it" : "them") + "; every other table was put back.";
}

bool Debris(const snapshot::Info& s) {
  return !s.marked && !s.complete && s.refused.empty() && !dos::entryStatus(s.folder + "/" + snapshot::kMarker) &&
         !dos::entryStatus(s.folder + "/" + snapshot::kManifest);
}

void Refused(const snapshot::Info& s, const std::string& why) {
  report::Error(0, Shown(s.folder).c_str(),
                (RunName(s.operation) + Started(s) + " did not end, but its snapshot cannot be trusted: " + why +
                 ". Nothing of it was put back; look at the folder, and remove it when the tables are as they should be.")
                    .c_str());
}

}  // namespace

snapshot::Places DoorPlaces(const snapshot::Info* snap) {
  std::string home = Home();
  snapshot::Places places;
  snapshot::Places::Dir h;
  h.path = home;
  for (catalogue::Id id : {catalogue::kDoor, catalogue::kPlayer, catalogue::kRbase, catalogue::kTempdata})
    h.stems.push_back(catalogue::Of(id).file);
  places.dirs.push_back(h);
  AddAreasOf(NewName(home + "/KSDOOR.DBF"), &places);
  // The areas of the door table the snapshot holds, once its copy was
  // found whole.
  if (snap)
    for (const snapshot::Entry& e : snap->entries)
      if (e.kind == snapshot::Entry::Kind::File && Upper(e.path) == "KSDOOR.DBF") {
        std::string copy = snap->folder + "/" + e.stored;
        dos::Status st = dos::entryStatus(copy);
        if (st.isFile() && st.size == e.size && snapshot::Checksum(copy, e.holeFrom, e.holeTo) == e.sum)
          AddAreasOf(copy, &places);
      }
  return places;
}

namespace {

namespace io = ks::table::io;

// Whether the home holds anything the recovery would act on: a run that
// did not end, the debris of a snapshot begun, or the marker of a run that
// ended.
bool AnythingToRecover(const std::string& home) {
  bool any = false;
  for (const snapshot::Info& s : snapshot::List(home))
    any = any || (s.marked && !s.live) || Debris(s) ||
          (!s.marked && dos::entryStatus(s.folder + "/" + snapshot::kMarker).isFile());
  return any;
}

// What a program killed while it began a snapshot left: a folder with
// neither marker nor manifest (nothing had been changed).
// And a run killed after it had ended, before its marker was removed:
// the marker says "ended"; the snapshot is kept as any backup.
void ClearDebris(const std::string& home) {
  bool ended = false;
  for (const snapshot::Info& s : snapshot::List(home)) {
    if (Debris(s)) snapshot::Remove(home, s.name);
    std::string marker = s.folder + "/" + snapshot::kMarker;
    if (!s.marked && dos::entryStatus(marker).isFile()) {
      io::unlinkName(marker);
      ended = true;
    }
  }
  if (ended)
    for (snapshot::Kind kind : {snapshot::Kind::Run, snapshot::Kind::Delete})
      snapshot::Prune(home, snapshot::KeepOf(kind), kind);
}

// An interrupted recovery or restore s (its marker claimed): the run it was
// putting back is put back now. True when it was.
bool ResumePutBack(const std::string& home, const snapshot::Info& s, io::File& marker) {
  snapshot::Info target;
  std::string failed;
  std::vector<std::string> notBack;
  int err = 0;
  bool found = snapshot::Load(home, s.restoring, &target);
  if (found && target.live) return false;
  if (found && target.marked && !target.complete && target.refused.empty()) {
    // Put back already, and killed while it was removed (its manifest
    // goes first): what is left of it goes now.
    snapshot::Remove(home, target.name);
    found = false;
  }
  std::string why = found ? snapshot::Check(home, target, DoorPlaces(&target)) : std::string();
  if (!why.empty()) {
    Refused(target, why);
    return false;
  }
  bool finishRestore = found && target.complete && !target.marked;  // a kept backup being restored
  std::vector<snapshot::Carried> carried;
  if (found && target.complete && target.marked) {
    io::File targetMarker;
    if (!Claim(target, &targetMarker)) return false;
    err = PutBackRun(home, target, &failed, &notBack, &carried);
    if (err == 0) {
      // Removed whole (its manifest first): never taken for a backup.
      targetMarker.close();
      snapshot::Remove(home, target.name);
    }
  }
  if (finishRestore) {
    err = PutBackRun(home, target, &failed, &notBack);
    if (err == 0) {
      EndMarker(s, marker);
      report::Notice(("A restore of " + target.name + Started(s) +
                      " did not end (the program was killed or crashed): its tables were put back now (" +
                      TablesOf(target) + "). What was there before the restore is kept in " + Shown(s.folder) + ".")
                         .c_str());
      return true;
    }
  }
  if (err) {
    report::Error(0, Shown(failed).c_str(),
                  (RunName(target.operation) + Started(target) + " did not end, and its tables could not all be put back (" +
                   snapshot::PutBackWhy(err) + ")." + NotBackText(home, notBack) + " The program tries again at its next start.")
                      .c_str());
    return false;
  }
  EndMarker(s, marker);
  report::Notice((RunName(target.operation.empty() ? s.operation : target.operation) +
                  Started(target) + " did not end (the program was killed or crashed): " + TablesOf(target) +
                  " put back as they were before it. What it had left is kept in " + Shown(s.folder) + "." +
                  CarriedText(carried, Shown(s.folder)))
                     .c_str());
  return true;
}

// The present state of the tables of run s, as copies (reflinks where the
// file system has them), before they are written over in place: 0, or the
// error that kept it from being kept (now discarded then).
int KeepPresentState(const std::string& home, const snapshot::Info& s, snapshot::Snapshot& now) {
  int keepErr = now.begin(home, "interrupted-" + s.operation, s.name);
  for (const snapshot::Entry& e : s.entries) {
    if (keepErr || e.kind == snapshot::Entry::Kind::Dir) continue;
    std::string p = snapshot::FullPath(home, e.path);
    dos::Status st = dos::targetStatus(p);
    if (st.isFile())
      keepErr = now.addCopy(p);
    else
      now.addAbsent(p);
  }
  if (!keepErr) keepErr = now.seal();
  if (keepErr) now.discard();
  return keepErr;
}

// An interrupted run s (its marker claimed, its snapshot whole and sound):
// its tables put back, the present state kept first. True when they were.
bool PutBackInterrupted(const std::string& home, const snapshot::Info& s, io::File& marker) {
  snapshot::Snapshot now;
  int keepErr = KeepPresentState(home, s, now);
  std::string failed;
  std::vector<std::string> notBack;
  std::vector<snapshot::Carried> carried;
  int err = PutBackRun(home, s, &failed, &notBack, &carried);
  if (err) {
    if (!keepErr) now.release();
    report::Error(0, Shown(failed).c_str(),
                  (RunName(s.operation) + Started(s) + " did not end, and its tables could not all be put back (" +
                   snapshot::PutBackWhy(err) + ")." + NotBackText(home, notBack) + " The program tries again at its next start.")
                      .c_str());
    return false;
  }
  marker.close();
  snapshot::Remove(home, s.name);  // its manifest first: never taken for a backup
  std::string what = RunName(s.operation) + Started(s) + " did not end (the program was killed or crashed): " +
                     TablesOf(s) + " put back as they were before it.";
  if (!keepErr) {
    now.finish();
    report::Notice((what +
                    " What the tables held since the run began (rows another program, the door, wrote meanwhile "
                    "included) is kept in " + Shown(now.info().folder) + "." +
                    CarriedText(carried, Shown(now.info().folder)))
                       .c_str());
  } else {
    report::Notice((what + " What it had left could not be kept (" + std::strerror(keepErr) + ")." +
                    CarriedText(carried, ""))
                       .c_str());
  }
  return true;
}

}  // namespace

int RecoverInterruptedRuns() {
  std::string home = Home();
  int done = 0;
  // Under the home's lock, so that two programs starting at once never put
  // back the same run (the later one over the newer run's writes).
  lock::HomeLock lock;
  if (!lock::HeldHere(home)) {
    if (!AnythingToRecover(home)) return 0;
    if (lock.take(home, "kssys: putting back a run that did not end") == lock::HomeLock::Result::Busy)
      return 0;  // another program is at work here: it puts them back
  }
  ClearDebris(home);
  // A recovery or a restore that was itself interrupted: its snapshot of
  // the present state is whole, so the run it was putting back is put
  // back now.
  std::vector<snapshot::Info> all = snapshot::List(home);
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    snapshot::Info s;
    if (!it->marked || it->live || it->restoring.empty() || !snapshot::Load(home, it->name, &s)) continue;
    io::File marker;
    if (!s.marked || !Claim(s, &marker)) continue;
    if (!s.complete && s.refused.empty()) {
      marker.close();
      snapshot::Remove(home, s.name);  // nothing had been put back yet
      continue;
    }
    if (ResumePutBack(home, s, marker)) ++done;
  }
  all = snapshot::List(home);
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    snapshot::Info s;
    if (!it->marked || it->live || !it->restoring.empty() || !snapshot::Load(home, it->name, &s)) continue;
    io::File marker;
    if (!s.marked || !Claim(s, &marker)) continue;
    if (!s.complete && s.refused.empty()) {
      // Left while its copies were made: the run had changed nothing.
      marker.close();
      snapshot::Remove(home, s.name);
      continue;
    }
    std::string why = snapshot::Check(home, s, DoorPlaces(&s));
    if (!why.empty()) {
      Refused(s, why);
      continue;
    }
    if (PutBackInterrupted(home, s, marker)) ++done;
  }
  return done;
}

}  // namespace ks::guard
