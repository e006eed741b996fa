// SNAPSHOT: the snapshot folders of the home directory (see SNAPSHOT.h).
#include "safety/SNAPSHOT.h"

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
#include <set>
#include <sstream>

#include "door/REPORT.h"
#include "door/FIELDS.h"
#include "safety/lastwrite.h"
#include "platform/dos/dos.h"
#include "platform/table/fileio.h"
#include "platform/table/format.h"
#include "platform/table/table.h"

namespace ks::snapshot {

namespace io = ks::table::io;

namespace {

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The file a table path names in the end: a symbolic link's target.
std::string FinalTarget(const std::string& path) { return io::realTarget(path); }

// The record count of a .DBF header; -1 when it is not one.
long RecordCount(const std::string& path) {
  std::string up = fields::Upper(path);
  if (up.size() < 4 || up.compare(up.size() - 4, 4, ".DBF") != 0) return -1;
  std::ifstream in(path, std::ios::binary);
  std::uint8_t h[table::kDbfHeader];  // a whole header, or it is no table
  if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return -1;
  return static_cast<long>(table::get32(h + table::kOffCount));
}

// Removes a folder and what it holds: names only (a link goes, never what
// it leads to).
int RemoveTree(const std::string& folder) {
  if (!dos::isDirectory(folder, dos::Links::notFollowed)) return dos::entryStatus(folder) ? ENOTDIR : 0;
  std::vector<std::string> names;
  if (int err = dos::listNames(folder, &names)) return err == ENOENT ? 0 : err;
  for (const std::string& n : names) {
    std::string p = Join(folder, n);
    if (dos::isDirectory(p, dos::Links::notFollowed))
      RemoveTree(p);
    else
      io::unlinkName(p);
  }
  return io::removeDir(folder);
}

// KSBACKUP of home, when it is a directory itself (a link there is never
// followed: the folders are written and removed).
bool RootOk(const std::string& home) { return dos::isDirectory(Join(home, kFolder), dos::Links::notFollowed); }

// Writes text as the file path (new, exclusive) and syncs it.
int WriteNewFile(const std::string& path, const std::string& text, bool stampNow = false) {
  io::File f;
  if (io::Error e = f.create(path)) return e.sys();
  io::Error e = f.write(text.data(), text.size(), 0);
  // Its time to the nanosecond (the clock, not the file system's coarser
  // steps): it orders the snapshots made within one second.
  io::Stamp st;
  if (!e && stampNow) (void)f.stampNow(&st);
  if (!e) e = f.sync();
  f.close();
  if (e) io::unlinkName(path);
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

std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      out += n == 't' ? '\t' : n == 'n' ? '\n' : n;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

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

std::string Hex(std::uint64_t a, std::uint64_t b) {
  char text[40];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(a),
                static_cast<unsigned long long>(b));
  return text;
}

bool Number(const std::string& s, long long* out, bool allowFraction = false) {
  if (s.empty() || s.size() > 30) return false;
  std::size_t dot = allowFraction ? s.find('.') : std::string::npos;
  std::string whole = s.substr(0, dot);
  if (whole.empty() || whole.size() > 18) return false;
  for (char c : whole)
    if (c < '0' || c > '9') return false;
  if (dot != std::string::npos) {
    std::string frac = s.substr(dot + 1);
    if (frac.empty() || frac.size() > 9) return false;
    for (char c : frac)
      if (c < '0' || c > '9') return false;
  }
  *out = std::atoll(whole.c_str());
  return true;
}

// The fields of a copy's line (file or part) after its kind into e; ""
// or why they are not a copy's.
std::string ParseCopyFields(const std::vector<std::string>& f, Entry* e) {
  long long n = 0;
  if (f[1].empty() || f[1].find('/') != std::string::npos || f[1] == "." || f[1] == ".." || f[1] == kMarker ||
      f[1] == kManifest)
    return "not the name of a copy in the folder (\"" + Printable(f[1]) + "\")";
  e->stored = f[1];
  if (!Number(f[2], &e->size)) return "not a size (\"" + Printable(f[2]) + "\")";
  if (e->holeTo > e->size) return "a part copy that leaves out bytes past the file's end";
  if (!Number(f[3], &e->mtimeSec, true)) return "not a time (\"" + Printable(f[3]) + "\")";
  auto dot = f[3].find('.');
  e->mtimeNsec = dot == std::string::npos ? 0 : std::atol(f[3].c_str() + dot + 1);
  if (f[4] == "-")
    e->records = -1;
  else if (Number(f[4], &n) && n <= 0xFFFFFFFFLL)
    e->records = static_cast<long>(n);
  else
    return "not a record count (\"" + Printable(f[4]) + "\")";
  if (f[5].size() != 8 + 32 || f[5].compare(0, 8, "xxh64x2:") != 0)
    return "not a checksum (\"" + Printable(f[5]) + "\")";
  e->sum = f[5];
  if (f[6] != "-") {
    auto colon = f[6].find(':');
    long long dev = 0, ino = 0;
    if (colon == std::string::npos || !Number(f[6].substr(0, colon), &dev) || !Number(f[6].substr(colon + 1), &ino))
      return "not a file's identity (\"" + Printable(f[6]) + "\")";
    e->link = true;
    e->linkDevice = static_cast<unsigned long long>(dev);
    e->linkInode = static_cast<unsigned long long>(ino);
  }
  return "";
}

// One line of an entry (file, part, absent, dir: f its fields) into e; ""
// or why it is not one.
std::string ParseEntry(const std::vector<std::string>& f, Entry* e) {
  bool part = f[0] == "part";
  e->kind = f[0] == "file" || part ? Entry::Kind::File : f[0] == "absent" ? Entry::Kind::Absent : Entry::Kind::Dir;
  e->path = Unescape(f[part ? 8 : 7]);
  if (part) {
    auto dash = f[7].find('-');
    if (dash == std::string::npos || !Number(f[7].substr(0, dash), &e->holeFrom) ||
        !Number(f[7].substr(dash + 1), &e->holeTo) || e->holeFrom <= 0 || e->holeTo <= e->holeFrom)
      return "not the bytes a part copy leaves out (\"" + Printable(f[7]) + "\")";
  }
  if (e->path.empty()) return "no path";
  if (e->kind == Entry::Kind::File) return ParseCopyFields(f, e);
  for (int i = 1; i <= 6; ++i)
    if (f[static_cast<std::size_t>(i)] != "-") return "a field that must be \"-\"";
  return "";
}

// The manifest's lines into info; false with info->refused when a line is
// not one of its lines (nothing of such a manifest is used).
bool ParseManifest(const std::string& text, Info* info) {
  std::istringstream in(text);
  std::string line;
  int at = 1;
  auto refuse = [&](const std::string& why) {
    info->refused = "line " + std::to_string(at) + ": " + why;
    info->entries.clear();
    return false;
  };
  if (!std::getline(in, line)) return refuse("empty");
  if (line == "kestrova-snapshot 1")
    return refuse("made by an older version of kssys, without checksums: its copies cannot be checked");
  if (line != "kestrova-snapshot 2") return refuse("not a snapshot's manifest (\"" + Printable(line) + "\")");
  while (std::getline(in, line)) {
    ++at;
    if (line == "end") {
      if (in.peek() != std::char_traits<char>::eof()) {
        ++at;
        return refuse("text after the end");
      }
      return true;
    }
    std::vector<std::string> f = Split(line, '\t');
    if (f[0] == "operation" && f.size() == 2) {
      info->operation = f[1];
    } else if (f[0] == "started" && f.size() == 2) {
      info->started = f[1];
    } else if (((f[0] == "file" || f[0] == "absent" || f[0] == "dir") && f.size() == 8) ||
               (f[0] == "part" && f.size() == 9)) {
      Entry e;
      e.line = at;
      std::string why = ParseEntry(f, &e);
      if (!why.empty()) return refuse(why);
      info->entries.push_back(std::move(e));
    } else {
      return refuse("not a line of a manifest (\"" + Printable(line.substr(0, 80)) + "\")");
    }
  }
  ++at;
  return refuse("no \"end\": the manifest is not whole");
}

// The marker's kind: "run OPERATION" or "restore FOLDER".
void ReadMarker(const std::string& path, Info* info) {
  std::string text;
  if (!ReadFile(path, &text)) return;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("restore ", 0) == 0) info->restoring = line.substr(8);
    if (line.rfind("run ", 0) == 0 && info->operation.empty()) info->operation = line.substr(4);
    if (line.rfind("started ", 0) == 0 && info->started.empty()) info->started = line.substr(8);
    if (line == "ended") info->marked = false;
  }
}

