// CHECK: the check of a whole door (see CHECK.h). The repair is in
// repair.cpp.

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "check/CHECK.h"
#include "door/DBASERTN.h"
#include "door/DRIVES.h"
#include "safety/SNAPSHOT.h"
#include "check/checktables.h"
#include "door/FIELDS.h"
#include "platform/dos/dos.h"
#include "platform/table/fileio.h"
#include "platform/table/inspect.h"

namespace ks::check {

namespace io = ks::table::io;

long Result::count(Severity s) const {
  long n = 0;
  for (const Finding& f : findings) n += f.severity == s;
  return n;
}

const char* SeverityName(Severity s) {
  switch (s) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    case Severity::Note: return "note";
  }
  return "";
}

namespace {

// How long the check waits for another program's write lock on a table.
constexpr double kReadLockWait = 5;

using fields::Upper;

std::string Trim(const char* p, int n) {
  std::string s(p, static_cast<std::size_t>(n));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool Exists(const std::string& p) {
  return bool(dos::entryStatus(p));
}

std::string Plural(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A field's offset in the row (after the flag) and width, by its number.
struct Slot {
  int off = 0, len = 0;
};
Slot FieldSlot(const FIELD4INFO* fields, int number) {
  Slot s{1, 0};
  for (int j = 1; fields[j - 1].name; ++j) {
    if (j == number) {
      s.len = fields[j - 1].len;
      return s;
    }
    s.off += fields[j - 1].len;
  }
  return Slot{};
}

// Whether a name field's bytes as stored are a player's, for each such
// field seen: open addressing over a power-of-two table, the bytes
// hashed a word at a time (the same few names come back in game after
// game, millions of times in a big door).
class Verdicts {
 public:
  explicit Verdicts(int len) : len_(static_cast<std::size_t>(len > 0 ? len : 1)) { grow(1024); }
  // 0 or 1 when the bytes were seen, else -1.
  int find(const char* p) {
    std::size_t at = slot(p, hash(p));
    return state_[at];
  }
  void put(const char* p, bool verdict) {
    if ((used_ + 1) * 2 > state_.size()) grow(state_.size() * 2);
    std::size_t at = slot(p, hash(p));
    if (state_[at] < 0) ++used_;
    state_[at] = verdict ? 1 : 0;
    std::memcpy(&keys_[at * len_], p, len_);
  }

 private:
  std::uint64_t hash(const char* p) const {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ len_;
    for (std::size_t i = 0; i < len_; i += 8) {
      std::uint64_t w = 0;
      std::memcpy(&w, p + i, std::min<std::size_t>(8, len_ - i));
      h = (h ^ w) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
    }
    return h;
  }
  // Where p is, or the empty slot where it goes.
  std::size_t slot(const char* p, std::uint64_t h) const {
    const std::size_t mask = state_.size() - 1;
    for (std::size_t at = static_cast<std::size_t>(h) & mask;; at = (at + 1) & mask)
      if (state_[at] < 0 || same(&keys_[at * len_], p)) return at;
  }
  // The bytes compared a word at a time, in line.
  bool same(const char* a, const char* b) const {
    for (std::size_t i = 0; i < len_; i += 8) {
      std::uint64_t x = 0, y = 0;
      std::size_t n = std::min<std::size_t>(8, len_ - i);
      std::memcpy(&x, a + i, n);
      std::memcpy(&y, b + i, n);
      if (x != y) return false;
    }
    return true;
  }
  void grow(std::size_t size) {
    std::vector<signed char> oldState;
    std::vector<char> oldKeys;
    oldState.swap(state_);
    oldKeys.swap(keys_);
    state_.assign(size, -1);
    keys_.assign(size * len_, 0);
    used_ = 0;
    for (std::size_t i = 0; i < oldState.size(); ++i)
      if (oldState[i] >= 0) put(&oldKeys[i * len_], oldState[i] == 1);
  }
  std::size_t len_;
  std::size_t used_ = 0;
  std::vector<signed char> state_;
  std::vector<char> keys_;
};

// The door's fields of a table as the table library describes them: the
// names upper-cased, every field text.
std::vector<table::FieldDef> DoorLayout(const DoorTable& ts) {
  std::vector<table::FieldDef> layout;
  for (const FIELD4INFO* f = ts.fields; f->name; ++f) {
    table::FieldDef d;
    d.name = Upper(f->name);
    d.width = f->len;
    layout.push_back(d);
  }
  return layout;
}

// How a table's fields differ from the door's layout: the first
// difference, or "" when there is none.
std::string LayoutDiff(const std::vector<table::FieldDef>& got, const std::vector<table::FieldDef>& layout) {
  if (got.size() != layout.size())
    return "has " + Plural(static_cast<long>(got.size()), "field", "fields") + ", the door's has " +
           std::to_string(layout.size());
  for (std::size_t j = 0; j < got.size(); ++j) {
    const table::FieldDef& g = got[j];
    if (Upper(g.name) != layout[j].name || g.type != 'C' || g.width != layout[j].width || g.decimals != 0) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "field %zu is %s %c %d, the door's is %s C %d", j + 1, g.name.c_str(),
                    g.type >= 0x20 && g.type < 0x7F ? g.type : '?', g.width, layout[j].name.c_str(),
                    layout[j].width);
      return buf;
    }
  }
  return std::string();
}

// The fields against the door's layout, compared once, when the header
// is known (it is when the first row is seen, or after the read).
struct LayoutCheck {
  std::vector<table::FieldDef> door;
  std::string diff;
  bool known = false, ok = false;
  void compare(const std::vector<table::FieldDef>& got) {
    if (known) return;
    known = true;
    diff = LayoutDiff(got, door);
    ok = diff.empty();
  }
};

// What the rows of a table hold that no row should: deletion flags that
// are neither blank nor '*', bytes that are not text.
struct RowFaults {
  long badFlags = 0, badFlagAt = 0, nonText = 0, nonTextAt = 0;
  std::string nonTextField;
  void see(long rec, const char* row, const table::DbfHeader& h) {
    if (row[0] != ' ' && row[0] != '*') {
      if (!badFlags++) badFlagAt = rec;
    }
    // The whole row at once; the field only for the first such row.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(row);
    unsigned bad = 0;
    for (long i = 1; i < h.recordLength; ++i) bad |= (p[i] < 0x20) | (p[i] == 0x7F);
    if (bad && !nonText++) {
      nonTextAt = rec;
      for (const table::FieldDef& f : h.fields)
        for (int i = 0; i < f.width && nonTextField.empty(); ++i)
          if (p[f.offset + i] < 0x20 || p[f.offset + i] == 0x7F) nonTextField = f.name;
    }
  }
};

// Why a table's index cannot serve it, or "" when it can; fix is what the
// repair does about it.
std::string IndexProblem(const table::IndexFacts& ix, const table::DataFacts& d, const std::string& base,
                         const std::string& key, std::string* fix) {
  long count = static_cast<long>(d.header.count);
  *fix = "rebuilds it from the rows";
  if (ix.code == e4open) {
    *fix = "builds it from the rows";
    return "no index (" + base + ".MDX is missing)";
  }
  if (ix.code)
    return "the index cannot be used: " + ix.what + (ix.page >= 0 ? " (page " + std::to_string(ix.page) + ")" : "");
  if (!ix.tag.baseName.empty() && Upper(ix.tag.baseName) != Upper(base))
    return "the index of another table (its header names " + ix.tag.baseName + ")";
  if (Upper(ix.tag.expression) != key)
    return std::string("the index is on ") + (ix.keyField >= 0 ? "the field " : "") + Upper(ix.tag.expression) +
           ", not on " + key;
  if (!ix.keyLengthOk) return "the index key has the wrong length";
  if (!d.countAbove && d.pastRows == 0 && !ix.matches)
    return ix.entries != count ? "the index is stale: " + Plural(ix.entries, "key", "keys") + " for " +
                                     Plural(count, "row", "rows")
                               : "the index keys do not match the rows";
  return std::string();
}

// A table's files, and the names its findings are shown under.
struct TableAt {
  std::string dbf, mdx, shownDbf, group;
};

// What the door's tables say about each other, gathered as they are read.
struct Area {
  long row = 0;
  std::string id;    // trailing blanks removed
  std::string path;  // door_path as stored, trailing blanks removed
  char rawId[9] = {};
};

// The area as the door's routines take it.
ks::Area AreaOf(const Area& a) {
  ks::Area area;
  area.row = static_cast<std::int32_t>(a.row);
  std::memcpy(area.id, a.rawId, sizeof area.id);
  std::memcpy(area.dir, a.path.data(), std::min(a.path.size(), sizeof area.dir - 1));
  return area;
}

struct Names {
  std::vector<std::pair<std::string, long>> players;  // upper-cased name, row
  bool playersRead = false;
};

class PlayerNames;
struct Sharing;

class Walk {
 public:
  Result r;

