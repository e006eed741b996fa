#include "platform/table/dbf.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <thread>

#include <sys/stat.h>

#include "platform/table/error.h"
#include "platform/table/format.h"
#include "platform/table/table.h"

namespace ks::table {

namespace {
constexpr std::size_t kScanBytes = 256 * 1024;
constexpr std::size_t kGapBytes = 4 * 1024;  // unchanged rows a flush writes to join two runs
constexpr int kPastLooks = 10;               // looks at rows past the count before they are reported
constexpr int kPastWaitMs = 5;               // between two looks
std::size_t g_cacheBytes = 4u << 20;

// What this program knows of each data file it has open or watches, by the
// file a name stands for: the stamp its own last write left (so that one
// handle knows what another handle of this program wrote), and for a
// watched file what was last seen of it and what became of it.
struct Seen {
  int handles = 0;
  io::Stamp own;           // after this program's last write
  unsigned long ownGen = 0;
  bool watched = false;
  io::Stamp noted;         // what was last seen or left (watched files)
  bool written = false;    // this program wrote it since it was watched
  bool foreign = false;    // another program changed it since
};
std::map<std::string, Seen>& seenFiles() {
  static std::map<std::string, Seen> m;
  return m;
}
unsigned long g_gen = 0;

// One entry per file, whatever spelling of its path a handle or a watch
// was given.
std::string keyOf(const std::string& path) { return io::realName(path); }
}  // namespace

int watchFile(const std::string& path) {
  io::Stamp now = io::stampOf(path);
  if (now.size < 0) return e4open;
  Seen& e = seenFiles()[keyOf(path)];
  e.watched = true;
  e.noted = now;
  e.written = e.foreign = false;
  return 0;
}

int watchState(const std::string& path) {
  auto it = seenFiles().find(keyOf(path));
  if (it == seenFiles().end() || !it->second.watched) return 0;
  Seen& e = it->second;
  if (io::stampOf(path) != e.noted) e.foreign = true;
  return (e.written ? kWatchWritten : 0) | (e.foreign ? kWatchForeign : 0);
}

void unwatchFiles() {
  auto& m = seenFiles();
  for (auto it = m.begin(); it != m.end();) {
    it->second.watched = false;
    it = it->second.handles > 0 ? std::next(it) : m.erase(it);
  }
}

void DbfFile::track() {
  key_ = keyOf(path_);
  Seen& e = seenFiles()[key_];
  ++e.handles;
  known_ = f_.stamp();
  knownGen_ = g_gen;
  if (e.watched) {
    if (known_ != e.noted) e.foreign = true;
    e.noted = known_;
  }
  fixedNumbers_ = false;
  lookAgain_ = false;
  stale_ = false;
  moved_.clear();
}

void DbfFile::untrack() {
  if (key_.empty()) return;
  auto it = seenFiles().find(key_);
  if (it != seenFiles().end() && --it->second.handles <= 0 && !it->second.watched) seenFiles().erase(it);
  key_.clear();
}

void DbfFile::noteOwnWrite() {
  if (key_.empty()) return;
  known_ = f_.stamp();
  knownGen_ = ++g_gen;
  Seen& e = seenFiles()[key_];
  e.own = known_;
  e.ownGen = knownGen_;
  if (e.watched) {
    e.noted = known_;
    e.written = true;
  }
}

io::Error DbfFile::stampNow(io::Stamp* out) {
  // Another program wrote to the file since this program's last write: its
  // change is left for the next look to find (and the state not claimed).
  if (!key_.empty() && f_.stamp() != known_) return io::Error::of(EAGAIN);
  io::Error e = f_.stampNow(out);
  noteOwnWrite();
  return e;
}

bool DbfFile::full() const { return cachedBytes() > g_cacheBytes; }

bool DbfFile::takeMoved(Moved* m) {
  if (moved_.empty()) return false;
  *m = moved_.front();
  moved_.erase(moved_.begin());
  return true;
}

bool DbfFile::takeStale() {
  bool s = stale_;
  stale_ = false;
  return s;
}

int DbfFile::refuseChanged(const std::string& what) {
  if (state_ == State::Open) {
    state_ = State::Failed;
    failCode_ = e4changed;
  }
  report(e4changed, path_, what);
  return e4changed;
}

// Looks at the file again before this program writes to it (see dbf.h);
// force: the header's count is read again even when the file's stamp is
// what this program last saw or left (the caller holds the lock now).
int DbfFile::sync(bool force) {
  if (key_.empty()) return 0;
  Seen& e = seenFiles()[key_];
  bool ownSince = e.ownGen > knownGen_;  // another handle here wrote it
  io::Stamp base = ownSince ? e.own : known_;
  io::Stamp now = f_.stamp();
  io::Stamp named = io::stampOf(path_);
  if (named.size >= 0 && now.size >= 0 && (named.dev != now.dev || named.ino != now.ino))
    return refuseChanged(fitLine({"replaced by another program while open here; nothing written",
                                  "replaced by another program; nothing written"}));
  bool foreign = now != base;
  if (!foreign && !ownSince && !force) return 0;
  std::uint8_t h[8];
  if (f_.read(h, sizeof h, 0) != static_cast<long>(sizeof h)) return fail(io::Error::of(EIO), "reading the header again");
  long onDisk = static_cast<long>(get32(h + kOffCount));
  if (!foreign && !ownSince && onDisk == cache_.onDisk()) return 0;  // as this program left it
  if (onDisk < cache_.onDisk())
    return refuseChanged(fitLine({"made shorter by another program while open here; nothing written",
                                  "made shorter by another program; nothing written"}));
  if (onDisk > cache_.onDisk()) {
    long k = onDisk - cache_.onDisk();
    long long size = now.size;
    if (size >= 0 && static_cast<long long>(headLen_) + static_cast<long long>(onDisk) * recLen_ > size)
      return refuseChanged("count on disk is above its rows; nothing written");
    if (fixedNumbers_ && cache_.tailRows() > 0) {
      long mine = cache_.tailRows();
      std::string n = std::to_string(k) + (k == 1 ? " row" : " rows");
      std::string ours = std::to_string(mine) + (mine == 1 ? " new row" : " new rows");
      return refuseChanged(fitLine({"another program added " + n + "; the " + ours + " were not written",
                                    "another program added " + n + "; " + ours + " not written",
                                    "rows added by another program; new rows not written"}));
    }
    // Rows another program (or another handle here) appended: they keep
    // their numbers, the rows appended here follow them.
    if (cache_.tailRows() > 0) moved_.push_back(Moved{cache_.onDisk() + 1, k});
    cache_.followAppended(k);
    count_ += k;
    foreign = foreign || !ownSince;
  }
  if (foreign && e.watched) e.foreign = true;
  stale_ = true;
  known_ = now;
  knownGen_ = ownSince ? e.ownGen : knownGen_;
  cache_.dropReadCopies();
  return 0;
}

int DbfFile::refresh(bool* changed) {
  if (changed) *changed = false;
  if (state_ == State::Closed) return e4parm;
  if (cachedBytes()) return sync();
  if (key_.empty()) return 0;
  Seen& e = seenFiles()[key_];
  bool ownSince = e.ownGen > knownGen_;
  io::Stamp now = f_.stamp();
  io::Stamp named = io::stampOf(path_);
  if (named.size >= 0 && now.size >= 0 && (named.dev != now.dev || named.ino != now.ino)) {
    // Another file at the name: that one is the table now.
    if (changed) *changed = true;
    std::string p = path_;
    bool fixed = fixedNumbers_;
    int rc = open(p);
    fixedNumbers_ = fixed;
    stale_ = true;
    return rc;
  }
  if (now == (ownSince ? e.own : known_)) return 0;
  if (changed) *changed = true;
  std::uint8_t h[8];
  if (f_.read(h, sizeof h, 0) != static_cast<long>(sizeof h)) return e4read;
  long onDisk = static_cast<long>(get32(h + kOffCount));
  long long whole = now.size < headLen_ ? 0 : (now.size - headLen_) / recLen_;
  if (onDisk > whole) onDisk = static_cast<long>(whole);  // a count ahead of its rows: the rows there
  count_ = onDisk;
  resetCache();
  cache_.dropReadCopies();
  if (e.watched) e.foreign = true;
  stale_ = true;
  known_ = now;
  knownGen_ = ownSince ? e.ownGen : knownGen_;
  return 0;
}

void setDataCacheBytes(std::size_t bytes) { g_cacheBytes = bytes; }
std::size_t dataCacheBytes() { return g_cacheBytes; }

std::string upperName(const std::string& s) {
  std::string u = s;
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

int DbfFile::fail(const io::Error& err, const char* what) {
  int code = err.writeCode();
  // What this program wrote before the failure is its own change.
  noteOwnWrite();
  if (state_ != State::Failed) {
    state_ = State::Failed;
    failCode_ = code;
    std::string e = err.text();
    report(code, path_, fitLine({std::string(what) + ": " + e + "; no more changes until closed",
                                 std::string(what) + ": " + e, "write failed: " + e}));
  }
  return code;
}

int DbfFile::damaged(long rec, const char* what) {
  if (state_ == State::Open) {
    state_ = State::Failed;
    failCode_ = e4data;
  }
  return corrupt(e4data, path_, rec, -1, what);
}

int DbfFile::checkWritable() {
  if (state_ == State::Closed) return e4parm;
  if (state_ == State::Failed) return failCode_;
  if (!f_.writable()) return fail(io::Error::of(EACCES), "the table is read-only");
  return 0;
}

// Why path could not be opened (e from File::open): e4open when nothing is
// there (not reported here), else reported.
int DbfFile::refuseOpen(const io::Error& e) {
  if (e.code() == e4open) return e4open;
  io::PathInfo pi = io::inspect(path_);
  if (e.code() == e4notfile) {
    std::string what = e.sys() == ENOTDIR || pi.kind == io::Kind::BadPath
                           ? std::string("table path runs through a file")
                           : std::string("table is ") + io::describe(pi.kind == io::Kind::Regular ? io::Kind::Unknown : pi.kind);
    report(e4notfile, path_, what);
    return e4notfile;
  }
  if (e.code() == e4access) {
    report(e4access, path_, "no permission to read the table");
    return e4access;
  }
  report(e4read, path_, fitLine({"table cannot be opened: " + e.text(), "table cannot be opened"}));
  return e4read;
}

int readHeader(const io::File& f, long long size, DbfHeader* out, std::string* what, long* offset) {
  *out = DbfHeader{};
  *offset = -1;
  auto refuse = [&](int code, long at, const char* text) {
    *what = text;
    *offset = at;
    return code;
  };
  std::uint8_t h[kDbfHeader];
  if (size < kDbfHeader || f.read(h, sizeof h, 0) != kDbfHeader)
    return refuse(e4format, 0, "not a dBASE data file: shorter than a header");
  out->version = h[kOffVersion];
  if ((h[kOffVersion] & kVersionLevel) != kVersionDb4)
    return refuse(e4format, kOffVersion, "not a dBASE IV data file: unknown version byte");
  out->count = get32(h + kOffCount);
  int H = get16(h + kOffHeaderLen);
  int R = get16(h + kOffRecordLen);
  out->headerLength = H;
  out->recordLength = R;
  if (H < kDbfHeader + kFieldDesc + 1 || H > size)
    return refuse(e4data, kOffHeaderLen, "header length disagrees with the file");
  out->bytes.assign(static_cast<std::size_t>(H), 0);
  if (f.read(out->bytes.data(), out->bytes.size(), 0) != H) return refuse(e4read, -1, "reading the table header failed");
  int off = 1;
  for (int i = 0;; ++i) {
    int at = kDbfHeader + kFieldDesc * i;
    if (at >= H) return refuse(e4data, at, "field descriptors run past the header");
    if (out->bytes[static_cast<std::size_t>(at)] == kHeaderEnd) break;
    if (at + kFieldDesc >= H) return refuse(e4data, at, "field descriptor cut by the header length");
    const std::uint8_t* d = out->bytes.data() + at;
    FieldDef fd;
    std::size_t len = 0;
    while (len < kFieldNameBytes && d[kFieldOffName + len]) ++len;
    fd.name.assign(reinterpret_cast<const char*>(d + kFieldOffName), std::min<std::size_t>(len, kMaxFieldName));
    fd.type = static_cast<char>(d[kFieldOffType]);
    fd.width = d[kFieldOffWidth];
    fd.decimals = d[kFieldOffDecimals];
    fd.offset = off;
    if (fd.width < 1) return refuse(e4data, at + kFieldOffWidth, "field of width 0");
    off += fd.width;
    out->fields.push_back(std::move(fd));
  }
  if (out->fields.empty()) return refuse(e4data, kDbfHeader, "no fields");
  if (off != R) return refuse(e4data, kOffRecordLen, "record length disagrees with the fields");
  return 0;
}

namespace {

// Whether the count of the header hd (of the file f at path, size bytes)
// is within the rows. A count above them may be another program's append
// halfway (one that writes its count before its row; a library that locks
// holds its lock meanwhile, which a read lock waits for): looked at again
// a few times before it is taken for damage; *hd and *size take what was
// seen last.
bool CountSettles(io::File& f, const std::string& path, long long* size, DbfHeader* hd) {
  const long long H = hd->headerLength, R = hd->recordLength;
  auto within = [&] { return hd->count <= INT32_MAX && H + hd->count * R <= *size; };
  if (within()) return true;
  io::ReadLock settled;
  settled.take(path, io::lockWait());
  for (int look = 0; look < kPastLooks && !within(); ++look) {
    if (look > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kPastWaitMs));
    std::uint8_t c[4];
    if (f.read(c, sizeof c, kOffCount) != static_cast<long>(sizeof c)) break;
    hd->count = get32(c);
    *size = f.size();
  }
  if (!within()) return false;
  put32(hd->bytes.data() + kOffCount, static_cast<std::uint32_t>(hd->count));
  return true;
}

}  // namespace

int DbfFile::open(const std::string& path) {
  close();
  path_ = path;
  // The file is this object's once its header is good: until then it is
  // closed by going out of scope, whichever way open leaves.
  io::File f;
  if (io::Error e = f.open(path)) return refuseOpen(e);
  long long size = f.size();
  DbfHeader hd;
  std::string what;
  long at = -1;
  if (int rc = readHeader(f, size, &hd, &what, &at)) {
    if (rc == e4read) {
      report(e4read, path, what);
      return e4read;
    }
    return corrupt(rc, path, -1, at, what);
  }
  if (!CountSettles(f, path, &size, &hd))
    return corrupt(e4data, path, -1, kOffCount, "record count above the rows in the file");
  long long n = hd.count;
  int H = hd.headerLength;
  int R = hd.recordLength;
  f_ = std::move(f);
  header_ = std::move(hd.bytes);
  fields_ = std::move(hd.fields);
  count_ = static_cast<long>(n);
  recLen_ = R;
  headLen_ = H;
  state_ = State::Open;
  failCode_ = 0;
  dated_ = false;
  scratch_.assign(static_cast<std::size_t>(R), ' ');
  cache_.attach(&f_, H, R, count_);
  headerDirty_ = false;
  notePastRows();
  track();
  return 0;
}

// Whole rows past the count, once open: reported now, kept before anything
// is written over them.
void DbfFile::notePastRows() {
  long rows = 0, bytes = 0;
  pastRows_ = 0;
  // Rows past the count may be another program's append halfway: its count
  // follows its rows at once (and a program whose library locks holds the
  // lock meanwhile: a read lock waits for it). Looked at again a few times
  // before they are taken for what a crash left.
  io::ReadLock settled;
  if (pastCount(&rows, &bytes) == 0 && rows > 0) settled.take(path_, io::lockWait());
  for (int look = 0; look < kPastLooks && pastCount(&rows, &bytes) == 0 && rows > 0; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kPastWaitMs));
    std::uint8_t c[4];
    if (f_.read(c, sizeof c, kOffCount) != static_cast<long>(sizeof c)) break;
    long now = static_cast<long>(get32(c));
    long whole = static_cast<long>((f_.size() - headLen_) / recLen_);
    if (now > count_ && now <= whole) {
      count_ = now;
      resetCache();
    }
  }
  // Said as what it is now: they are copied aside (and said again) only
  // when a change would go over them; a table changed in place keeps them.
  if (pastCount(&rows, &bytes) == 0 && rows > 0) {
    pastRows_ = rows;
    std::string n = std::to_string(rows);
    report(e4rows, path_, fitLine({n + " whole rows past its count, left as they are", n + " rows past its count"}),
           true);
  }
}