// Whether a program holds the marker locked now.
bool Held(const std::string& marker) {
  io::File f;
  if (f.openOwn(marker, false)) return false;
  // A look that takes no lock: a probe's own lock, however short, would
  // make a program claiming the marker at that moment think it live.
  return f.lockedElsewhere(true);
}

// Makes every missing directory level of dir.
int MakeParents(const std::string& dir) {
  if (dir.empty() || dos::isDirectory(dir, dos::Links::notFollowed)) return 0;
  if (int e = MakeParents(dos::dirName(dir))) return e;
  int e = io::makeDir(dir);
  return e == EEXIST && dos::isDirectory(dir, dos::Links::notFollowed) ? 0 : e;
}

// Removes what putting back or a killed rename left beside target: our
// temporary names for it.
void RemoveStaleTemps(const std::string& target) {
  std::string dir = dos::dirName(target), prefix = dos::baseName(target) + ".ksback-";
  std::vector<std::string> names;
  if (dos::listNames(dir, &names) != 0) return;
  for (const std::string& n : names) {
    if (n.compare(0, prefix.size(), prefix) != 0) continue;
    std::string p = Join(dir, n);
    if (!dos::isDirectory(p, dos::Links::notFollowed)) io::unlinkName(p);
  }
}

// Writes the bytes of copy over the open file to, where they differ, and
// cuts it to the copy's length; synced. The bytes a part copy leaves out
// (holeFrom..holeTo) are left as the file has them: a file that no longer
// reaches holeTo is refused (kCutBeforeTheGap), nothing written. 0 or an
// errno value.
int WriteOver(const std::string& copy, io::File& to, long long size, long long holeFrom = 0, long long holeTo = 0) {
  io::File from;
  if (io::Error e = from.openOwn(copy, false)) return e.sys();
  if (holeTo > holeFrom && to.size() < holeTo) return kCutBeforeTheGap;
  std::vector<char> want(1 << 20), have(1 << 20);
  long long at = 0;
  while (at < size) {
    if (holeTo > holeFrom && at >= holeFrom && at < holeTo) at = holeTo;
    if (at >= size) break;
    long long upTo = holeTo > holeFrom && at < holeFrom ? std::min(size, holeFrom) : size;
    std::size_t n = static_cast<std::size_t>(std::min<long long>(upTo - at, static_cast<long long>(want.size())));
    if (from.read(want.data(), n, static_cast<std::uint64_t>(at)) != static_cast<long>(n)) return EIO;
    long got = to.read(have.data(), n, static_cast<std::uint64_t>(at));
    if (got != static_cast<long>(n) || std::memcmp(want.data(), have.data(), n) != 0)
      if (io::Error e = to.write(want.data(), n, static_cast<std::uint64_t>(at))) return e.sys();
    at += static_cast<long long>(n);
  }
  if (to.size() != size)
    if (io::Error e = to.truncate(static_cast<std::uint64_t>(size))) return e.sys();
  if (io::Error e = to.sync()) return e.sys();
  return 0;
}