  void run();

 private:
  void add(const std::string& table, const std::string& title, const std::string& file, Severity s,
           const std::string& what, const std::string& repair = std::string()) {
    r.findings.push_back({table, file, s, what, repair, title});
  }
  // Checks one table; visit sees each row of a table whose fields are the
  // door's. False when its rows could not be read.
  bool table(const std::string& dir, catalogue::Id kind, const std::string& base, const std::string& title,
             const std::function<void(const char* row)>& visit);
  // The check's parts of table: whether this is the first read of the data
  // file (two areas may share a directory); the read of the rows under a
  // read lock; the findings on the data file (true when the repair sets the
  // count), on the rows, and on the index with the rebuild it calls for.
  bool firstRead(const std::string& dbf);
  void readRows(const TableAt& at, const std::string& key, const std::function<void(const char* row)>& visit,
                LayoutCheck* layout, RowFaults* faults, table::DataFacts* d, table::IndexFacts* ix);
  bool dataFindings(const TableAt& at, const table::DataFacts& d, bool layoutOk);
  void rowFindings(const TableAt& at, const RowFaults& f);
  void indexFindings(const TableAt& at, catalogue::Id kind, const std::string& base, const std::string& key,
                     const table::DataFacts& d, const table::IndexFacts& ix, bool layoutOk, bool countFix);
  void leftovers(const std::string& dir, const std::string& titleOf);
  // The area directories listed for leftovers() before the walk, on a
  // thread each (a door's directories hold a move file per game).
  void listAreaDirectories();
  struct Listing {
    int code = -1;
    std::vector<std::string> names;
  };
  std::map<std::string, Listing> listed_;
  // The areas: each area's directory found (or why it cannot be), its
  // tables checked, and what the areas share.
  void areas();
  std::string areaDirectory(const Area& a, const std::string& label, const std::string& shownDoor);
  void area(const Area& a, const std::string& shownDoor, PlayerNames& players, Sharing* sharing);
  void gameTable(const std::string& dir, const char* name, const std::string& titleOf, PlayerNames& players);
  void sharingFindings(const Sharing& sharing);
  void snapshots();