int DbfFile::pastCount(long* rows, long* bytes) {
  *rows = *bytes = 0;
  if (state_ == State::Closed) return e4parm;
  long long size = f_.size();
  if (size < 0) return e4read;
  std::size_t R = static_cast<std::size_t>(recLen_);
  std::uint64_t start = static_cast<std::uint64_t>(headLen_) + static_cast<std::uint64_t>(cache_.onDisk()) * R;
  if (static_cast<std::uint64_t>(size) <= start) return 0;
  std::uint64_t extra = static_cast<std::uint64_t>(size) - start;
  // Whole blocks of R bytes that start with a deletion flag are rows (what
  // an end-of-file byte or junk starts is not). Read only when there is
  // room for one.
  long n = 0;
  if (extra >= R) {
    std::size_t per = std::max<std::size_t>(1, kScanBytes / R);
    std::vector<char> buf(per * R);
    bool rowsGoOn = true;
    for (std::uint64_t at = start; rowsGoOn && at + R <= static_cast<std::uint64_t>(size);) {
      std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(per, (static_cast<std::uint64_t>(size) - at) / R));
      if (f_.read(buf.data(), k * R, at) != static_cast<long>(k * R)) return e4read;
      for (std::size_t i = 0; i < k && rowsGoOn; ++i) {
        char flag = buf[i * R];
        rowsGoOn = flag == ' ' || flag == '*';
        if (rowsGoOn) ++n;
      }
      at += k * R;
    }
  }
  *rows = n;
  *bytes = static_cast<long>(extra - static_cast<std::uint64_t>(n) * R);
  return 0;
}

