// SNAPSHOT: where a run's own writes ended, and what a recovery carries
// (see lastwrite.h).
#include "safety/lastwrite.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "door/DBASERTN.h"
#include "platform/dos/dos.h"
#include "platform/table/core.h"
#include "platform/table/format.h"
#include "platform/table/table.h"

namespace ks::snapshot {

namespace {

constexpr const char kWrites[] = ".writes";
constexpr std::uint64_t kBitsAt = 256;  // the rows' bits follow the text, padded with zeros to here
constexpr const char kCarried[] = ".carried";
constexpr int kRowsDigits = 20;

std::string ReadBootId() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  if (!std::getline(in, id) || id.size() < 8 || id.size() > 64) return "";
  for (char c : id)
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-') return "";
  return id;
}

// The boot this process runs in (it cannot change while the process lives).
const std::string& BootId() {
  static const std::string id = ReadBootId();
  return id;
}

struct Header {
  long long headerLength = 0, recordLength = 0, count = 0, size = 0;
  // Whole rows after the header, by the size.
  long long whole() const { return size >= headerLength ? (size - headerLength) / recordLength : 0; }
};

// The header of the open data file f, when it is one (lengths in range).
bool ReadHeader(const io::File& f, Header* h) {
  std::uint8_t b[table::kDbfHeader];
  if (f.read(b, sizeof b, 0) != static_cast<long>(sizeof b)) return false;
  h->headerLength = table::get16(b + table::kOffHeaderLen);
  h->recordLength = table::get16(b + table::kOffRecordLen);
  h->count = table::get32(b + table::kOffCount);
  h->size = f.size();
  return h->headerLength > table::kDbfHeader && h->recordLength > 0 && h->size >= 0;
}

std::string LastText(const std::string& boot, const Header& h, long long rows) {
  char digits[kRowsDigits + 1];
  std::snprintf(digits, sizeof digits, "%0*lld", kRowsDigits, rows);
  return "kestrova-lastwrite 2\nboot " + boot + "\nheader " + std::to_string(h.headerLength) + "\nrecord " +
         std::to_string(h.recordLength) + "\nrows " + digits + "\n";
}

bool AllDigits(const std::string& s, std::size_t most) {
  if (s.empty() || s.size() > most) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool ReadSmall(const std::string& path, std::string* text, std::size_t most) {
  io::File f;
  if (f.openOwn(path, false)) return false;
  long long size = f.size();
  if (size < 0 || static_cast<std::size_t>(size) > most) return false;
  text->resize(static_cast<std::size_t>(size));
  return f.read(text->data(), text->size(), 0) == static_cast<long>(text->size());
}

// The record of a data file: false when it is not one this program wrote
// in this boot for that copy.
bool ParseLast(const std::string& text, const std::string& boot, long long* header, long long* record,
               long long* rows) {
  std::istringstream in(text);
  std::string line, want[5] = {"kestrova-lastwrite 2", "boot ", "header ", "record ", "rows "};
  std::string value[5];
  for (int i = 0; i < 5; ++i) {
    if (!std::getline(in, line) || line.compare(0, want[i].size(), want[i]) != 0) return false;
    value[i] = line.substr(want[i].size());
  }
  if (in.peek() != std::char_traits<char>::eof() || text.back() != '\n') return false;
  if (boot.empty() || value[1] != boot) return false;
  if (!AllDigits(value[2], 5) || !AllDigits(value[3], 5) || value[4].size() != kRowsDigits ||
      !AllDigits(value[4], kRowsDigits))
    return false;
  *header = std::atoll(value[2].c_str());
  *record = std::atoll(value[3].c_str());
  *rows = std::atoll(value[4].c_str());
  return *rows >= 0 && *rows <= 0xFFFFFFFFLL;
}

WriteRecord* g_record = nullptr;
bool g_inside = false;  // the record's own writes pass through the seam too

}  // namespace

struct WriteRecord::Table {
  std::string target;  // the data file, links followed
  std::string base;    // the copy in the snapshot folder
  std::uint64_t dev = 0, ino = 0;
  Header layout;
  long long rows = 0;
  std::vector<std::uint8_t> bits;
  io::File file;
  std::uint64_t rowsAt = 0;  // where the digits of "rows" are in the file