  std::vector<Area> areas_;
  Names names_;
  std::set<std::string> scannedDirs_;
  std::set<std::string> checked_;
};

bool Walk::firstRead(const std::string& dbf) {
  std::string real = dos::realPath(dbf);
  return checked_.insert(real.empty() ? dbf : real).second;
}

bool Walk::table(const std::string& dir, catalogue::Id kind, const std::string& base, const std::string& title,
                 const std::function<void(const char* row)>& visit) {
  const DoorTable& ts = catalogue::Of(kind);
  TableAt at;
  at.dbf = dos::resolve(dir + "/" + base + ".DBF");
  at.mdx = dos::resolve(dir + "/" + base + ".MDX");
  at.shownDbf = Shown(at.dbf);
  at.group = title.empty() ? at.shownDbf : at.shownDbf + ", " + title;
  if (!firstRead(at.dbf)) return true;  // a directory that two areas share: read once
  if (!Exists(at.dbf)) {
    // The program makes a missing table, empty, the first time it needs it.
    if (Exists(at.mdx))
      add(at.shownDbf, at.group, Shown(at.mdx), Severity::Warning,
          "an index without its table (" + base + ".DBF is missing)");
    return true;
  }
  ++r.tables;
  std::string key = Upper(ts.tags[0].expression);
  LayoutCheck layout;
  layout.door = DoorLayout(ts);
  RowFaults faults;
  table::DataFacts d;
  table::IndexFacts ix;
  readRows(at, key, visit, &layout, &faults, &d, &ix);

  if (d.code) {
    add(at.shownDbf, at.group, at.shownDbf, Severity::Error, "cannot be read as a table: " + d.what);
    return false;
  }
  layout.compare(d.header.fields);
  if (!layout.ok)
    add(at.shownDbf, at.group, at.shownDbf, Severity::Error, "its fields differ from the door's: " + layout.diff);
  bool countFix = dataFindings(at, d, layout.ok);
  if (countFix) {
    Action a{Action::Kind::SetCount, at.dbf, at.mdx, d.rowsPresent(), kind};
    a.was = static_cast<long>(d.header.count);
    a.cut = d.eofByte ? 0 : d.tailBytes;
    a.eof = !d.eofByte;
    r.actions.push_back(a);
  }
  rowFindings(at, faults);
  r.rows += d.rowsPresent();
  indexFindings(at, kind, base, key, d, ix, layout.ok, countFix);
  return true;
}

void Walk::readRows(const TableAt& at, const std::string& key, const std::function<void(const char* row)>& visit,
                    LayoutCheck* layout, RowFaults* faults, table::DataFacts* d, table::IndexFacts* ix) {
  // Read between two writes of another program: a whole-file read lock on
  // the data file while it and its index are read (a writer's lock is
  // waited for a few seconds; a table still held then is read as it is).
  table::io::File readLock;
  // (a lock that cannot be had: the table is read as it is)
  if (!readLock.open(at.dbf)) (void)readLock.lock(false, kReadLockWait);
  table::inspectTable(
      at.dbf, at.mdx, key,
      [&](long rec, const char* row, bool) {
        layout->compare(d->header.fields);
        faults->see(rec, row, d->header);
        if (layout->ok && visit) visit(row);
        return 0;
      },
      d, ix);
}

bool Walk::dataFindings(const TableAt& at, const table::DataFacts& d, bool layoutOk) {
  auto error = [&](const std::string& what, const std::string& repair) {
    add(at.shownDbf, at.group, at.shownDbf, Severity::Error, what, repair);
  };
  if (d.header.version != 0x03) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "version byte 0x%02X, not 0x03 (a dBASE IV table without memo fields)",
                  d.header.version);
    add(at.shownDbf, at.group, at.shownDbf, Severity::Warning, buf);
  }
  long R = d.header.recordLength;
  long count = static_cast<long>(d.header.count);
  bool countFix = false;
  if (d.countAbove) {
    std::string what = "its header counts " + Plural(count, "row", "rows") + ", but the file holds " +
                       Plural(d.wholeRows, "whole row", "whole rows");
    bool torn = d.tailBytes > 0 && !d.eofByte;
    if (torn && d.tailBytes < R) what += " and " + Plural(d.tailBytes, "byte", "bytes") + " of a torn row";
    if (d.tailBytes >= R) what += " and " + Plural(d.tailBytes, "byte", "bytes") + " that hold no row";
    countFix = layoutOk && d.tailBytes < R;
    error(what, countFix ? "sets the count to " + std::to_string(d.rowsPresent()) +
                               (torn ? " and cuts the torn row, kept in the backup" : "")
                         : std::string());
    return countFix;
  }
  if (d.pastRows > 0) {
    countFix = layoutOk && d.tailBytes < R;
    error(Plural(d.pastRows, "whole row lies", "whole rows lie") + " past its header count of " +
              std::to_string(count),
          countFix ? "counts them: sets the count to " + std::to_string(d.rowsPresent()) : std::string());
  }
  if (d.tailBytes >= R) {
    error(Plural(d.tailBytes, "byte", "bytes") + " past the last row that do not start a row (no deletion flag)",
          std::string());
  } else if (d.tailBytes > 1 || (d.tailBytes == 1 && !d.eofByte)) {
    countFix = layoutOk;
    error(Plural(d.tailBytes, "byte", "bytes") + " of a torn row after the last row",
          layoutOk ? "cuts them, kept in the backup" : "");
  } else if (d.tailBytes == 0) {
    countFix = countFix || layoutOk;
    add(at.shownDbf, at.group, at.shownDbf, Severity::Warning, "no end-of-file byte after the last row",
        layoutOk ? "writes it" : "");
  }
  return countFix;
}