struct Carrying {
  std::string path;
  CarryPlan plan;
};

int PutBackFile(const std::string& home, const Info& snap, const Entry& e, std::vector<Carrying>* carry = nullptr) {
  std::string target = FullPath(home, e.path);
  std::string copy = Join(snap.folder, e.stored);
  RemoveStaleTemps(target);
  io::File to;
  dos::Status st = dos::entryStatus(target);
  if (!st) {
    if (int err = MakeParents(dos::dirName(target))) return err;
    if (io::Error err = to.create(target)) return err.sys();
    io::syncDir(target);
  } else if (st.kind == dos::Kind::Link) {
    // Through the link only to the very file that was copied.
    dos::Status t = dos::targetStatus(target);
    if (!e.link || !t.isFile() || t.device != e.linkDevice || t.inode != e.linkInode) return ELOOP;
    if (io::Error err = to.open(target)) return err.sys();
    io::Stamp now = to.stamp();
    if (now.dev != e.linkDevice || now.ino != e.linkInode) return ELOOP;  // changed in between
  } else if (io::Error err = to.openOwn(target, false)) {
    return err.sys();
  }
  if (!to.writable()) return EACCES;
  if (io::Error err = to.lock(true, kLockWaitSeconds)) return err.code() == e4locked ? EBUSY : err.sys();
  // The rows another program appended after the run's last write, read
  // under the lock before the file is written over.
  Carrying c;
  bool carries = carry && PlanCarry(snap, e, to, target, &c.plan);
  int err = WriteOver(copy, to, e.size, e.holeFrom, e.holeTo);
  to.unlock();
  if (carries) {
    c.path = target;
    carry->push_back(std::move(c));
  }
  return err;
}

int RemoveAbsent(const std::string& home, const Entry& e) {
  std::string target = FullPath(home, e.path);
  RemoveStaleTemps(target);
  dos::Status st = dos::entryStatus(target);
  if (!st) return 0;
  if (st.isDirectory()) return EISDIR;
  if (!st.isFile()) return ELOOP;  // a link or anything else the run never made
  if (int err = io::unlinkName(target)) return err;
  io::syncDir(target);
  return 0;
}

// ---- the checksum: two 64-bit xxHash lanes of different seeds ----------------------

constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ull, kP2 = 0xC2B2AE3D27D4EB4Full, kP3 = 0x165667B19E3779F9ull,
                        kP4 = 0x85EBCA77C2B2AE63ull, kP5 = 0x27D4EB2F165667C5ull;

std::uint64_t Rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
std::uint64_t Read64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
std::uint32_t Read32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t Round(std::uint64_t acc, std::uint64_t input) {
  acc += input * kP2;
  acc = Rotl(acc, 31);
  return acc * kP1;
}
std::uint64_t Merge(std::uint64_t acc, std::uint64_t v) {
  acc ^= Round(0, v);
  return acc * kP1 + kP4;
}