// Copies the whole rows past the count (and whatever follows them) to
// NAME.DBF.ROWS, a data file of their own, then cuts them from the table.
int DbfFile::keepPastRows() {
  if (pastRows_ == 0) return 0;
  long rows = 0, bytes = 0;
  if (int rc = pastCount(&rows, &bytes)) return rc;
  pastRows_ = 0;
  if (rows == 0) return 0;
  const char* what = "keeping the rows past its count";
  std::size_t R = static_cast<std::size_t>(recLen_);
  std::uint64_t start = static_cast<std::uint64_t>(headLen_) + static_cast<std::uint64_t>(cache_.onDisk()) * R;
  std::string target = io::realTarget(path_);
  io::TempFile tmp;
  if (io::Error e = tmp.create(target)) return fail(e, what);
  io::File& out = tmp.file();
  std::vector<std::uint8_t> head = header_;
  put32(&head[kOffCount], static_cast<std::uint32_t>(rows));
  io::Error err = out.write(head.data(), head.size(), 0);
  std::vector<char> buf(kScanBytes);
  std::uint64_t total = static_cast<std::uint64_t>(rows) * R + static_cast<std::uint64_t>(bytes);
  for (std::uint64_t done = 0; !err && done < total;) {
    std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), total - done));
    if (f_.read(buf.data(), k, start + done) != static_cast<long>(k)) err = io::Error::of(EIO);
    if (!err) err = out.write(buf.data(), k, head.size() + done);
    done += k;
  }
  if (!err) err = out.sync();
  out.close();
  std::string kept;
  for (int tries = 0; !err && tries < 999; ++tries) {
    kept = io::freeKeptName(target, ".ROWS");
    if (kept.empty()) {
      err = io::Error::of(EEXIST);
      break;
    }
    err = io::publishFile(tmp.path(), kept, true);
    if (err.code() != e4create) break;
  }
  if (err) return fail(err, what);
  tmp.release();
  io::syncDir(kept);
  if (io::Error e = f_.truncate(start)) return fail(e, what);
  std::string n = std::to_string(rows), as = kept.substr(target.size());
  report(e4rows, path_, fitLine({n + " whole rows past its count copied to " + as + " before changes",
                                 n + " rows past its count copied to " + as + " before changes",
                                 n + " rows past its count kept in " + as}),
         true);
  cache_.dropReadCopies();
  noteOwnWrite();
  return 0;
}

namespace {

// The record length of a new table of fields (the deletion flag and the
// fields), or 0 when the fields cannot make a table.
int RecordLengthOf(const std::vector<FieldDef>& fields) {
  if (fields.empty() || fields.size() > static_cast<std::size_t>(kMaxFields)) return 0;
  int off = 1;
  for (const FieldDef& fd : fields) {
    if (fd.name.empty() || fd.name.size() > kMaxFieldName || fd.width < 1 || fd.width > kMaxWidth) return 0;
    off += fd.width;
  }
  return off > 65535 ? 0 : off;
}

// The bytes of a new, empty table of fields (record length R): its header
// and the end-of-file byte; the fields as the table holds them (upper-case
// names, their offsets in the row) into *placed.
std::vector<std::uint8_t> EmptyTableImage(const std::vector<FieldDef>& fields, int R, std::vector<FieldDef>* placed) {
  int H = kDbfHeader + kFieldDesc * static_cast<int>(fields.size()) + 1;
  std::vector<std::uint8_t> img(static_cast<std::size_t>(H) + 1, 0);
  img[kOffVersion] = kVersionDb4;
  putToday(&img[kOffDate]);
  put16(&img[kOffHeaderLen], static_cast<unsigned>(H));
  put16(&img[kOffRecordLen], static_cast<unsigned>(R));
  img[kOffLanguage] = kLanguageCp437;
  placed->clear();
  int off = 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::uint8_t* d = &img[kDbfHeader + kFieldDesc * i];
    FieldDef fd = fields[i];
    fd.name = upperName(fd.name);
    std::memcpy(d + kFieldOffName, fd.name.data(), fd.name.size());
    d[kFieldOffType] = static_cast<std::uint8_t>(fd.type);
    d[kFieldOffWidth] = static_cast<std::uint8_t>(fd.width);
    d[kFieldOffDecimals] = static_cast<std::uint8_t>(fd.decimals);
    fd.offset = off;
    off += fd.width;
    placed->push_back(fd);
  }
  img[static_cast<std::size_t>(H) - 1] = kHeaderEnd;
  img[static_cast<std::size_t>(H)] = kEofByte;
  return img;
}

}  // namespace

int DbfFile::create(const std::string& path, const std::vector<FieldDef>& fields, bool exclusive) {
  close();
  const int R = RecordLengthOf(fields);
  if (R == 0) return e4parm;
  path_ = path;
  // Written under a temporary name and then put in place, so that the real
  // name only ever shows a whole file. Exclusive: a name that is taken in
  // any form (a file, a directory, a link, dangling or not) is left alone.
  struct stat st;
  if (exclusive && ::lstat(path.c_str(), &st) == 0) return e4create;
  std::string made;
  if (io::Error e = io::createTemp(path, f_, &made)) {
    int code = e.code();
    if (code != e4create) report(code, path, fitLine({"cannot create the table: " + e.text(), "cannot create the table"}));
    return code;
  }
  io::TempFile tmp(made);  // removed on every way out but the one that puts it in place
  std::vector<std::uint8_t> img = EmptyTableImage(fields, R, &fields_);
  state_ = State::Open;
  failCode_ = 0;
  if (io::Error e = f_.write(img.data(), img.size(), 0)) {
    int code = fail(e, "creating the data file");
    close();
    return code;
  }
  if (io::Error e = io::publishFile(tmp.path(), path, exclusive)) {
    close();
    int code = e.code();
    if (code != e4create) report(code, path, fitLine({"cannot create the table: " + e.text(), "cannot create the table"}));
    return code;
  }
  tmp.release();
  header_.assign(img.begin(), img.end() - 1);
  count_ = 0;
  recLen_ = R;
  headLen_ = static_cast<int>(header_.size());
  dated_ = true;
  scratch_.assign(static_cast<std::size_t>(R), ' ');
  cache_.attach(&f_, headLen_, R, 0);
  headerDirty_ = false;
  track();
  return 0;
}

int DbfFile::close() {
  int rc = 0;
  if (state_ == State::Open) {
    rc = flush();
    if (rc == 0) rc = lookAgainAtTail();
  } else if (state_ == State::Failed && failCode_ != e4data) rc = failCode_;
  f_.close();
  untrack();
  state_ = State::Closed;
  fields_.clear();
  header_.clear();
  count_ = 0;
  cache_.release();
  headerDirty_ = false;
  fixedBase_ = -1;
  fixedRows_.clear();
  return rc;
}

void DbfFile::resetCache() {
  cache_.restart(count_);
  headerDirty_ = false;
}

int DbfFile::afterChange() {
  if (!dated_) headerDirty_ = true;
  return 0;
}

int DbfFile::flush() {
  if (state_ == State::Failed) return failCode_;
  if (state_ != State::Open) return 0;
  if (!cache_.holdsRows() && !headerDirty_) return 0;
  // What another program did meanwhile first: the header read again.
  if (int e = sync(true)) return e;
  if (int e = writeChanged()) return e;
  const bool appended = cache_.tailRows() > 0;
  if (appended) {
    if (int e = appendTail()) return e;
  } else if (headerDirty_) {
    if (int e = writeHeaderCount(false)) return e;
  }
  resetCache();
  cache_.dropReadCopies();
  // Rows another program appended while these were written (after the look
  // before them): its count is on disk, which this flush left alone. Taken
  // in now, so that an index written next holds them.
  if (!appended) {
    long onDisk = countOnDisk();
    long whole = static_cast<long>((f_.size() - headLen_) / static_cast<long long>(recLen_));
    if (onDisk > cache_.onDisk() && onDisk <= whole) {
      count_ += onDisk - cache_.onDisk();
      resetCache();
      stale_ = true;
      markForeign();
    }
  }
  noteOwnWrite();
  return 0;
}

// Another program wrote to the file: a watch on it says so.
void DbfFile::markForeign() {
  auto it = seenFiles().find(key_);
  if (it != seenFiles().end() && it->second.watched) it->second.foreign = true;
}