void Walk::rowFindings(const TableAt& at, const RowFaults& f) {
  if (f.badFlags)
    add(at.shownDbf, at.group, at.shownDbf, Severity::Error,
        Plural(f.badFlags, "row has", "rows have") + " a deletion flag that is neither blank nor '*' (first: row " +
            std::to_string(f.badFlagAt) + ")");
  if (f.nonText)
    add(at.shownDbf, at.group, at.shownDbf, Severity::Warning,
        Plural(f.nonText, "row holds", "rows hold") + " bytes that are not text (first: row " +
            std::to_string(f.nonTextAt) + ", field " + f.nonTextField + ")");
}

void Walk::indexFindings(const TableAt& at, catalogue::Id kind, const std::string& base, const std::string& key,
                         const table::DataFacts& d, const table::IndexFacts& ix, bool layoutOk, bool countFix) {
  bool keyThere = false;
  for (const table::FieldDef& f : d.header.fields) keyThere = keyThere || Upper(f.name) == key;
  // A table whose fields are not the door's is left to the sysop whole:
  // its rows may not be where its header says.
  keyThere = keyThere && layoutOk;
  std::string fix;
  std::string why = IndexProblem(ix, d, base, key, &fix);
  if (!why.empty()) {
    if (!keyThere) fix.clear();
    add(at.shownDbf, at.group, Shown(at.mdx), Severity::Error, why, fix);
  }
  bool rebuild = !why.empty() || countFix;
  if (rebuild && keyThere) r.actions.push_back({Action::Kind::RebuildIndex, at.mdx, at.dbf, 0, kind});
}