// One lane, fed in pieces of any length.
class Lane {
 public:
  explicit Lane(std::uint64_t seed) : seed_(seed), v_{seed + kP1 + kP2, seed + kP2, seed, seed - kP1} {}
  void update(const unsigned char* p, std::size_t n) {
    total_ += n;
    while (n > 0) {
      std::size_t take = std::min(n, sizeof buf_ - used_);
      std::memcpy(buf_ + used_, p, take);
      used_ += take;
      p += take;
      n -= take;
      if (used_ == sizeof buf_) {
        stripe(buf_);
        used_ = 0;
      }
      // Whole stripes straight from the input.
      while (used_ == 0 && n >= 32) {
        stripe(p);
        p += 32;
        n -= 32;
      }
    }
  }
  std::uint64_t digest() const {
    std::uint64_t h;
    if (total_ >= 32) {
      h = Rotl(v_[0], 1) + Rotl(v_[1], 7) + Rotl(v_[2], 12) + Rotl(v_[3], 18);
      for (std::uint64_t v : v_) h = Merge(h, v);
    } else {
      h = seed_ + kP5;
    }
    h += total_;
    const unsigned char* p = buf_;
    std::size_t n = used_;
    for (; n >= 8; p += 8, n -= 8) h = Rotl(h ^ Round(0, Read64(p)), 27) * kP1 + kP4;
    if (n >= 4) {
      h = Rotl(h ^ (static_cast<std::uint64_t>(Read32(p)) * kP1), 23) * kP2 + kP3;
      p += 4;
      n -= 4;
    }
    for (; n > 0; ++p, --n) h = Rotl(h ^ (*p * kP5), 11) * kP1;
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    h *= kP3;
    h ^= h >> 32;
    return h;
  }

 private:
  void stripe(const unsigned char* p) {
    for (int i = 0; i < 4; ++i) v_[i] = Round(v_[i], Read64(p + 8 * i));
  }
  std::uint64_t seed_;
  std::uint64_t v_[4];
  unsigned char buf_[32];
  std::size_t used_ = 0;
  std::uint64_t total_ = 0;
};

std::string TimeText(std::time_t t, const char* format) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

int g_keep = kDefaultKeep;
int g_keepDeletes = kDefaultKeep;
long long g_partMinimum = 4LL << 20;
int g_pruned = -1;  // TakePruned

bool HasDotDot(const std::string& path) {
  for (const std::string& part : Split(path, '/'))
    if (part == "..") return true;
  return false;
}

// The real path of dir: the real path of its longest part that is there,
// the rest as written (no "." or ".." in it). "" when it cannot be told.
std::string RealDir(const std::string& dir) {
  if (char* real = ::realpath(dir.c_str(), nullptr)) {
    std::string r = real;
    std::free(real);
    return r;
  }
  std::string up = dos::dirName(dir);
  if (up == dir) return "";
  std::string base = dos::baseName(dir);
  if (base.empty() || base == "." || base == "..") return "";
  std::string r = RealDir(up);
  return r.empty() ? r : Join(r, base);
}

// Whether name is a file of one of the tables stems: STEM.DBF or STEM.MDX,
// or either kept aside (.BAD, .ROWS, numbered), whatever the case.
bool IsDoorFile(const std::string& name, const std::vector<std::string>& stems) {
  std::string up = fields::Upper(name);
  for (const std::string& stem : stems) {
    std::string s = fields::Upper(stem);
    for (const char* ext : {".DBF", ".MDX"}) {
      std::string file = s + ext;
      if (up == file) return true;
      if (up.compare(0, file.size(), file) != 0) continue;
      std::string rest = up.substr(file.size());  // ".BAD", ".ROWS2", ...
      for (const char* kept : {".BAD", ".ROWS"}) {
        std::size_t k = std::strlen(kept);
        if (rest.compare(0, k, kept) != 0) continue;
        std::string n = rest.substr(k);
        bool ok = n.empty() || (n.size() <= 3 && n[0] >= '1' && n[0] <= '9' && n != "1");
        for (char c : n) ok = ok && c >= '0' && c <= '9';
        if (ok) return true;
      }
    }
  }
  return false;
}

}  // namespace

void SetPartMinimum(long long bytes) { g_partMinimum = bytes < 1 ? 1 : bytes; }
long long PartMinimum() { return g_partMinimum; }
void SetKeep(int n) { g_keep = n < 0 ? 0 : n; }
int Keep() { return g_keep; }
void SetKeepDeletes(int n) { g_keepDeletes = n < 0 ? 0 : n; }
int KeepDeletes() { return g_keepDeletes; }
int KeepOf(Kind kind) { return kind == Kind::Delete ? g_keepDeletes : g_keep; }
Kind KindOf(const std::string& operation) { return operation == "delete" ? Kind::Delete : Kind::Run; }

int TakePruned() {
  int n = g_pruned;
  g_pruned = -1;
  return n;
}