long DbfFile::countOnDisk() {
  std::uint8_t c[4];
  if (f_.read(c, sizeof c, kOffCount) != static_cast<long>(sizeof c)) return -1;
  return static_cast<long>(get32(c));
}

// A row this program changed, written over the row as it is on disk now:
// the whole row when nobody else changed it since it was read here, else
// only the fields (and the deletion flag) changed here.
void DbfFile::mergeRow(char* disk, const char* original, const char* ours) const {
  std::size_t R = static_cast<std::size_t>(recLen_);
  if (!original || std::memcmp(disk, original, R) == 0) {
    std::memcpy(disk, ours, R);
    return;
  }
  if (ours[0] != original[0]) disk[0] = ours[0];
  for (const FieldDef& f : fields_) {
    std::size_t at = static_cast<std::size_t>(f.offset), w = static_cast<std::size_t>(f.width);
    if (std::memcmp(ours + at, original + at, w) != 0) std::memcpy(disk + at, ours + at, w);
  }
}

namespace {
constexpr int kRaceTries = 50;    // looks at a file another program is writing to without a lock
constexpr int kRaceWaitMs = 2;   // between two of them
constexpr int kSettleMs = 20;    // before fixed-number rows are looked at again
constexpr std::size_t kLookBytes = std::size_t{16} << 20;  // moved rows kept for the look after a rewrite
}  // namespace

// The changed rows, in runs: each run read from disk, the changes put over
// it, written back in one write, made only while the run on disk is still
// what was read (a program that does not lock may write it meanwhile: then
// it is read and merged again). A row whose key another program changed
// while this program did not is no longer the row this program changed (a
// pack moved the rows): nothing is written, the file fails with e4changed.
int DbfFile::writeChanged() {
  std::size_t R = static_cast<std::size_t>(recLen_);
  std::vector<char> run, seen, again;
  return cache_.forEachChangedRun(static_cast<long>(kGapBytes / R), [&](long first, long n) {
    for (int attempt = 0;; ++attempt) {
      run.resize(static_cast<std::size_t>(n) * R);
      long got = f_.read(run.data(), run.size(), rowAt(first));
      if (got != static_cast<long>(run.size()))
        return got < 0 ? fail(io::Error::of(EIO), "reading records before writing them")
                       : damaged(first + got / static_cast<long>(R), "record cut short: the file is shorter than its count");
      seen = run;
      for (long i = 0; i < n; ++i) {
        const char* ours = cache_.changedCopy(first + i);
        if (!ours) continue;
        const char* original = cache_.original(first + i);
        char* disk = run.data() + static_cast<std::size_t>(i) * R;
        std::size_t k = static_cast<std::size_t>(keyOff_), w = static_cast<std::size_t>(keyLen_);
        if (original && w && std::memcmp(ours + k, original + k, w) == 0 && std::memcmp(disk + k, original + k, w) != 0)
          return refuseChanged(fitLine({"row " + std::to_string(first + i) +
                                            " was moved by another program; nothing written",
                                        "a row was moved by another program; nothing written"}));
        mergeRow(disk, original, ours);
      }
      io::Error err = f_.writeIf(run.data(), run.size(), rowAt(first), [&] {
        again.resize(seen.size());
        return f_.read(again.data(), again.size(), rowAt(first)) == static_cast<long>(again.size()) && again == seen;
      });
      if (!err) {
        keptFixedRowsChanged(first, n, run.data());
        return 0;
      }
      if (!err.isChanged() || attempt + 1 >= kRaceTries) return fail(err, "writing records");
    }
  });
}

// The rows appended here, then the count. Each of the two writes is made
// only when nothing of another program's has come since this program
// looked (no rows past the count, the count as read): a program that does
// not lock may be appending at the same moment, and its rows would go where
// these go. When one has, its rows are taken in and these follow them
// (with fixed numbers: nothing of these stays, see sync).
int DbfFile::appendTail() {
  if (pastRows_ > 0)
    if (int e = keepPastRows()) return e;
  std::uint64_t ownEnd = 0;  // the end of what this program wrote past the count
  for (int attempt = 0;; ++attempt) {
    long base = cache_.onDisk();
    std::uint64_t where = rowAt(base + 1);
    // Nothing of another program's where these go: no row there (bytes
    // after the end-of-file byte that begin no row are nobody's), the count
    // as read.
    auto clear = [&] {
      long long size = f_.size();
      if (size < 0 || countOnDisk() != base) return false;
      if (static_cast<std::uint64_t>(size) <= std::max(where + 1, ownEnd)) return true;
      char flag = 0;
      return f_.read(&flag, 1, where) == 1 && flag != ' ' && flag != '*';
    };
    io::Error err = cache_.withTail(static_cast<char>(kEofByte), [&](const char* bytes, std::size_t n) {
      io::Error e = f_.writeIf(bytes, n, where, clear);
      if (!e) ownEnd = std::max(ownEnd, where + n);
      return e;
    });
    if (!err) {
      stampDate();
      put32(&header_[kOffCount], static_cast<std::uint32_t>(count_));
      auto counted = [&] { return countOnDisk() == base; };
      err = f_.writeIf(&header_[kOffDate], kOffHeaderLen - kOffDate, kOffDate, counted);
      if (!err) {
        if (lookAgain_) keepFixedRows(base);
        return 0;
      }
      if (!err.isChanged()) return fail(err, "writing the header");
      // Another program counted rows of its own after this program's went
      // out: they went where these did.
      long theirs = countOnDisk();
      if (fixedNumbers_ || attempt + 1 >= kRaceTries) return rollBackTail(base, theirs);
    } else if (!err.isChanged()) {
      return fail(err, "appending records");
    }
    if (attempt + 1 >= kRaceTries) {
      // Rows past the count that nobody counts: kept aside (reported), and
      // the rows of this program go after the count.
      long rows = 0, bytes = 0;
      if (pastCount(&rows, &bytes) == 0 && rows > 0) {
        pastRows_ = rows;
        report(e4rows, path_, std::to_string(rows) + " rows past its count kept in .ROWS");
        if (int e = keepPastRows()) return e;
        continue;
      }
      return refuseChanged("another program keeps writing; the new rows were not written");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kRaceWaitMs));
    if (int e = sync(true)) return e;
  }
}

// With fixed numbers the row is the number: a program that does not lock
// may have found the place clear just before these rows went out and
// written its own there just after the count (the look before each write
// cannot see a write that is already on its way). When the table is
// closed, a moment later, the rows appended with fixed numbers and the
// count are looked at again: when another program's rows are where these
// went, these are taken back (the other program's rows stay) and the close
// fails, so that no number is said that is another program's row. A
// program that does not lock and writes later still is beyond any look.
void DbfFile::keepFixedRows(long base) {
  if (fixedBase_ < 0) fixedBase_ = base;
  cache_.withTail(static_cast<char>(kEofByte), [&](const char* bytes, std::size_t n) {
    if (n > 0) fixedRows_.insert(fixedRows_.end(), bytes, bytes + n - 1);
    return 0;
  });
}

// Rows first .. first + n - 1 written here again (bytes): the copies kept
// of those appended with fixed numbers follow them.
void DbfFile::keptFixedRowsChanged(long first, long n, const char* bytes) {
  if (fixedBase_ < 0) return;
  std::size_t R = static_cast<std::size_t>(recLen_);
  long kept = static_cast<long>(fixedRows_.size() / R);
  for (long rec = std::max(first, fixedBase_ + 1); rec < first + n && rec <= fixedBase_ + kept; ++rec)
    std::memcpy(fixedRows_.data() + static_cast<std::size_t>(rec - fixedBase_ - 1) * R,
                bytes + static_cast<std::size_t>(rec - first) * R, R);
}