// The names of temporary and kept-aside files in dir, sorted; 0, else why
// it could not be listed. (An area's directory holds a move file per game:
// only the few names found are kept.)
int LeftoverNames(const std::string& dir, std::vector<std::string>* names) {
  names->clear();
  DIR* d = ::opendir(dir.c_str());
  if (!d) return errno ? errno : EIO;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    std::string n = e->d_name;
    if (io::isTemporaryName(n) || snapshot::IsPutBackTempName(n) || io::isKeptName(n)) names->push_back(std::move(n));
  }
  ::closedir(d);
  std::sort(names->begin(), names->end());
  return 0;
}

void Walk::listAreaDirectories() {
  std::vector<std::string> dirs;
  for (const Area& a : areas_) {
    // Only a directory named as a path here (a drive's is found by the walk).
    if (dos::isDrivePath(a.path) || dos::isNetworkPath(a.path)) continue;
    char dirBuf[kPathSize];
    if (!AreaDirectory(AreaOf(a), dirBuf, sizeof dirBuf, false)) continue;
    std::string dir = dos::resolve(dirBuf);
    if (listed_.emplace(dir, Listing{}).second) dirs.push_back(dir);
  }
  std::vector<Listing*> slots;
  for (const std::string& d : dirs) slots.push_back(&listed_[d]);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next++) < dirs.size();) slots[i]->code = LeftoverNames(dirs[i], &slots[i]->names);
  };
  std::vector<std::thread> pool;
  std::size_t n = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), dirs.size());
  for (std::size_t t = 1; t < n; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // those there are do it
    }
  }
  work();
  for (std::thread& t : pool) t.join();
}