std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Checksum(const std::string& path, long long holeFrom, long long holeTo) {
  io::File f;
  if (f.openOwn(path, false)) return "";
  Lane a(0), b(0x6B7376737973ull);  // two seeds: 128 bits
  unsigned char buf[1 << 16];  // read into, never zeroed: a copy is summed in the page cache
  std::uint64_t at = 0;
  const bool hole = holeFrom >= 0 && holeTo > holeFrom;
  for (;;) {
    std::size_t want = sizeof buf;
    if (hole && at < static_cast<std::uint64_t>(holeFrom))
      want = std::min<std::size_t>(want, static_cast<std::size_t>(static_cast<std::uint64_t>(holeFrom) - at));
    else if (hole && at < static_cast<std::uint64_t>(holeTo))
      at = static_cast<std::uint64_t>(holeTo);
    long n = f.read(buf, want, at);
    if (n < 0) return "";
    if (n == 0) break;
    a.update(buf, static_cast<std::size_t>(n));
    b.update(buf, static_cast<std::size_t>(n));
    at += static_cast<std::uint64_t>(n);
  }
  return "xxh64x2:" + Hex(a.digest(), b.digest());
}

std::string PutBackWhy(int err) {
  if (err == EBUSY) return "another program, the door, held it locked all the while waited";
  if (err == ELOOP) return "it is now a symbolic link to another file";
  if (err == kCutBeforeTheGap)
    return "it is now shorter than the rows its backup left out as unchanged, so the backup cannot make it whole";
  return std::strerror(err);
}

std::string Check(const std::string& home, const Info& snap, const Places& places) {
  if (!snap.refused.empty()) return snap.refused;
  if (!snap.complete) return "the manifest is not there: the copies were not all made";
  std::string realHome = RealDir(home);
  std::vector<std::string> realDirs;
  for (const Places::Dir& d : places.dirs) realDirs.push_back(RealDir(d.path));
  auto line = [](const Entry& e, const std::string& why) {
    return "line " + std::to_string(e.line) + ": " + Printable(e.path) + " " + why;
  };
  std::set<std::string> stored;
  for (const Entry& e : snap.entries) {
    if (HasDotDot(e.path)) return line(e, "goes up a directory (\"..\")");
    std::string full = FullPath(home, e.path);
    if (e.kind == Entry::Kind::Dir) {
      // A directory the run made: an area's directory, or a level above one
      // inside the home.
      std::string real = RealDir(full);
      bool ok = false;
      for (const std::string& d : realDirs) {
        if (real.empty() || d.empty()) continue;
        if (d == real) ok = true;
        if (dos::isBelow(real, d) && dos::isBelow(realHome, real)) ok = true;
      }
      if (!ok) return line(e, "is not a directory of the door's areas");
      continue;
    }
    std::string dir = RealDir(dos::dirName(full));
    const Places::Dir* place = nullptr;
    for (std::size_t i = 0; i < places.dirs.size(); ++i)
      if (!dir.empty() && realDirs[i] == dir) place = &places.dirs[i];
    if (!place || !IsDoorFile(dos::baseName(full), place->stems))
      return line(e, "is not a file of the door's tables");
    dos::Status now = dos::entryStatus(full);
    if (now.kind == dos::Kind::Link) {
      dos::Status t = dos::targetStatus(full);
      if (e.kind != Entry::Kind::File || !e.link || !t || t.device != e.linkDevice || t.inode != e.linkInode)
        return line(e, "is a symbolic link that does not lead to the file that was copied");
    } else if (now && !now.isFile()) {
      return line(e, "is not a regular file");
    }
    if (e.kind != Entry::Kind::File) continue;
    if (!stored.insert(e.stored).second) return line(e, "names a copy that another line names too");
    std::string copy = Join(snap.folder, e.stored);
    struct stat st;
    if (::lstat(copy.c_str(), &st) != 0)
      return line(e, "has no copy (" + Printable(e.stored) + ": " + std::strerror(errno) + ")");
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1)
      return line(e, "has a copy that is not a regular file of the folder (" + Printable(e.stored) + ")");
    if (static_cast<long long>(st.st_size) != e.size)
      return line(e, "has a copy of " + std::to_string(st.st_size) + " bytes, not " + std::to_string(e.size) +
                         " (" + Printable(e.stored) + ")");
    if (Checksum(copy, e.holeFrom, e.holeTo) != e.sum)
      return line(e, "has a copy whose checksum does not match: it was damaged (" + Printable(e.stored) + ")");
  }
  return "";
}