int DbfFile::lookAgainAtTail() {
  if (fixedBase_ < 0 || state_ != State::Open) return 0;
  long base = fixedBase_;
  std::vector<char> ours;
  ours.swap(fixedRows_);
  fixedBase_ = -1;
  std::size_t R = static_cast<std::size_t>(recLen_);
  long mine = static_cast<long>(ours.size() / R);
  long end = base + mine;
  if (mine <= 0) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
  std::vector<char> disk(static_cast<std::size_t>(mine) * R);
  long got = f_.read(disk.data(), disk.size(), rowAt(base + 1));
  if (got < 0) return fail(io::Error::of(EIO), "reading the new records again");
  auto isOurs = [&](long rec, const char* row) {
    return std::memcmp(row, ours.data() + static_cast<std::size_t>(rec - base - 1) * R, R) == 0;
  };
  long theirs = base;  // the last of these rows another program's took
  for (long i = 0; i < mine; ++i) {
    std::size_t at = static_cast<std::size_t>(i) * R;
    if (static_cast<std::size_t>(got) < at + R || !isOurs(base + i + 1, disk.data() + at)) theirs = base + i + 1;
  }
  long onDisk = countOnDisk();
  if (theirs == base && onDisk >= end) return 0;
  if (onDisk < base)  // made shorter meanwhile (a pack, a put-back): not this look's to mend
    return refuseChanged(fitLine({"made shorter by another program while its new rows were written",
                                  "made shorter by another program; new rows not kept"}));
  // The other program's count holds its rows: those of this program's
  // that it counts are marked deleted, the rest are cut after it.
  if (onDisk >= theirs && onDisk <= end) return rollBackTail(base, onDisk, mine, ours.data());
  // The other program's count has not come (or this program's is over it):
  // the rows of this program's that are left are marked deleted, so that
  // none of them is taken for a row of the run, and nothing is counted or
  // cut here.
  long rows = std::min(end, base + got / static_cast<long>(R));
  if (io::Error e = markOwnRowsDeleted(base, theirs + 1, rows, ours.data(), nullptr))
    return fail(e, "taking back the new rows");
  noteOwnWrite();
  markForeign();
  long k = theirs - base;
  return refuseChanged(fitLine({"another program wrote " + std::to_string(k) + (k == 1 ? " row" : " rows") +
                                    " where the new rows went; those left were marked deleted",
                                "rows written over by another program; new rows marked deleted"}));
}

// The rows appended here went out at base + 1 .. while another program,
// which does not lock, counted theirs rows (base + 1 .. theirs): theirs
// stay, nothing of this program's does (the file is cut after them), and
// the flush fails.
// Rows first..last of those this program appended after row base (ours:
// their bytes from base + 1 on) that are still as it wrote them, marked
// deleted, each only while it is; *marked: how many were.
io::Error DbfFile::markOwnRowsDeleted(long base, long first, long last, const char* ours, long* marked) {
  std::size_t R = static_cast<std::size_t>(recLen_);
  std::vector<char> now(R);
  if (marked) *marked = 0;
  for (long rec = first; rec <= last; ++rec) {
    const char* mine = ours + static_cast<std::size_t>(rec - base - 1) * R;
    auto stillOurs = [&] {
      return f_.read(now.data(), R, rowAt(rec)) == static_cast<long>(R) && std::memcmp(now.data(), mine, R) == 0;
    };
    if (!stillOurs()) continue;
    char star = '*';
    io::Error e = f_.writeIf(&star, 1, rowAt(rec), stillOurs);
    if (e && !e.isChanged()) return e;
    if (!e && marked) ++*marked;
  }
  return io::Error();
}

int DbfFile::rollBackTail(long base, long theirs, long mine, const char* oursBytes) {
  if (theirs < base) theirs = base;
  std::uint64_t end = rowAt(theirs + 1);
  char eof = static_cast<char>(kEofByte);
  io::Error err = f_.truncateIf(end, [&] { return countOnDisk() == theirs; });
  if (!err) err = f_.write(&eof, 1, end);
  std::vector<char> tail;
  if (!oursBytes) {
    cache_.withTail(eof, [&](const char* bytes, std::size_t n) {
      tail.assign(bytes, bytes + (n > 0 ? n - 1 : 0));
      return 0;
    });
    oursBytes = tail.data();
    mine = static_cast<long>(tail.size() / static_cast<std::size_t>(recLen_));
  }
  // Where the other program's count stands over rows of this program's
  // (its own went out first and these over them), those rows are marked
  // deleted: counted, but no row of this program's run.
  long left = 0;
  if (!err) err = markOwnRowsDeleted(base, base + 1, std::min(theirs, base + mine), oursBytes, &left);
  long k = theirs - base - left;
  markForeign();
  std::string n = std::to_string(k) + (k == 1 ? " row" : " rows");
  std::string ours = std::to_string(mine) + (mine == 1 ? " new row" : " new rows");
  noteOwnWrite();
  if (err && !err.isChanged()) return fail(err, "taking back the new rows");
  if (left > 0)
    return refuseChanged(fitLine({"another program counted " + std::to_string(left) +
                                      " of the new rows as its own: marked deleted, the others taken back",
                                  "another program counted new rows: marked deleted, the others taken back"}));
  return refuseChanged(fitLine({"another program added " + n + " at once; the " + ours + " were taken back",
                                "another program added " + n + "; " + ours + " taken back",
                                "rows added by another program; new rows taken back"}));
}

int DbfFile::read(long rec, char* dst) {
  if (state_ == State::Closed || rec < 1 || rec > count_) return e4parm;
  switch (cache_.read(rec, dst)) {
    case RecordCache::kRead:
      return 0;
    case RecordCache::kCut:
      return damaged(rec, "record cut short: the file is shorter than its count");
    case RecordCache::kFailed:
      break;
  }
  return e4read;
}

void DbfFile::stampDate() {
  if (dated_) return;
  putToday(&header_[kOffDate]);
  dated_ = true;
}

int DbfFile::writeHeaderCount(bool withCount) {
  stampDate();
  put32(&header_[kOffCount], static_cast<std::uint32_t>(count_));
  // The date and the count, in one write. Without rows of its own to
  // count, the count on disk is left as it is: another program may have
  // counted the rows it appended since it was read.
  if (io::Error e = f_.write(&header_[kOffDate], (withCount ? kOffHeaderLen : kOffCount) - kOffDate, kOffDate))
    return fail(e, "writing the header");
  return 0;
}

int DbfFile::write(long rec, const char* src) {
  if (int e = checkWritable()) return e;
  if (rec < 1 || rec > count_) return e4parm;
  cache_.put(rec, src);
  return afterChange();
}

int DbfFile::setDeletedFlag(long rec, bool deleted) {
  if (int e = checkWritable()) return e;
  if (rec < 1 || rec > count_) return e4parm;
  // A changed copy of the row as read, when there is none yet.
  if (!cache_.held(rec)) {
    if (int rc = read(rec, scratch_.data())) return rc;
    cache_.put(rec, scratch_.data());
  }
  cache_.setFlag(rec, deleted ? '*' : ' ');
  return afterChange();
}

int DbfFile::append(const char* src) {
  if (int e = checkWritable()) return e;
  if (count_ >= INT32_MAX) return e4parm;
  cache_.append(src);
  ++count_;
  headerDirty_ = true;
  return afterChange();
}

int DbfFile::setProduction(bool on, const std::vector<int>& keyFields) {
  if (int e = checkWritable()) return e;
  // The whole header is written: the records it counts go first, and the
  // count on disk is taken in when another program added rows.
  if (int e = sync()) return e;
  if (int e = flush()) return e;
  put32(&header_[kOffCount], static_cast<std::uint32_t>(count_));
  header_[kOffProduction] = on ? 1 : 0;
  for (int j : keyFields)
    if (j >= 0 && j < static_cast<int>(fields_.size()))
      header_[static_cast<std::size_t>(kDbfHeader + kFieldDesc * j + kFieldOffProduction)] = on ? 1 : 0;
  if (io::Error e = f_.write(header_.data(), header_.size(), 0)) return fail(e, "writing the header");
  noteOwnWrite();
  return 0;
}

int DbfFile::scan(const std::function<int(long rec, const char* row)>& fn, long from) {
  if (state_ == State::Closed) return e4parm;
  if (state_ == State::Open)
    if (int e = flush()) return e;
  std::size_t R = static_cast<std::size_t>(recLen_);
  if (from < 1) from = 1;
  // As many rows at a time as fit in the scan's bytes, no more than there
  // are; the buffer is read into, never zeroed first.
  std::size_t per = std::max<std::size_t>(1, kScanBytes / R);
  if (cache_.onDisk() >= from) per = std::min<std::size_t>(per, static_cast<std::size_t>(cache_.onDisk() - from + 1));
  auto buf = std::make_unique_for_overwrite<char[]>(per * R);
  for (long rec = from; rec <= cache_.onDisk();) {
    long n = std::min<long>(static_cast<long>(per), cache_.onDisk() - rec + 1);
    std::uint64_t at = static_cast<std::uint64_t>(headLen_) + static_cast<std::uint64_t>(rec - 1) * R;
    long want = static_cast<long>(static_cast<std::size_t>(n) * R);
    long got = f_.read(buf.get(), static_cast<std::size_t>(want), at);
    if (got != want)
      return got < 0 ? e4read : damaged(rec + got / static_cast<long>(R),
                                        "record cut short: the file is shorter than its count");
    for (long i = 0; i < n; ++i) {
      const char* row = buf.get() + static_cast<std::size_t>(i) * R;
      if (const char* c = cache_.changedCopy(rec + i)) row = c;
      if (int r = fn(rec + i, row)) return r;
    }
    rec += n;
  }
  // Rows a failed file could not write.
  for (long rec = std::max(from, cache_.onDisk() + 1); rec <= count_; ++rec)
    if (int r = fn(rec, cache_.held(rec))) return r;
  return 0;
}