// Temporary and kept-aside files in dir.
void Walk::leftovers(const std::string& dir, const std::string& titleOf) {
  std::string real = dos::realPath(dir);
  if (real.empty() || !scannedDirs_.insert(real).second) return;
  std::vector<std::string> names;
  auto listed = listed_.find(dir);
  if (listed != listed_.end()) {
    if (listed->second.code != 0) return;
    names = std::move(listed->second.names);
    listed_.erase(listed);
  } else if (LeftoverNames(dir, &names) != 0) {
    return;
  }
  for (const std::string& n : names) {
    bool temp = io::isTemporaryName(n) || snapshot::IsPutBackTempName(n);
    bool kept = !temp;
    std::string path = dir + "/" + n;
    // The table it belongs to: the name up to its extension.
    std::string stem = n;
    auto dot = stem.find('.');
    std::string tableName = dot == std::string::npos ? stem : stem.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : Upper(stem.substr(dot + 1, 3));
    std::string tablePath = Shown(dos::resolve(dir + "/" + tableName + ".DBF"));
    std::string group = tablePath + (titleOf.empty() ? "" : ", " + titleOf);
    if (kept) {
      add(tablePath, group, Shown(path), Severity::Note, "a file kept aside when it could not be used (" +
          std::string(ext == "MDX" ? "an old index" : "rows found past the table's count") + ")");
      continue;
    }
    if (dos::isDirectory(path, dos::Links::follow)) {
      add(tablePath, group, Shown(path), Severity::Error, "a directory under the name of a temporary file");
      continue;
    }
    add(tablePath, group, Shown(path), Severity::Error, "a temporary file left by an interrupted run", "removes it");
    r.actions.push_back({Action::Kind::Remove, path, "", 0, 0});
  }
}

void Walk::snapshots() {
  for (const snapshot::Info& s : snapshot::List(Home())) {
    if (!s.marked || s.live) continue;
    std::string folder = Shown(s.folder);
    add("", "the door", folder, Severity::Error,
        std::string(s.restoring.empty() ? "a run" : "a restore") + " that did not end (killed or crashed)" +
            (s.started.empty() ? "" : ", started " + s.started) + "; the next run puts its tables back",
        "puts its tables back now");
    if (r.actions.empty() || r.actions.front().kind != Action::Kind::PutBackRun)
      r.actions.insert(r.actions.begin(), {Action::Kind::PutBackRun, s.name, "", 0, 0});
  }
}

// Whether a game's name field, as stored, is a player's: the same few
// names come back in game after game, so each is upper-cased and looked up
// once. (Both name fields have one width.)
class PlayerNames {
 public:
  PlayerNames(const Names& names, int len) : len_(len), known_(len) {
    for (const auto& p : names.players) players_.insert(p.first);
  }
  bool isPlayer(const char* p, int len) {
    if (len == len_) {
      int seen = known_.find(p);
      if (seen >= 0) return seen == 1;
    }
    std::string n = Upper(Trim(p, len));
    bool found = n.empty() || players_.count(n) > 0;
    if (len == len_) known_.put(p, found);
    return found;
  }

 private:
  int len_;
  std::unordered_set<std::string> players_;
  Verdicts known_;
};

// The areas that name one directory, and one game table, by real path.
struct Sharing {
  std::map<std::string, std::vector<std::string>> byDir, byTable;  // real path -> area ids
  std::map<std::string, std::string> dirShown, tableShown;
};