  int writeRows(long long n) {
    if (n == rows) return 0;
    char digits[kRowsDigits + 1];
    std::snprintf(digits, sizeof digits, "%0*lld", kRowsDigits, n);
    if (io::Error e = file.write(digits, kRowsDigits, rowsAt)) return e.sys() ? e.sys() : EIO;
    rows = n;
    return 0;
  }
  int mark(long long first, long long lastRow) {
    if (first < 1 || lastRow < first) return 0;
    std::size_t lo = SIZE_MAX, hi = 0;
    for (long long k = first; k <= lastRow; ++k) {
      std::size_t byte = static_cast<std::size_t>((k - 1) / 8);
      std::uint8_t bit = static_cast<std::uint8_t>(1u << ((k - 1) % 8));
      if (byte >= bits.size()) bits.resize(byte + 1, 0);
      if (bits[byte] & bit) continue;
      bits[byte] |= bit;
      lo = std::min(lo, byte);
      hi = std::max(hi, byte);
    }
    if (lo <= hi)
      if (io::Error e = file.write(bits.data() + lo, hi - lo + 1, kBitsAt + lo)) return e.sys() ? e.sys() : EIO;
    return 0;
  }
  // This process is about to write n bytes at off (data: the bytes).
  int wrote(std::uint64_t off, std::size_t n, const void* data) {
    const long long h = layout.headerLength, r = layout.recordLength;
    const long long end = static_cast<long long>(off + n);
    long long reach = rows;
    if (data && off <= static_cast<std::uint64_t>(table::kOffCount) && end >= table::kOffCount + 4)
      reach = std::max<long long>(reach, table::get32(static_cast<const std::uint8_t*>(data) + table::kOffCount - off));
    if (end > h) {
      long long first = static_cast<long long>(off) >= h ? (static_cast<long long>(off) - h) / r + 1 : 1;
      if (int e = mark(first, (end - 1 - h) / r + 1)) return e;
      reach = std::max(reach, (end - h) / r);
    }
    return writeRows(reach);
  }
  int cut(std::uint64_t size) {
    const long long h = layout.headerLength, r = layout.recordLength;
    long long whole = static_cast<long long>(size) >= h ? (static_cast<long long>(size) - h) / r : 0;
    return whole < rows ? writeRows(whole) : 0;
  }
  // A whole file, written by this process, is put at the table's name.
  int placed(const std::string& from) {
    io::File f;
    Header got;
    if (f.openOwn(from, false) || !ReadHeader(f, &got)) return 0;
    io::Stamp st = f.stamp();
    dev = st.dev;
    ino = st.ino;
    long long all = got.headerLength == layout.headerLength && got.recordLength == layout.recordLength
                        ? std::max(got.count, got.whole())
                        : 0xFFFFFFFFLL;  // another layout: nothing after it is anybody else's
    if (int e = mark(1, std::min<long long>(all, std::max(got.count, got.whole())))) return e;
    return writeRows(std::max(rows, all));
  }
};

WriteRecord::WriteRecord() = default;

WriteRecord::~WriteRecord() { stop(); }

int WriteRecord::add(const std::string& folder, const Entry& e, const std::string& path) {
  auto t = std::make_unique<Table>();
  t->target = io::realTarget(path);
  io::File copy;
  if (io::Error err = copy.openOwn(folder + "/" + e.stored, false)) return err.sys();
  if (!ReadHeader(copy, &t->layout)) return EINVAL;
  copy.close();
  io::Stamp st = io::stampOf(t->target);
  if (st.size < 0) return ENOENT;
  t->dev = st.dev;
  t->ino = st.ino;
  std::string boot = BootId();
  if (boot.empty()) return ENOTSUP;
  long long rows = std::max(t->layout.count, t->layout.whole());
  std::string text = LastText(boot, t->layout, rows);
  t->rows = rows;
  t->rowsAt = text.size() - 1 - kRowsDigits;
  std::string base = folder + "/" + e.stored;
  t->base = base;
  if (text.size() > kBitsAt) return ENAMETOOLONG;  // (the boot's identifier is at most 64 bytes)
  text.resize(kBitsAt, '\0');
  if (io::Error err = t->file.create(base + kWrites)) return err.sys();
  if (io::Error err = t->file.write(text.data(), text.size(), 0)) return err.sys();
  // Not synced: the record is believed only in the boot that wrote it, and
  // within a boot a killed process's writes are in the page cache for the
  // next start to read; after a crash of the machine it is passed over.
  tables_.push_back(std::move(t));
  return 0;
}

void WriteRecord::addDataFiles(const Info& snap, const std::string& home) {
  for (const Entry& e : snap.entries) {
    if (e.kind != Entry::Kind::File || e.path.size() < 4) continue;
    std::string ext = e.path.substr(e.path.size() - 4);
    for (char& ch : ext) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (ext == ".DBF") (void)add(snap.folder, e, FullPath(home, e.path));
  }
}

namespace {

int Observe(const io::Change& c) {
  if (!g_record || g_inside) return 0;
  g_inside = true;
  int e = g_record->observe(c);
  g_inside = false;
  return e;
}

}  // namespace

int WriteRecord::observe(const io::Change& c) {
  for (auto& t : tables_) {
    int e = 0;
    if (c.kind == io::Change::Kind::Place) {
      if (c.path && c.from && (*c.path == t->target || io::realTarget(*c.path) == t->target)) e = t->placed(*c.from);
    } else if (c.dev == t->dev && c.ino == t->ino) {
      e = c.kind == io::Change::Kind::Write ? t->wrote(c.off, c.n, c.data) : t->cut(c.off);
    }
    if (e) return e;  // the change is not made: the run fails there
  }
  return 0;
}

void WriteRecord::start() {
  if (started_ || tables_.empty()) return;
  started_ = true;
  previous_ = io::setChangeObserver(Observe);
  g_record = this;
}

void WriteRecord::stop() {
  if (!started_) return;
  started_ = false;
  io::setChangeObserver(previous_);
  g_record = nullptr;
}

void WriteRecord::remove() {
  stop();
  for (auto& t : tables_) {
    t->file.close();
    io::unlinkName(t->base + kWrites);
  }
  tables_.clear();
}

// ---- at a recovery ----------------------------------------------------------------

namespace {

// What a table's record of the run's writes says: the layout it was made
// for, how far the run's writes reach, the bits of the rows it wrote.
struct RunWrites {
  long long header = 0, record = 0, reach = 0;
  std::string bits;
};

// The record beside the copy base, when it is one this boot wrote.
bool ReadRunWrites(const std::string& base, RunWrites* w) {
  std::string record;
  if (!ReadSmall(base + kWrites, &record, kBitsAt + (static_cast<std::size_t>(1) << 29)) || record.size() < kBitsAt)
    return false;
  std::string text = record.substr(0, std::min<std::size_t>(record.find('\0'), kBitsAt));
  if (!ParseLast(text, BootId(), &w->header, &w->record, &w->reach)) return false;
  w->bits = record.substr(kBitsAt);
  return true;
}

// Why the copy and the present file cannot be compared row by row with
// the record w ("" when they can); the layouts read into *c and *live.
std::string LayoutsDiffer(io::File& copy, io::File& to, const RunWrites& w, Header* c, Header* live) {
  if (!ReadHeader(copy, c) || c->headerLength != w.header || c->recordLength != w.record)
    return "its copy does not have the layout of the record of the run's writes";
  if (c->count != c->whole()) return "its copy holds rows past its count";
  if (!ReadHeader(to, live) || live->headerLength != w.header || live->recordLength != w.record)
    return "its layout is not the one it had when the run began";
  return "";
}

// The rows an earlier recovery that was interrupted carried (into
// plan->rows), from the record carried of them; *from: the row after
// which rows are another program's. False when that record is damaged.
bool CarriedBefore(const std::string& carried, io::File& to, const Header& c, const Header& live, long long h,
                   long long r, CarryPlan* plan, long long* from) {
  const std::size_t width = static_cast<std::size_t>(r);
  std::istringstream in(carried);
  std::string magic, after, present, rows;
  std::getline(in, magic);
  std::getline(in, after);
  std::getline(in, present);
  std::getline(in, rows);
  std::size_t at = magic.size() + after.size() + present.size() + rows.size() + 4;
  if (magic != "kestrova-carried 1" || after.rfind("after ", 0) != 0 || present.rfind("present ", 0) != 0 ||
      rows.rfind("rows ", 0) != 0 || !AllDigits(after.substr(6), 10) || !AllDigits(present.substr(8), 10) ||
      !AllDigits(rows.substr(5), 10) || at > carried.size() ||
      (carried.size() - at) != static_cast<std::size_t>(std::atoll(rows.c_str() + 5)) * width)
    return false;
  plan->rows.assign(carried.begin() + static_cast<long>(at), carried.end());
  long long afterRows = std::atoll(after.c_str() + 6), was = std::atoll(present.c_str() + 8);
  // Rows after them are another program's only when the earlier carry
  // was finished (the table holds exactly those rows after its own);
  // else the file may still hold what was there before it (torn, or not
  // yet written over), and only rows past all of that are new.
  bool finished = live.count >= afterRows && live.whole() >= afterRows;
  for (long long k = c.count + 1; finished && k <= afterRows; ++k) {
    std::vector<char> row(width);
    std::size_t at2 = static_cast<std::size_t>(k - c.count - 1) * width;
    finished = to.read(row.data(), width, static_cast<std::uint64_t>(h + (k - 1) * r)) == static_cast<long>(width) &&
               std::memcmp(row.data(), plan->rows.data() + at2, width) == 0;
  }
  *from = finished ? afterRows : std::max(afterRows, was);
  return true;
}

// The whole rows of to after row from, up to the first that is not a row,
// appended to rows.
void RowsAfter(io::File& to, const Header& live, long long from, long long h, long long r, std::vector<char>* rows) {
  const std::size_t width = static_cast<std::size_t>(r);
  for (long long k = from + 1; k <= live.whole(); ++k) {
    std::vector<char> row(width);
    if (to.read(row.data(), width, static_cast<std::uint64_t>(h + (k - 1) * r)) != static_cast<long>(width)) break;
    if (row[0] != ' ' && row[0] != '*') break;  // not a row: nothing after it either
    rows->insert(rows->end(), row.begin(), row.end());
  }
}

// The rows of the copy (up to common) that another program rewrote and the
// run never wrote (by the record's bits), into *rewritten.
void RewrittenRows(const Entry& e, io::File& copy, io::File& to, const RunWrites& w, long long common,
                   std::vector<long>* rewritten) {
  const long long h = w.header, r = w.record;
  const std::size_t width = static_cast<std::size_t>(r);
  constexpr long long kChunk = 4096;
  std::vector<char> a, b;
  for (long long k = 1; k <= common; k += kChunk) {
    long long n = std::min(kChunk, common - k + 1);
    a.resize(static_cast<std::size_t>(n * r));
    b.resize(a.size());
    std::uint64_t off = static_cast<std::uint64_t>(h + (k - 1) * r);
    if (copy.read(a.data(), a.size(), off) != static_cast<long>(a.size()) ||
        to.read(b.data(), b.size(), off) != static_cast<long>(b.size()))
      break;
    if (std::memcmp(a.data(), b.data(), a.size()) == 0) continue;
    for (long long i = 0; i < n; ++i) {
      long long row = k + i;
      // A row a part copy does not hold: the run left it alone.
      long long at = h + (row - 1) * r;
      if (e.holeTo > e.holeFrom && at < e.holeTo && at + r > e.holeFrom) continue;
      std::size_t byte = static_cast<std::size_t>((row - 1) / 8);
      bool runWrote = byte < w.bits.size() && (static_cast<unsigned char>(w.bits[byte]) >> ((row - 1) % 8) & 1);
      if (!runWrote && std::memcmp(a.data() + i * r, b.data() + i * r, width) != 0)
        rewritten->push_back(static_cast<long>(row));
    }
  }
}

// What is carried is kept before the table is written over, so that a
// recovery that is itself interrupted carries the same rows again. The
// rows are dropped from the plan, saying why, when they cannot be kept.
void KeepCarried(const std::string& base, const Header& c, const Header& live, long long from, CarryPlan* plan) {
  std::string head = "kestrova-carried 1\nafter " + std::to_string(c.count + plan->found.rows) + "\npresent " +
                     std::to_string(std::max(live.whole(), from)) + "\nrows " + std::to_string(plan->found.rows) + "\n";
  std::string tmp = base + kCarried + ".new";
  io::unlinkName(tmp);
  io::File out;
  io::Error err = out.create(tmp);
  if (!err) err = out.write(head.data(), head.size(), 0);
  if (!err && !plan->rows.empty()) err = out.write(plan->rows.data(), plan->rows.size(), head.size());
  if (!err) err = out.sync();
  out.close();
  if (!err) err = io::renameFile(tmp, base + kCarried);
  if (err) {
    io::unlinkName(tmp);
    plan->rows.clear();
    plan->found.rows = 0;
    plan->found.why = "they could not be kept in the snapshot folder first (" + err.text() + ")";
    return;
  }
  io::syncDir(base + kCarried);
}

}  // namespace

bool PlanCarry(const Info& snap, const Entry& e, io::File& to, const std::string& target, CarryPlan* plan) {
  std::string base = snap.folder + "/" + e.stored;
  if (!dos::entryStatus(base + kWrites).isFile()) return false;
  *plan = CarryPlan{};
  plan->found.path = target;
  RunWrites w;
  if (!ReadRunWrites(base, &w)) {
    plan->found.why = "where the run's writes ended is not known (the machine was restarted since, or its record is damaged)";
    return true;
  }
  io::File copy;
  Header c, live;
  if (copy.openOwn(base, false)) {
    plan->found.why = "its copy does not have the layout of the record of the run's writes";
    return true;
  }
  plan->found.why = LayoutsDiffer(copy, to, w, &c, &live);
  if (!plan->found.why.empty()) return true;
  // Rows carried by an earlier recovery that was interrupted, then those
  // appended after them; else those after the run's last write.
  long long from = w.reach;
  std::string carried;
  if (ReadSmall(base + kCarried, &carried, static_cast<std::size_t>(1) << 31) &&
      !CarriedBefore(carried, to, c, live, w.header, w.record, plan, &from)) {
    plan->found.why = "the record of the rows an earlier recovery carried is damaged";
    return true;
  }
  RowsAfter(to, live, from, w.header, w.record, &plan->rows);
  plan->count = static_cast<long>(c.count);
  plan->recordLength = static_cast<long>(w.record);
  plan->found.rows = static_cast<long>(plan->rows.size() / static_cast<std::size_t>(w.record));
  RewrittenRows(e, copy, to, w, std::min({c.count, w.reach, live.whole()}), &plan->found.rewritten);
  KeepCarried(base, c, live, from, plan);
  return true;
}

int AppendCarried(const std::string& path, const CarryPlan& plan) {
  if (plan.rows.empty()) return 0;
  CodeBase.error_code = 0;
  DATA4* d = d4open(&CodeBase, path.c_str());
  table::Table* t = table::tableOf(d);
  if (!t) return CodeBase.error_code ? CodeBase.error_code : e4open;
  // Its index, put back with it (the two agree): kept current by every
  // row added.
  std::string mdx = path.substr(0, path.size() - 4) + (path.back() == 'f' ? ".mdx" : ".MDX");
  mdx = dos::resolve(mdx);
  if (dos::entryStatus(mdx) && !i4open(d, mdx.c_str())) {
    int e = CodeBase.error_code;
    d4close(d);
    return e ? e : e4index;
  }
  if (t->recordLength() != plan.recordLength || t->count() < plan.count) {
    d4close(d);
    return e4data;
  }
  int rc = 0;
  const std::size_t width = static_cast<std::size_t>(plan.recordLength);
  for (std::size_t at = 0; rc == 0 && at + width <= plan.rows.size(); at += width) {
    rc = t->appendBlank();
    if (rc == 0) {
      std::memcpy(t->buffer(), plan.rows.data() + at, width);
      rc = t->write(t->recno());
    }
  }
  int closed = d4close(d);
  return rc ? rc : closed;
}

}  // namespace ks::snapshot