// The rows a rewrite moves, first in, first out: where each was and where
// it goes, its bytes as last read at its old place and as it goes to its
// new one, all in one buffer (a pack after the first of a million rows
// moves a million rows, a few at a time in here). A program that does not
// lock may change a row at its old place after it was read: its change
// follows the row to its new place, until the old place is written over or
// cut.
class DbfFile::MovingRows {
 public:
  struct Entry {
    long from, to;
    bool followed;   // ours holds another program's change with this program's
    std::size_t at;  // of its bytes, counted from the first ever pushed
  };
  MovingRows(DbfFile& d, std::size_t rowBytes) : d_(d), R_(rowBytes), followed_(rowBytes), there_(rowBytes) {}
  bool empty() const { return q_.empty(); }
  void push(long from, long to, const char* read, const char* ours) {
    q_.push_back(Entry{from, to, false, dropped_ + bytes_.size()});
    bytes_.insert(bytes_.end(), read, read + R_);
    bytes_.insert(bytes_.end(), ours, ours + R_);
  }
  // The moving rows whose old place lies in first..first + k - 1 (now:
  // those places as they are on disk), followed where they changed since
  // read; then the rows of the chunk chunkFirst.. (its bytes: chunk) that
  // followed such a change (now or at an earlier try of this chunk) put
  // into it.
  int followChanged(long first, long k, const char* now, long chunkFirst, long chunkRows, char* chunk) {
    while (!q_.empty() && q_.front().from < first) retire();
    for (Entry& m : q_) {
      if (m.from >= first + k) break;
      const char* at = now + static_cast<std::size_t>(m.from - first) * R_;
      if (changedSince(m, at))
        if (int e = follow(m, at, chunkFirst, chunkRows)) return e;
    }
    for (const Entry& m : q_)
      if (m.followed && m.to >= chunkFirst && m.to < chunkFirst + chunkRows)
        std::memcpy(chunk + static_cast<std::size_t>(m.to - chunkFirst) * R_, ours(m), R_);
    return 0;
  }
  // The old places that no new row went over (rows past n: they are cut):
  // what another program changed there since it was read follows the
  // rows, until the cut.
  int followCut(long n) {
    while (!q_.empty() && q_.front().from <= n) retire();  // written over
    if (q_.empty()) return 0;
    long first = q_.front().from, k = q_.back().from - first + 1;
    cutNow_.resize(static_cast<std::size_t>(k) * R_);
    if (d_.f_.read(cutNow_.data(), cutNow_.size(), d_.rowAt(first)) != static_cast<long>(cutNow_.size())) return 0;
    return followChanged(first, k, cutNow_.data(), 0, 0, nullptr);
  }
  // Whether the old places still to be cut are as they were read.
  bool cutAsRead() {
    if (q_.empty()) return true;
    long first = q_.front().from, k = q_.back().from - first + 1;
    std::vector<char> now(static_cast<std::size_t>(k) * R_);
    if (d_.f_.read(now.data(), now.size(), d_.rowAt(first)) != static_cast<long>(now.size())) return true;
    for (const Entry& m : q_)
      if (changedSince(m, now.data() + static_cast<std::size_t>(m.from - first) * R_)) return false;
    return true;
  }
  // Every row still here, kept for the look again (their old places lie
  // past the new count).
  void retireAll() {
    while (!q_.empty()) retire();
    RewriteLook& look = d_.look_;
    std::rotate(look.rows.begin(), look.rows.begin() + static_cast<std::ptrdiff_t>(look.start), look.rows.end());
    std::rotate(look.bytes.begin(), look.bytes.begin() + static_cast<std::ptrdiff_t>(look.start * 2 * R_),
                look.bytes.end());
    look.start = 0;
  }

 private:
  char* read(const Entry& e) { return bytes_.data() + (e.at - dropped_); }
  char* ours(const Entry& e) { return read(e) + R_; }
  void pop() {
    q_.pop_front();
    if (q_.empty()) {
      dropped_ += bytes_.size();
      bytes_.clear();
      return;
    }
    std::size_t dead = q_.front().at - dropped_;
    if (dead > (std::size_t{1} << 20) && dead * 2 > bytes_.size()) {
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(dead));
      dropped_ += dead;
    }
  }
  // The first row, whose old place is written over (or cut), kept for the
  // look again after the rewrite (the latest of them, as far as they fit),
  // then let go.
  // (A ring: once full, the oldest makes room.)
  void retire() {
    RewriteLook& look = d_.look_;
    const std::size_t cap = std::max<std::size_t>(1, kLookBytes / (2 * R_));
    const Entry& m = q_.front();
    if (look.rows.size() < cap) {
      look.rows.push_back(MovedRow{m.from, m.to});
      look.bytes.insert(look.bytes.end(), read(m), read(m) + 2 * R_);
    } else {
      look.rows[look.start] = MovedRow{m.from, m.to};
      std::memcpy(look.bytes.data() + look.start * 2 * R_, read(m), 2 * R_);
      look.start = (look.start + 1) % cap;
    }
    pop();
  }
  // Whether the old place of m (now) holds another program's change: the
  // end-of-file byte this program writes after the new rows may stand in
  // its first byte (the deletion flag; another program writes ' ' or '*').
  bool changedSince(const Entry& m, const char* now) {
    std::size_t from = now[0] == static_cast<char>(kEofByte) ? 1 : 0;
    return std::memcmp(now + from, read(m) + from, R_ - from) != 0;
  }
  // The row of m as another program left it at its old place (now), with
  // what this program changed in it, where it goes now (into the chunk
  // chunkFirst.. being written when it is there, else written again at its
  // place).
  int follow(Entry& m, const char* now, long chunkFirst, long chunkRows) {
    char* was = read(m);
    char* mine = ours(m);
    std::memcpy(followed_.data(), now, R_);
    if (followed_[0] == static_cast<char>(kEofByte)) followed_[0] = was[0];
    d_.mergeRow(followed_.data(), was, mine);
    if (d_.keyLen_ &&
        std::memcmp(followed_.data() + d_.keyOff_, mine + d_.keyOff_, static_cast<std::size_t>(d_.keyLen_)) != 0)
      d_.keysMoved_ = true;
    std::memcpy(was + 1, now + 1, R_ - 1);
    if (now[0] != static_cast<char>(kEofByte)) was[0] = now[0];
    m.followed = true;
    if (m.to < chunkFirst || m.to >= chunkFirst + chunkRows) {
      io::Error err = d_.f_.writeIf(followed_.data(), R_, d_.rowAt(m.to), [&] {
        return d_.f_.read(there_.data(), R_, d_.rowAt(m.to)) == static_cast<long>(R_) &&
               std::memcmp(there_.data(), mine, R_) == 0;
      });
      if (err && !err.isChanged()) return d_.fail(err, "rewriting the table");
    }
    std::memcpy(mine, followed_.data(), R_);
    return 0;
  }

  DbfFile& d_;
  std::size_t R_;
  std::deque<Entry> q_;
  std::vector<char> bytes_;
  std::size_t dropped_ = 0;
  std::vector<char> followed_, there_, cutNow_;
};

// One rewrite in place (see DbfFile::rewrite): what it has written so far
// and the jobs it is made of.
class DbfFile::Rewriter {
 public:
  Rewriter(DbfFile& d, const std::function<void(long newRec, const char* row)>& kept,
           const std::function<bool(long rec, const char* row)>& keepAppended, long before, long keepFirst)
      : d_(d), kept_(kept), keepAppended_(keepAppended), R_(static_cast<std::size_t>(d.recLen_)), before_(before),
        seen_(before), n_(keepFirst), written_(keepFirst), ownEnd_(d.rowAt(before + 1) + 1), moving_(d, R_) {
    buf_.reserve(kScanBytes + R_);
  }
  long rows() const { return n_; }
  bool untouched() const { return n_ == before_ && theirs_.empty() && !wroteAny_; }