std::string Walk::areaDirectory(const Area& a, const std::string& label, const std::string& shownDoor) {
  const std::string door = "the door";
  const ks::Area area = AreaOf(a);
  // A DOS drive path ("C:\DOOR\AREA1") is checked where its drive is
  // mapped; on a drive without a directory here (or a network path) the
  // area is listed with how to map it, and nothing is made for it.
  if (dos::isDrivePath(area.dir)) drives::Refresh();
  std::string unreachable = drives::AreaProblem(area, "Its tables were not checked.");
  if (!unreachable.empty()) {
    add("", door, shownDoor, Severity::Error, unreachable);
    return std::string();
  }
  char dirBuf[kPathSize];
  if (!AreaDirectory(area, dirBuf, sizeof dirBuf, false)) {
    add("", door, shownDoor, Severity::Error, "area " + label + " names a directory whose path is too long");
    return std::string();
  }
  std::string dir = dos::resolve(dirBuf);
  if (!Exists(dir)) {
    add("", door, shownDoor, Severity::Error, "area " + label + ": its directory " + Shown(dir) + " is missing");
    return std::string();
  }
  if (!dos::isDirectory(dir, dos::Links::follow)) {
    add("", door, shownDoor, Severity::Error,
        "area " + label + ": its directory " + Shown(dir) + " is not a directory");
    return std::string();
  }
  return dir;
}

void Walk::gameTable(const std::string& dir, const char* name, const std::string& titleOf, PlayerNames& players) {
  const Slot white = FieldSlot(gamefield, fld::game::kWhiteName), black = FieldSlot(gamefield, fld::game::kBlackName);
  long missing = 0, firstRow = 0, rowNo = 0;
  std::string firstName;
  table(dir, catalogue::kGame, name, "games of " + titleOf, [&](const char* row) {
    ++rowNo;
    if (!names_.playersRead) return;
    for (Slot s : {white, black}) {
      if (players.isPlayer(row + s.off, s.len)) continue;
      if (!missing++) {
        firstRow = rowNo;
        firstName = Trim(row + s.off, s.len);
      }
    }
  });
  if (missing) {
    std::string t = Shown(dos::resolve(dir + "/" + name + ".DBF"));
    add(t, t + ", games of " + titleOf, t, Severity::Warning,
        Plural(missing, "player name of a game is", "player names of games are") +
            " in no player row (first: row " + std::to_string(firstRow) + ", '" + firstName + "')");
  }
}

void Walk::area(const Area& a, const std::string& shownDoor, PlayerNames& players, Sharing* sharing) {
  std::string label = a.id.empty() ? "row " + std::to_string(a.row) : a.id;
  std::string dir = areaDirectory(a, label, shownDoor);
  if (dir.empty()) return;
  std::string rdir = dos::realPath(dir);
  if (rdir.empty()) rdir = dir;
  sharing->byDir[rdir].push_back(label);
  sharing->dirShown[rdir] = Shown(dir);
  std::string titleOf = "area " + label;
  char name[9];
  if (!GameTableName(AreaOf(a), name, sizeof name)) {
    add("", "the door", shownDoor, Severity::Warning,
        "area row " + std::to_string(a.row) + " has a blank id: it has no game table");
  } else {
    std::string gameKey = rdir + "/" + Upper(name);
    sharing->byTable[gameKey].push_back(label);
    sharing->tableShown[gameKey] = Shown(dir + "/" + Upper(name) + ".DBF");
    gameTable(dir, name, titleOf, players);
  }
  table(dir, catalogue::kPstats, catalogue::Of(catalogue::kPstats).file, "statistics of " + titleOf, nullptr);
  table(dir, catalogue::kPbase, catalogue::Of(catalogue::kPbase).file, "base statistics of " + titleOf, nullptr);
  leftovers(dir, titleOf);
}