int Prune(const std::string& home, int keep, Kind kind) {
  if (!RootOk(home)) return 0;
  std::vector<Info> all;
  for (Info& i : List(home))
    if (KindOf(i.operation) == kind) all.push_back(std::move(i));
  // Oldest first: by the time in the name, then (within one second) by
  // when the manifest was written.
  auto sealed = [](const Info& i) {
    dos::Status st = dos::entryStatus(Join(i.folder, kManifest));
    if (!st) return std::pair<long long, long>{0, 0};
    return std::pair<long long, long>{st.mtimeSec, st.mtimeNsec};
  };
  std::stable_sort(all.begin(), all.end(), [&](const Info& a, const Info& b) {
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

namespace {

// Whether the kept snapshot name of home can be restored: loaded into
// *info and checked. 0, or Restore's errno value with *failed and *why.
int Restorable(const std::string& home, const std::string& name, const Places& places, Info* info,
               std::string* failed, std::string* why) {
  if (!Load(home, name, info)) {
    *failed = Join(Join(home, kFolder), name);
    return ENOENT;
  }
  *failed = info->folder;
  if (info->live) return EBUSY;
  if (!info->refused.empty() || info->marked) {
    *why = info->refused;
    return info->refused.empty() ? EINVAL : EBADMSG;
  }
  if (!info->complete) return EINVAL;
  *why = Check(home, *info, places);
  return why->empty() ? 0 : EBADMSG;
}

// The restore's put-back failed (err): the present state, kept in now, is
// put back instead. When that cannot be done whole either, the marker of
// now stays for the next start to finish the restore, and *why names the
// files in neither state (*unfinished).
int UndoRestore(const std::string& home, Snapshot& now, int err, std::string* why, bool* unfinished) {
  std::string ignored;
  std::vector<std::string> stillNew;
  if (PutBack(home, now.info(), &ignored, &stillNew) == 0) {  // as it was before
    if (now.finish() == 0) now.keep();
    *why = "every file was put back as it was before the restore";
    return err;
  }
  *unfinished = true;
  std::string list;
  for (const std::string& f : stillNew) list += (list.empty() ? "" : ", ") + dos::relativeTo(home, f);
  *why = "the restore could not finish, and could not be undone: " +
         (list.empty() ? std::string("every file") : list) +
         (stillNew.size() == 1 ? " is" : " are") + " not as either state left " +
         (stillNew.size() == 1 ? "it" : "them") + "; every other file is as the backup holds it. The program "
         "finishes the restore at its next start";
  now.release();
  return err;
}

}  // namespace

int Restore(const std::string& home, const std::string& name, const Places& places, std::string* kept,
            std::string* failed, std::string* why, bool* unfinished) {
  kept->clear();
  failed->clear();
  why->clear();
  *unfinished = false;
  Info info;
  if (int e = Restorable(home, name, places, &info, failed, why)) return e;
  // The present state first, kept with the backups, so that the restore
  // can be undone too.
  std::vector<std::string> files;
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
  std::vector<std::string> notBack;
  err = PutBack(home, info, failed, &notBack);
  if (err) return UndoRestore(home, now, err, why, unfinished);
  if (int e = now.finish()) {
    // The marker could be neither marked ended nor removed: the next start
    // would put the backup back again, over what the door wrote since.
    // Said.
    ReportMarkerLeft(now.info(), e);
    now.release();
    return 0;
  }
  now.keep();
  return 0;
}

std::string FullPath(const std::string& home, const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return Join(home, path);
}

bool IsPutBackTempName(const std::string& fileName) {
  std::string name = dos::baseName(fileName);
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

Snapshot::~Snapshot() = default;

int Snapshot::begin(const std::string& home, const std::string& operation, const std::string& restoring) {
  home_ = home;
  std::string root = Join(home, kFolder);
  bool madeRoot = false;
  if (int e = io::makeDir(root)) {
    if (e != EEXIST) return e;
  } else {
    madeRoot = true;
  }
  if (!dos::isDirectory(root, dos::Links::notFollowed)) return ENOTDIR;  // a link there is never followed
  std::time_t now = std::time(nullptr);
  std::string base = TimeText(now, "%Y%m%d-%H%M%S") + "-" + operation;
  std::string name = base, folder;
  for (int n = 2;; ++n) {
    folder = Join(root, name);
    int e = io::makeDir(folder);
    if (e == 0) break;
    if (e != EEXIST || n > 999) {
      if (madeRoot) io::removeDir(root);
      return e;
    }
    name = base + "-" + std::to_string(n);
  }
  // The lock is taken before the marker says anything, so nobody takes it
  // for the marker of a dead program.
  std::string marker = Join(folder, kMarker);
  int err = marker_.create(marker).sys();
  if (err == 0) err = marker_.lock(true, 0).sys();
  if (err == 0) {
    std::string text = (restoring.empty() ? "run " + operation : "restore " + restoring) + "\nstarted " +
                       TimeText(now, "%Y-%m-%d %H:%M:%S") + "\npid " + std::to_string(::getpid()) + "\n";
    err = marker_.write(text.data(), text.size(), 0).sys();
    if (err == 0) err = marker_.sync().sys();
    markerSize_ = text.size();
  }
  if (err) {
    marker_.close();
    RemoveTree(folder);
    if (madeRoot) io::removeDir(root);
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

int Snapshot::addCopy(const std::string& path) { return addPart(path, 0, 0); }

int Snapshot::addPart(const std::string& path, long long holeFrom, long long holeTo) {
  if (!active()) return EINVAL;
  if (holeFrom <= 0 || holeTo - holeFrom < g_partMinimum) holeFrom = holeTo = 0;
  char num[16];
  std::snprintf(num, sizeof num, "%04d-", next_++);
  Entry e;
  e.kind = Entry::Kind::File;
  e.path = dos::relativeTo(home_, path);
  e.stored = num + dos::baseName(path);
  for (char& c : e.stored)
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  std::string copy = Join(info_.folder, e.stored);
  if (dos::entryStatus(path).kind == dos::Kind::Link) {
    dos::Status t = dos::targetStatus(path);
    if (!t.isFile()) return t ? EINVAL : t.err;
    e.link = true;
    e.linkDevice = t.device;
    e.linkInode = t.inode;
  }
  bool holed = false;
  if (int err = io::copyFileWithHole(FinalTarget(path), copy, static_cast<std::uint64_t>(holeFrom),
                                     static_cast<std::uint64_t>(holeTo), &holed, false))
    return err;  // synced together by seal()
  if (holed) {
    e.holeFrom = holeFrom;
    e.holeTo = holeTo;
  }
  dos::Status st = dos::entryStatus(copy);
  if (!st) return st.err;
  e.size = st.size;
  e.mtimeSec = st.mtimeSec;
  e.mtimeNsec = st.mtimeNsec;
  e.records = RecordCount(copy);
  e.sum = Checksum(copy, e.holeFrom, e.holeTo);
  if (e.sum.empty()) return EIO;
  info_.entries.push_back(std::move(e));
  return 0;
}

void Snapshot::addAbsent(const std::string& path) {
  Entry e;
  e.kind = Entry::Kind::Absent;
  e.path = dos::relativeTo(home_, path);
  info_.entries.push_back(std::move(e));
}

void Snapshot::addDir(const std::string& path) {
  Entry e;
  e.kind = Entry::Kind::Dir;
  e.path = dos::relativeTo(home_, path);
  info_.entries.push_back(std::move(e));
}

int Snapshot::seal() {
  if (!active()) return EINVAL;
  std::vector<std::string> copies;
  for (const Entry& e : info_.entries)
    if (e.kind == Entry::Kind::File) copies.push_back(Join(info_.folder, e.stored));
  if (int e = io::syncFiles(copies)) return e;
  std::ostringstream m;
  m << "kestrova-snapshot 2\n"
    << "operation\t" << info_.operation << "\n"
    << "started\t" << info_.started << "\n";
  int line = 3;
  for (Entry& e : info_.entries) {
    e.line = ++line;
    switch (e.kind) {
      case Entry::Kind::File: {
        char mtime[48];
        std::snprintf(mtime, sizeof mtime, "%lld.%09ld", e.mtimeSec, e.mtimeNsec);
        m << (e.holeTo > e.holeFrom ? "part\t" : "file\t") << e.stored << "\t" << e.size << "\t" << mtime << "\t";
        if (e.records < 0)
          m << "-";
        else
          m << e.records;
        m << "\t" << e.sum << "\t";
        if (e.link)
          m << e.linkDevice << ":" << e.linkInode;
        else
          m << "-";
        m << "\t";
        if (e.holeTo > e.holeFrom) m << e.holeFrom << "-" << e.holeTo << "\t";
        m << Escape(e.path) << "\n";
        break;
      }
      case Entry::Kind::Absent: m << "absent\t-\t-\t-\t-\t-\t-\t" << Escape(e.path) << "\n"; break;
      case Entry::Kind::Dir: m << "dir\t-\t-\t-\t-\t-\t-\t" << Escape(e.path) << "\n"; break;
    }
  }
  m << "end\n";
  // Written under a temporary name and renamed: a manifest is whole or
  // not there.
  std::string tmp = Join(info_.folder, std::string(kManifest) + ".new");
  std::string manifest = Join(info_.folder, kManifest);
  int err = WriteNewFile(tmp, m.str(), true);
  if (err == 0) err = io::renameFile(tmp, manifest).sys();
  if (err) {
    io::unlinkName(tmp);
    return err;
  }
  io::syncDir(manifest);
  io::syncDir(info_.folder);
  info_.complete = true;
  return 0;
}

int Snapshot::finish() {
  if (!active() || !info_.marked) return 0;
  std::string marker = Join(info_.folder, kMarker);
  // "ended" first: a marker that cannot then be removed is still never
  // taken for an interrupted run.
  static const char kEnded[] = "ended\n";
  int ended = EBADF;
  if (marker_.isOpen()) {
    ended = marker_.write(kEnded, sizeof kEnded - 1, markerSize_).sys();
    if (ended == 0) ended = marker_.sync().sys();
  }
  int removed = io::unlinkName(marker);
  if (removed) removed = io::unlinkName(marker);  // once more: a call the system failed once
  if (removed && ended) return removed;           // it would be taken for an interrupted run
  io::syncDir(marker);
  marker_.close();
  info_.marked = info_.live = false;
  return 0;
}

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
  Kind kind = KindOf(info_.operation);
  if (KeepOf(kind) == 0) {
    discard();
  } else if (int err = finish()) {
    // Neither marked ended nor removed: the next start would take the
    // operation for interrupted and put its copies back over what it did.
    ReportMarkerLeft(info_, err);
    return;
  }
  int removed = Prune(home_, KeepOf(kind), kind);
  g_pruned = (g_pruned < 0 ? 0 : g_pruned) + removed;
}

void ReportMarkerLeft(const Info& snap, int err) {
  std::string marker = Join(snap.folder, kMarker);
  report::Error(0, marker.c_str(),
                (std::string("The operation ended, but its marker could be neither marked ended nor removed (") +
                 std::strerror(err) +
                 "): the next start would take it for interrupted and put back the files it had changed. Remove " +
                 kMarker + " from " + snap.name + " before kssys starts again.")
                    .c_str());
}

void Snapshot::release() {
  marker_.close();
  info_.live = false;
}

void Snapshot::discard() {
  if (!active()) return;
  Remove(home_, info_.name);
  marker_.close();
  info_ = Info{};
}

// ---- the snapshot folders of a home directory ---------------------------------------

bool Load(const std::string& home, const std::string& name, Info* out) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
  if (!RootOk(home)) return false;
  Info info;
  info.name = name;
  info.folder = Join(Join(home, kFolder), name);
  if (!dos::isDirectory(info.folder, dos::Links::notFollowed)) return false;
  std::string marker = Join(info.folder, kMarker);
  dos::Status ms = dos::entryStatus(marker);
  info.marked = ms.isFile();
  if (info.marked) {
    info.live = Held(marker);
    ReadMarker(marker, &info);
    if (!info.marked) info.live = false;  // ended: its marker was left
  }
  std::string text;
  if (dos::entryStatus(Join(info.folder, kManifest)).isFile() && ReadFile(Join(info.folder, kManifest), &text)) {
    Info parsed = info;
    parsed.operation.clear();
    if (ParseManifest(text, &parsed)) {
      parsed.complete = true;
      info = std::move(parsed);
    } else {
      info.refused = parsed.refused;
    }
  } else if (dos::entryStatus(Join(info.folder, kManifest))) {
    info.refused = std::string(kManifest) + " is not a regular file";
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
  if (!RootOk(home)) return out;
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

int PutBack(const std::string& home, const Info& snap, std::string* failed, std::vector<std::string>* notBack,
            std::vector<Carried>* carried) {
  int first = 0;
  std::vector<Carrying> carry;
  auto note = [&](int err, const Entry& e) {
    if (!err) return;
    if (notBack) notBack->push_back(FullPath(home, e.path));
    if (!first) {
      first = err;
      if (failed) *failed = FullPath(home, e.path);
    }
  };
  for (const Entry& e : snap.entries) {
    if (HasDotDot(e.path)) {
      note(EINVAL, e);  // never: Check refuses such a snapshot first
      continue;
    }
    if (e.kind == Entry::Kind::File)
      note(PutBackFile(home, snap, e, carried ? &carry : nullptr), e);
    else if (e.kind == Entry::Kind::Absent)
      note(RemoveAbsent(home, e), e);
  }
  // Directories the operation made, the deepest first; a directory that
  // holds something stays.
  for (auto it = snap.entries.rbegin(); it != snap.entries.rend(); ++it)
    if (it->kind == Entry::Kind::Dir && !HasDotDot(it->path) && dos::isDirectory(FullPath(home, it->path), dos::Links::notFollowed))
      io::removeDir(FullPath(home, it->path));
  // The rows carried follow the tables' own, through the table library,
  // once the tables and their indexes are whole again (the index follows
  // every row added).
  for (Carrying& c : carry) {
    if (first == 0 && !c.plan.rows.empty())
      if (int rc = AppendCarried(c.path, c.plan)) {
        c.plan.found.why = "they could not be added to it (table error " + std::to_string(rc) + ")";
        c.plan.found.rows = 0;
      }
    if (first != 0) c.plan.found.rows = 0;
    carried->push_back(c.plan.found);
  }
  return first;
}

void Remove(const std::string& home, const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return;
  if (!RootOk(home)) return;
  std::string root = Join(home, kFolder);
  std::string folder = Join(root, name);
  if (!dos::isDirectory(folder, dos::Links::notFollowed)) return;
  // The manifest first: a folder half removed is never taken for a run
  // that was interrupted (a marker without a manifest is one that had
  // changed nothing, which the next start removes), nor for a backup.
  std::string marker = Join(folder, kMarker), manifest = Join(folder, kManifest);
  // Once more after a failure (a call the system failed once): a folder
  // half removed is debris that nothing else removes.
  for (int tries = 0; tries < 2; ++tries) {
    if (dos::entryStatus(manifest) && io::unlinkName(manifest) == 0) io::syncDir(manifest);
    if (dos::entryStatus(marker)) io::unlinkName(marker);
    if (RemoveTree(folder) == 0) break;
  }
  io::removeDir(root);  // only when it is empty
}

}  // namespace ks::snapshot