  // The rows another program counted after those the caller's rows stand
  // for (its rows replace rows 1..sourceRows): theirs, kept after the new
  // ones.
  int takeInAfter(long sourceRows) {
    if (sourceRows < 0 || sourceRows >= seen_) return 0;
    seen_ = sourceRows;
    return takeIn();
  }
  // A row of the new file (see DbfFile::Emit).
  int emit(const char* row, long from, const char* read) {
    ++n_;
    if (kept_) kept_(n_, row);
    buf_.insert(buf_.end(), row, row + R_);
    bool same = read && from == n_;
    hasOrig_.push_back(same ? 1 : 0);
    if (same)
      origs_.insert(origs_.end(), read, read + R_);
    else
      origs_.insert(origs_.end(), R_, 0);
    if (n_ > before_) past_.insert(past_.end(), row, row + R_);
    if (read && from > n_) moving_.push(from, n_, read, row);
    return buf_.size() >= kScanBytes ? out() : 0;
  }
  // The last chunk out, the moved rows' old places past the new rows
  // followed, and the rows another program counted meanwhile taken in.
  int afterRows() {
    if (int e = out()) return e;
    if (int e = moving_.followCut(n_)) return e;
    return takeIn();
  }
  // Another program's rows after the new ones, the end-of-file byte and
  // the count, each only while nothing new of another program's came; when
  // something did, it is taken in and the end written again.
  int writeEnd() {
    const long ours = n_;
    std::size_t numbered = 0;  // bytes of theirs given their numbers
    for (int attempt = 0;; ++attempt) {
      for (; numbered < theirs_.size(); numbered += R_) {
        ++n_;
        if (kept_) kept_(n_, theirs_.data() + numbered);
      }
      io::Error err;
      if (int e = writeTail(std::min(before_, ours) + 1, &err)) return e;
      char eof = static_cast<char>(kEofByte);
      if (!err) err = d_.f_.writeIf(&eof, 1, d_.rowAt(n_ + 1), [&] { return quiet(); });
      if (!err) {
        d_.stampDate();
        put32(&d_.header_[kOffCount], static_cast<std::uint32_t>(n_));
        err = d_.f_.writeIf(&d_.header_[kOffDate], kOffHeaderLen - kOffDate, kOffDate,
                            [&] { return d_.countOnDisk() == seen_; });
      }
      if (!err) return 0;
      if (!err.isChanged() || attempt + 1 >= kRaceTries) return d_.fail(err, "rewriting the table");
      std::this_thread::sleep_for(std::chrono::milliseconds(kRaceWaitMs));
      if (int e = takeIn()) return e;
    }
  }
  // The cut after the last row. Rows another program counted after the
  // new count stay where they are (after it), and the cut follows them.
  int cut() {
    for (int attempt = 0;; ++attempt) {
      std::uint64_t end = d_.rowAt(n_ + 1) + 1;
      long long size = d_.f_.size();
      if (size >= 0 && static_cast<std::uint64_t>(size) <= end) return 0;
      if (int e = moving_.followCut(n_)) return e;
      io::Error err = d_.f_.truncateIf(end, [&] { return d_.countOnDisk() == n_ && moving_.cutAsRead(); });
      if (!err) return 0;
      if (!err.isChanged() || attempt + 1 >= kRaceTries) return d_.fail(err, "cutting the table after its last row");
      long c = d_.countOnDisk();
      if (c < n_) return d_.refuseChanged("made shorter by another program while rewritten");
      for (long rec = n_ + 1; rec <= c; ++rec) {
        if (d_.f_.read(d_.scratch_.data(), R_, d_.rowAt(rec)) != static_cast<long>(R_))
          return d_.damaged(rec, "record cut short: the file is shorter than its count");
        if (kept_) kept_(rec, d_.scratch_.data());
      }
      if (c > n_) d_.stale_ = true;
      n_ = c;
    }
  }
  // The rows whose old place lies past the new count, for the look again.
  void retireMoving() { moving_.retireAll(); }

 private:
  // Rows another program counted since the last look: read from where they
  // are (past every row this program wrote there, whose place they took).
  int takeIn() {
    long c = d_.countOnDisk();
    if (c < 0) return d_.fail(io::Error::of(EIO), "reading the header again");
    if (c < seen_) return d_.refuseChanged("made shorter by another program while rewritten; not all written");
    for (long rec = seen_ + 1; rec <= c; ++rec) {
      if (d_.f_.read(d_.scratch_.data(), R_, d_.rowAt(rec)) != static_cast<long>(R_))
        return d_.damaged(rec, "record cut short: the file is shorter than its count");
      if (!keepAppended_ || keepAppended_(rec, d_.scratch_.data()))
        theirs_.insert(theirs_.end(), d_.scratch_.begin(), d_.scratch_.end());
    }
    if (c > seen_) d_.stale_ = true;
    seen_ = c;
    return 0;
  }
  // Nothing new of another program's: the count as taken in, no rows past
  // what this program knows of the file.
  bool quiet() {
    long long size = d_.f_.size();
    return d_.countOnDisk() == seen_ && size >= 0 &&
           static_cast<std::uint64_t>(size) <= std::max(ownEnd_, d_.rowAt(seen_ + 1) + 1);
  }
  // This program's rows past the old count out again from tailFirst (a
  // late append of another program's may have gone over them), theirs
  // after them; the old places of moving rows that they go over followed
  // first. *err: the write's; returns the failure of the follow.
  int writeTail(long tailFirst, io::Error* err) {
    std::vector<char> tail(past_);
    tail.insert(tail.end(), theirs_.begin(), theirs_.end());
    if (tail.empty()) return 0;
    if (!moving_.empty()) {
      std::vector<char> now(tail.size());
      if (d_.f_.read(now.data(), now.size(), d_.rowAt(tailFirst)) == static_cast<long>(now.size()))
        if (int e = moving_.followChanged(tailFirst, static_cast<long>(tail.size() / R_), now.data(), 0, 0, nullptr))
          return e;
    }
    *err = d_.f_.writeIf(tail.data(), tail.size(), d_.rowAt(tailFirst), [&] { return quiet(); });
    if (!*err) {
      wroteAny_ = true;
      ownEnd_ = std::max(ownEnd_, d_.rowAt(tailFirst) + tail.size());
    }
    return 0;
  }
  // The chunk gathered so far out, after the rows written.
  int out() {
    if (buf_.empty()) return 0;
    long first = written_ + 1;
    int rc = put(first, buf_.data(), buf_.size(), origs_.data(), hasOrig_.data());
    written_ += static_cast<long>(buf_.size() / R_);
    buf_.clear();
    origs_.clear();
    hasOrig_.clear();
    return rc;
  }
  // Writes rows first..first + k - 1 from bytes (those past before from
  // `past` when they are written again). Rows that stay where they were
  // read are written over the rows as they are on disk at that moment
  // (what another program changed in them since meanwhile stays), and
  // only while the chunk on disk is still as it was read for that.
  int put(long first, const char* bytes, std::size_t len, const char* read, const char* has) {
    std::uint64_t at = d_.rowAt(first);
    bool beyond = first + static_cast<long>(len / R_) - 1 > before_;
    for (int attempt = 0;; ++attempt) {
      io::Error err;
      if (!beyond) {
        bool same = false;
        if (int e = merge(first, bytes, len, read, has, &same)) return e;
        if (same) return 0;  // as it is already
        err = d_.f_.writeIf(merged_.data(), len, at, [&] {
          again_.resize(len);
          return d_.f_.read(again_.data(), len, at) == static_cast<long>(len) && again_ == disk_;
        });
        if (err.isChanged() && attempt + 1 < kRaceTries) continue;  // read and merged again
      } else {
        err = d_.f_.writeIf(bytes, len, at, [&] { return quiet(); });
      }
      if (!err) {
        wroteAny_ = true;
        ownEnd_ = std::max(ownEnd_, at + len);
        return 0;
      }
      if (!err.isChanged() || attempt + 1 >= kRaceTries) return d_.fail(err, "rewriting the table");
      std::this_thread::sleep_for(std::chrono::milliseconds(kRaceWaitMs));
      if (int e = takeIn()) return e;
    }
  }
  // The chunk of put as it is to be written, into merged_: the rows on disk
  // there now (disk_), the moving rows followed, the changes another
  // program made to rows that stay kept. *same: that is what the disk
  // holds already. 0 or a failure.
  int merge(long first, const char* bytes, std::size_t len, const char* read, const char* has, bool* same) {
    const long k = static_cast<long>(len / R_);
    disk_.resize(len);
    if (d_.f_.read(disk_.data(), len, d_.rowAt(first)) != static_cast<long>(len))
      return d_.damaged(first, "record cut short: the file is shorter than its count");
    merged_.assign(bytes, bytes + len);
    if (int e = moving_.followChanged(first, k, disk_.data(), first, k, merged_.data())) return e;
    for (long i = 0; read && i < k; ++i) {
      std::size_t o = static_cast<std::size_t>(i) * R_;
      if (!has[i] || std::memcmp(disk_.data() + o, read + o, R_) == 0) continue;
      std::vector<char> row(disk_.begin() + static_cast<long>(o), disk_.begin() + static_cast<long>(o + R_));
      d_.mergeRow(row.data(), read + o, bytes + o);
      if (d_.keyLen_ &&
          std::memcmp(row.data() + d_.keyOff_, bytes + o + d_.keyOff_, static_cast<std::size_t>(d_.keyLen_)) != 0)
        d_.keysMoved_ = true;
      std::memcpy(merged_.data() + o, row.data(), R_);
    }
    *same = merged_ == disk_;
    return 0;
  }