void Walk::sharingFindings(const Sharing& sharing) {
  const std::string door = "the door";
  std::string shownDoor = Shown(dos::resolve(Home() + "/KSDOOR.DBF"));
  auto joined = [](const std::vector<std::string>& ids) {
    std::string s;
    for (std::size_t i = 0; i < ids.size(); ++i) s += (i == 0 ? "" : i + 1 == ids.size() ? " and " : ", ") + ids[i];
    return s;
  };
  for (const auto& [dir, ids] : sharing.byDir)
    if (ids.size() > 1)
      add("", door, shownDoor, Severity::Warning,
          "areas " + joined(ids) + " share the directory " + sharing.dirShown.at(dir) +
              ": a recalculation rebuilds their statistics over each other");
  for (const auto& [t, ids] : sharing.byTable)
    if (ids.size() > 1)
      add("", door, shownDoor, Severity::Error,
          "areas " + joined(ids) + " name one game table, " + sharing.tableShown.at(t) +
              ": their games are mixed in it");
}

void Walk::areas() {
  listAreaDirectories();
  PlayerNames players(names_, FieldSlot(gamefield, fld::game::kWhiteName).len);
  Sharing sharing;
  for (const Area& a : areas_) area(a, Shown(dos::resolve(Home() + "/KSDOOR.DBF")), players, &sharing);
  sharingFindings(sharing);
}

void Walk::run() {
  std::string home = Home();
  snapshots();
  const Slot doorId = FieldSlot(ksdoor, fld::door::kDoorId), doorPath = FieldSlot(ksdoor, fld::door::kDoorPath);
  long doorRow = 0;
  table(home, catalogue::kDoor, catalogue::Of(catalogue::kDoor).file, "the door table", [&](const char* row) {
    Area a;
    a.row = ++doorRow;
    std::memcpy(a.rawId, row + doorId.off, 8);
    a.rawId[8] = '\0';
    a.id = Trim(row + doorId.off, doorId.len);
    a.path = Trim(row + doorPath.off, doorPath.len);
    areas_.push_back(a);
  });
  const Slot name = FieldSlot(playerfield, fld::player::kName);
  long playerRow = 0;
  table(home, catalogue::kPlayer, catalogue::Of(catalogue::kPlayer).file, "the players", [&](const char* row) {
    ++playerRow;
    names_.players.emplace_back(Upper(Trim(row + name.off, name.len)), playerRow);
    names_.playersRead = true;
  });
  if (names_.playersRead) {
    std::string t = Shown(dos::resolve(home + "/PLAYER.DBF"));
    std::string group = t + ", the players";
    long blank = 0, firstBlank = 0;
    std::map<std::string, long> seen;
    std::vector<std::string> dups;
    for (const auto& [n, row] : names_.players) {
      if (n.empty()) {
        if (!blank++) firstBlank = row;
        continue;
      }
      auto [it, fresh] = seen.emplace(n, row);
      if (!fresh)
        add(t, group, t, Severity::Warning,
            "the name " + n + " is in rows " + std::to_string(it->second) + " and " + std::to_string(row) +
                " (names compare without regard to case)");
    }
    if (blank)
      add(t, group, t, Severity::Warning,
          Plural(blank, "row has", "rows have") + " a blank name (first: row " + std::to_string(firstBlank) +
              "); a recalculation removes them");
  }
  table(home, catalogue::kRbase, catalogue::Of(catalogue::kRbase).file, "the rating base", nullptr);
  for (const char* ext : {".DBF", ".MDX"}) {
    std::string p = dos::resolve(home + "/TEMPDATA" + ext);
    if (!Exists(p)) continue;
    std::string t = Shown(dos::resolve(home + "/TEMPDATA.DBF"));
    if (dos::isDirectory(p, dos::Links::follow)) {
      add(t, t + ", the recalculation's scratch table", Shown(p), Severity::Error,
          "a directory under the name of the recalculation's scratch table");
      continue;
    }
    add(t, t + ", the recalculation's scratch table", Shown(p), Severity::Error,
        "left by a recalculation that did not end", "removes it");
    r.actions.push_back({Action::Kind::Remove, p, "", 0, 0});
  }
  leftovers(home, "");
  areas();
}

}  // namespace

Result CheckDoor() {
  Walk w;
  w.run();
  return w.r;
}

}  // namespace ks::check