  DbfFile& d_;
  const std::function<void(long newRec, const char* row)>& kept_;
  const std::function<bool(long rec, const char* row)>& keepAppended_;
  const std::size_t R_;
  const long before_;
  long seen_;                 // the rows on disk taken in so far (1..seen)
  long n_;                    // rows of the new file so far
  long written_;              // rows 1..written are out
  bool wroteAny_ = false;
  std::uint64_t ownEnd_;      // the file's end as this program knows it
  std::vector<char> theirs_;  // rows another program counted meanwhile
  std::vector<char> past_;    // this program's new rows from before + 1 on
  std::vector<char> buf_, origs_, hasOrig_;  // the chunk gathered, the rows as read beside it
  std::vector<char> disk_, merged_, again_;  // a chunk on disk, as written, on disk again
  MovingRows moving_;
};

// The rewrite in place (see dbf.h). Rows go out in chunks; a chunk that
// reaches past the rows on disk (a file that grows) is written only when
// nothing of another program's is there (io::File::writeIf), and rows
// another program counts meanwhile are taken in (read from where they are
// before anything of this program's can go there) and follow the new rows.
// Those of this program's new rows that lie past the old count are kept in
// memory until the end, so that they can be written again where another
// program's append went over them.
int DbfFile::rewrite(const RowSource& rows, const std::function<void(long newRec, const char* row)>& kept,
                     long* newCount, const std::function<bool(long rec, const char* row)>& keepAppended,
                     bool keepIfAll, bool* unchanged, long sourceRows, long keepFirst) {
  if (unchanged) *unchanged = false;
  keysMoved_ = false;
  if (int e = checkWritable()) return e;
  if (sourceRows > cache_.onDisk()) sourceRows = cache_.onDisk();
  if (int e = flush()) return e;
  if (int e = sync(true)) return e;
  if (pastRows_ > 0)
    if (int e = keepPastRows()) return e;
  const long before = cache_.onDisk();
  look_ = RewriteLook();
  Rewriter w(*this, kept, keepAppended, before, std::min(std::max(keepFirst, 0L), before));
  int rc = w.takeInAfter(sourceRows);
  if (rc == 0) rc = rows([&](const char* row, long from, const char* read) { return w.emit(row, from, read); });
  if (rc == 0) rc = w.afterRows();
  if (rc) return rc;
  if (keepIfAll && w.untouched()) {
    if (unchanged) *unchanged = true;
    return 0;
  }
  if (int e = w.writeEnd()) return e;
  look_.count = w.rows();
  if (int e = w.cut()) return e;
  count_ = w.rows();
  resetCache();
  cache_.dropReadCopies();
  noteOwnWrite();
  if (newCount) *newCount = count_;
  w.retireMoving();  // old places past the new count
  look_.before = before;
  look_.at = std::chrono::steady_clock::now();
  look_.done = true;
  return 0;
}

}  // namespace ks::table

namespace ks::table {

// Whether the row now at a place is another program's write of the row
// that had the place before the rewrite (theirs, as read there), not a
// change of the row the rewrite put there (ours): by the key where there
// is one and it tells them apart, else by the fields each shares with it.
bool DbfFile::staleRowWrite(const char* now, const char* theirs, const char* ours) const {
  if (keyLen_ > 0) {
    const std::size_t k = static_cast<std::size_t>(keyLen_), o = static_cast<std::size_t>(keyOff_);
    const bool likeTheirs = std::memcmp(now + o, theirs + o, k) == 0;
    const bool likeOurs = std::memcmp(now + o, ours + o, k) == 0;
    if (likeTheirs != likeOurs) return likeTheirs;
  }
  int withTheirs = 0, withOurs = 0;
  for (const FieldDef& f : fields_) {
    const std::size_t at = static_cast<std::size_t>(f.offset), w = static_cast<std::size_t>(f.width);
    if (std::memcmp(now + at, theirs + at, w) == 0) ++withTheirs;
    if (std::memcmp(now + at, ours + at, w) == 0) ++withOurs;
  }
  return withTheirs > withOurs;
}

int DbfFile::lookAgainAfterRewrite(bool* mended) {
  if (mended) *mended = false;
  RewriteLook look;
  std::swap(look, look_);
  if (state_ != State::Open || !look.done || look.count <= 0 || look.rows.empty()) return 0;
  std::this_thread::sleep_until(look.at + std::chrono::milliseconds(kSettleMs));
  bool wrote = false;
  if (int e = lookAtMovedRows(look, &wrote)) return e;
  long c = countOnDisk();
  if (c > look.count) {
    if (int e = markCopiesPastCount(look, c, &wrote)) return e;
    stale_ = true;
  }
  if (wrote) {
    stale_ = true;
    noteOwnWrite();
  }
  if (mended) *mended = wrote || c > look.count;
  return 0;
}

// The new places of the moved rows: a row there that is another program's
// late write of the row that had the place before goes to where that row
// is now (the other's change field by field over it as it is), and ours is
// written back; each only while the place is as just read.
int DbfFile::lookAtMovedRows(const RewriteLook& look, bool* wrote) {
  const std::size_t R = static_cast<std::size_t>(recLen_);
  const long first = look.rows.front().to, last = look.rows.back().to;
  std::vector<char> disk(static_cast<std::size_t>(last - first + 1) * R), there(R), row(R), again(R);
  long got = f_.read(disk.data(), disk.size(), rowAt(first));
  if (got < 0) return fail(io::Error::of(EIO), "reading the moved records again");
  for (std::size_t i = 0; i < look.rows.size(); ++i) {
    const MovedRow& x = look.rows[i];
    const std::size_t at = static_cast<std::size_t>(x.to - first) * R;
    const char* now = disk.data() + at;
    const char* ours = look.bytes.data() + (2 * i + 1) * R;
    if (static_cast<std::size_t>(got) < at + R || x.to > look.count) break;
    if (std::memcmp(now, ours, R) == 0) continue;
    // The row that had this place before (its old place is this one).
    auto y = std::lower_bound(look.rows.begin(), look.rows.end(), x.to,
                              [](const MovedRow& m, long from) { return m.from < from; });
    if (y == look.rows.end() || y->from != x.to) continue;
    const char* yRead = look.bytes.data() + 2 * static_cast<std::size_t>(y - look.rows.begin()) * R;
    if (!staleRowWrite(now, yRead, ours)) continue;  // a change of the row there: it stays
    if (f_.read(there.data(), R, rowAt(y->to)) != static_cast<long>(R))
      return fail(io::Error::of(EIO), "reading the moved records again");
    std::memcpy(row.data(), there.data(), R);
    if (now[0] != yRead[0] && now[0] != static_cast<char>(kEofByte)) row[0] = now[0];
    for (const FieldDef& f : fields_) {
      const std::size_t o = static_cast<std::size_t>(f.offset), w = static_cast<std::size_t>(f.width);
      if (std::memcmp(now + o, yRead + o, w) != 0) std::memcpy(row.data() + o, now + o, w);
    }
    io::Error err = f_.writeIf(row.data(), R, rowAt(y->to), [&] {
      return f_.read(again.data(), R, rowAt(y->to)) == static_cast<long>(R) && again == there;
    });
    if (err && !err.isChanged()) return fail(err, "writing a moved record again");
    std::vector<char> seen(now, now + R);
    err = f_.writeIf(ours, R, rowAt(x.to), [&] {
      return f_.read(again.data(), R, rowAt(x.to)) == static_cast<long>(R) && again == seen;
    });
    if (err && !err.isChanged()) return fail(err, "writing a moved record again");
    *wrote = true;
  }
  return 0;
}

// Another program's count (c) past the new one, from an append it began
// before the rewrite: a copy of a moved row still at its old place there,
// or the end-of-file byte in a row's flag, is no row of anyone's: marked
// deleted (the other's rows keep their numbers).
int DbfFile::markCopiesPastCount(const RewriteLook& look, long c, bool* wrote) {
  const std::size_t R = static_cast<std::size_t>(recLen_);
  std::vector<char> there(R), row(R), again(R);
  for (long rec = look.count + 1; rec <= std::min(c, look.before); ++rec) {
    if (f_.read(there.data(), R, rowAt(rec)) != static_cast<long>(R)) break;
    auto m = std::lower_bound(look.rows.begin(), look.rows.end(), rec,
                              [](const MovedRow& e, long from) { return e.from < from; });
    bool copy = there[0] == static_cast<char>(kEofByte);
    if (!copy && m != look.rows.end() && m->from == rec) {
      const char* read = look.bytes.data() + 2 * static_cast<std::size_t>(m - look.rows.begin()) * R;
      copy = std::memcmp(there.data() + 1, read + 1, R - 1) == 0;
    }
    if (!copy || there[0] == '*') continue;
    std::memcpy(row.data(), there.data(), R);
    row[0] = '*';
    io::Error err = f_.writeIf(row.data(), 1, rowAt(rec), [&] {
      return f_.read(again.data(), R, rowAt(rec)) == static_cast<long>(R) && again == there;
    });
    if (err && !err.isChanged()) return fail(err, "marking a copy of a moved record deleted");
    if (!err) *wrote = true;
  }
  return 0;
}

}  // namespace ks::table
