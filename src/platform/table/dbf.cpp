#include "platform/table/dbf.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <chrono>
#include <map>
#include <thread>

#include <sys/stat.h>

#include "platform/table/error.h"
#include "platform/table/format.h"
#include "platform/table/table.h"

namespace ks::table {

namespace {
constexpr std::size_t kScanBytes = 256 * 1024;
constexpr std::size_t kGapBytes = 4 * 1024;  // unchanged rows a flush writes to join two runs
constexpr int kPastLooks = 5;                // looks at rows past the count before they are reported
constexpr int kPastWaitMs = 4;               // between two looks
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

// Looks at the file again before this program writes to it (see dbf.h).
int DbfFile::sync() {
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
  if (!foreign && !ownSince) return 0;
  std::uint8_t h[8];
  if (f_.read(h, sizeof h, 0) != static_cast<long>(sizeof h)) return fail(io::Error::of(EIO), "reading the header again");
  long onDisk = static_cast<long>(get32(h + kOffCount));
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
  }
  if (foreign && e.watched) e.foreign = true;
  stale_ = true;
  known_ = now;
  knownGen_ = ownSince ? e.ownGen : knownGen_;
  cache_.dropReadCopies();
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
  long long n = hd.count;
  int H = hd.headerLength;
  int R = hd.recordLength;
  if (n > INT32_MAX || H + n * R > size)
    return corrupt(e4data, path, -1, kOffCount, "record count above the rows in the file");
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
  // Whole rows past the count: reported now, kept before anything is
  // written over them.
  long rows = 0, bytes = 0;
  pastRows_ = 0;
  // Rows past the count may be another program's append halfway: its count
  // follows its rows at once. Looked at again a few times before they are
  // taken for what a crash left.
  for (int look = 0; look < kPastLooks && pastCount(&rows, &bytes) == 0 && rows > 0; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kPastWaitMs));
    std::uint8_t c[4];
    if (f_.read(c, sizeof c, kOffCount) != static_cast<long>(sizeof c)) break;
    long now = static_cast<long>(get32(c));
    long whole = static_cast<long>((f_.size() - headLen_) / R);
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
    report(e4rows, path, fitLine({n + " whole rows past its count, left as they are", n + " rows past its count"}),
           true);
  }
  track();
  return 0;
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

int DbfFile::create(const std::string& path, const std::vector<FieldDef>& fields, bool exclusive) {
  close();
  if (fields.empty() || fields.size() > static_cast<std::size_t>(kMaxFields)) return e4parm;
  int off = 1;
  for (const FieldDef& fd : fields) {
    if (fd.name.empty() || fd.name.size() > kMaxFieldName || fd.width < 1 || fd.width > kMaxWidth) return e4parm;
    off += fd.width;
  }
  if (off > 65535) return e4parm;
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
  int H = kDbfHeader + kFieldDesc * static_cast<int>(fields.size()) + 1;
  std::vector<std::uint8_t> img(static_cast<std::size_t>(H) + 1, 0);
  img[kOffVersion] = kVersionDb4;
  putToday(&img[kOffDate]);
  put16(&img[kOffHeaderLen], static_cast<unsigned>(H));
  put16(&img[kOffRecordLen], static_cast<unsigned>(off));
  img[kOffLanguage] = kLanguageCp437;
  fields_.clear();
  off = 1;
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
    fields_.push_back(fd);
  }
  img[static_cast<std::size_t>(H) - 1] = kHeaderEnd;
  img[static_cast<std::size_t>(H)] = kEofByte;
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
  recLen_ = off;
  headLen_ = H;
  dated_ = true;
  scratch_.assign(static_cast<std::size_t>(off), ' ');
  cache_.attach(&f_, H, off, 0);
  headerDirty_ = false;
  track();
  return 0;
}

int DbfFile::close() {
  int rc = 0;
  if (state_ == State::Open) rc = flush();
  else if (state_ == State::Failed && failCode_ != e4data) rc = failCode_;
  f_.close();
  untrack();
  state_ = State::Closed;
  fields_.clear();
  header_.clear();
  count_ = 0;
  cache_.release();
  headerDirty_ = false;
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
  // What another program did meanwhile first: one look at the file (and
  // its header when it changed) per flush, whatever it writes.
  if (int e = sync()) return e;
  std::size_t R = static_cast<std::size_t>(recLen_);
  auto at = [&](long rec) {
    return static_cast<std::uint64_t>(headLen_) + static_cast<std::uint64_t>(rec - 1) * R;
  };
  // The changed rows in record order, one write per contiguous run; two
  // runs close together are joined by the unchanged rows between them when
  // those are at hand (in the window or a page).
  if (int e = cache_.forEachChangedRun(static_cast<long>(kGapBytes / R), [&](long first, const std::vector<char>& run) {
        if (io::Error err = f_.write(run.data(), run.size(), at(first))) return fail(err, "writing records");
        return 0;
      }))
    return e;
  const bool appended = cache_.tailRows() > 0;
  if (appended) {
    // Rows found past the count are kept before the new ones go over them.
    if (pastRows_ > 0)
      if (int e = keepPastRows()) return e;
    // The new rows and the end-of-file byte after them, in one write.
    io::Error err = cache_.withTail(static_cast<char>(kEofByte), [&](const char* bytes, std::size_t n) {
      return f_.write(bytes, n, at(cache_.onDisk() + 1));
    });
    if (err) return fail(err, "appending records");
  }
  if (headerDirty_)
    if (int e = writeHeaderCount(appended)) return e;
  resetCache();
  cache_.dropReadCopies();
  // Rows another program appended while these were written (after the look
  // before them): its count is on disk, which this flush left alone. Taken
  // in now, so that an index written next holds them.
  if (!appended) {
    std::uint8_t c[4];
    if (f_.read(c, sizeof c, kOffCount) == static_cast<long>(sizeof c)) {
      long onDisk = static_cast<long>(get32(c));
      long whole = static_cast<long>((f_.size() - headLen_) / static_cast<long long>(R));
      if (onDisk > cache_.onDisk() && onDisk <= whole) {
        count_ += onDisk - cache_.onDisk();
        resetCache();
        stale_ = true;
        auto it = seenFiles().find(key_);
        if (it != seenFiles().end() && it->second.watched) it->second.foreign = true;
      }
    }
  }
  noteOwnWrite();
  return 0;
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

int DbfFile::scan(const std::function<int(long rec, const char* row)>& fn) {
  if (state_ == State::Closed) return e4parm;
  if (state_ == State::Open)
    if (int e = flush()) return e;
  std::size_t R = static_cast<std::size_t>(recLen_);
  std::size_t per = std::max<std::size_t>(1, kScanBytes / R);
  std::vector<char> buf(per * R);
  for (long rec = 1; rec <= cache_.onDisk();) {
    long n = std::min<long>(static_cast<long>(per), cache_.onDisk() - rec + 1);
    std::uint64_t at = static_cast<std::uint64_t>(headLen_) + static_cast<std::uint64_t>(rec - 1) * R;
    long want = static_cast<long>(static_cast<std::size_t>(n) * R);
    long got = f_.read(buf.data(), static_cast<std::size_t>(want), at);
    if (got != want)
      return got < 0 ? e4read : damaged(rec + got / static_cast<long>(R),
                                        "record cut short: the file is shorter than its count");
    for (long i = 0; i < n; ++i) {
      const char* row = buf.data() + static_cast<std::size_t>(i) * R;
      if (const char* c = cache_.changedCopy(rec + i)) row = c;
      if (int r = fn(rec + i, row)) return r;
    }
    rec += n;
  }
  // Rows a failed file could not write.
  for (long rec = cache_.onDisk() + 1; rec <= count_; ++rec)
    if (int r = fn(rec, cache_.held(rec))) return r;
  return 0;
}

int DbfFile::writeCopyOf(std::string* tmpOut, const RowSource& rows,
                         const std::function<void(long newRec, const char* row)>& kept,
                         long* newCount,
                         const std::function<bool(long rec, const char* row)>& keepAppended) {
  if (int e = checkWritable()) return e;
  // Rows another program appended belong in the copy too.
  if (int e = sync()) return e;
  // The copy holds the counted rows only: rows past the count are kept
  // first.
  if (pastRows_ > 0)
    if (int e = keepPastRows()) return e;
  io::TempFile tmp;
  if (io::Error e = tmp.create(io::realTarget(path_))) {
    int code = e.code();
    report(code, path_, fitLine({"copying the table: " + e.text() + "; table unchanged",
                                 "copying the table failed; table unchanged"}));
    return code;
  }
  io::File& out = tmp.file();
  std::size_t R = static_cast<std::size_t>(recLen_);
  std::vector<std::uint8_t> head = header_;
  putToday(&head[kOffDate]);
  std::vector<char> buf;
  buf.reserve(kScanBytes + R + 1);
  std::uint64_t at = head.size();
  long n = 0;
  io::Error err;
  auto add = [&](const char* row) {
    ++n;
    if (kept) kept(n, row);
    buf.insert(buf.end(), row, row + R);
    if (buf.size() >= kScanBytes) {
      if ((err = out.write(buf.data(), buf.size(), at))) return 1;
      at += buf.size();
      buf.clear();
    }
    return 0;
  };
  int rc = rows(add);
  // Rows another program appended while the copy was made: read and added
  // (those keepAppended keeps), until a look at the file finds no more.
  for (long seen = cache_.onDisk(); rc == 0 && !err;) {
    if ((rc = sync()) != 0) break;
    if (cache_.onDisk() == seen) break;
    for (long rec = seen + 1; rc == 0 && !err && rec <= cache_.onDisk(); ++rec) {
      std::uint64_t from = static_cast<std::uint64_t>(headLen_) + static_cast<std::uint64_t>(rec - 1) * R;
      if (f_.read(scratch_.data(), R, from) != static_cast<long>(R))
        rc = damaged(rec, "record cut short: the file is shorter than its count");
      else
        rc = !keepAppended || keepAppended(rec, scratch_.data()) ? add(scratch_.data()) : 0;
    }
    seen = cache_.onDisk();
  }
  if (rc == 0 && !err) {
    buf.push_back(static_cast<char>(kEofByte));
    err = out.write(buf.data(), buf.size(), at);
    if (!err) {
      put32(&head[kOffCount], static_cast<std::uint32_t>(n));
      err = out.write(head.data(), head.size(), 0);
    }
    if (!err) err = out.sync();
  }
  out.close();
  if (rc != 0 || err) {
    if (err) {
      int code = err.writeCode();
      report(code, path_, fitLine({"copying the table: " + err.text() + "; table unchanged",
                                   "copying the table failed; table unchanged"}));
      return code;
    }
    return rc;
  }
  *tmpOut = tmp.release();
  if (newCount) *newCount = n;
  return 0;
}

int DbfFile::replaceWith(const std::string& tmpPath) {
  if (int e = checkWritable()) return e;
  // Over the file the name stands for: a table that is a link stays one.
  std::string target = io::realTarget(path_);
  io::TempFile tmp(tmpPath);  // the copy is this call's: removed unless it is put in place
  if (io::Error e = io::renameFile(tmpPath, target)) {
    report(e.writeCode(), path_, fitLine({"replacing the table: " + e.text() + "; table unchanged",
                                          "replacing the table failed; table unchanged"}));
    return e.writeCode();
  }
  tmp.release();
  io::syncDir(target);
  // Rows another program appended to the file this copy replaced, after the
  // copy's last look at it and before the rename, are added to the copy.
  long added = catchUp(target);
  // This program's own change: the file it reopens is not another's.
  if (!key_.empty()) {
    Seen& e = seenFiles()[key_];
    e.own = io::stampOf(target);
    e.ownGen = ++g_gen;
    if (e.watched) {
      e.noted = e.own;
      e.written = true;
    }
  }
  std::string p = path_;
  int rc = open(p);
  if (rc == 0 && added > 0) caughtUp_ = true;
  return rc;
}

long DbfFile::catchUp(const std::string& target) {
  std::uint8_t c[4];
  if (f_.read(c, sizeof c, kOffCount) != static_cast<long>(sizeof c)) return 0;
  long onOld = static_cast<long>(get32(c));
  if (onOld <= cache_.onDisk()) return 0;
  io::File nf;
  if (nf.open(target)) return 0;
  std::uint8_t h[kDbfHeader];
  if (nf.read(h, sizeof h, 0) != kDbfHeader || get16(h + kOffHeaderLen) != headLen_ ||
      get16(h + kOffRecordLen) != recLen_)
    return 0;
  std::size_t R = static_cast<std::size_t>(recLen_);
  long m = static_cast<long>(get32(h + kOffCount));
  std::vector<char> row(R + 1);
  long added = 0;
  for (long rec = cache_.onDisk() + 1; rec <= onOld; ++rec) {
    std::uint64_t from = static_cast<std::uint64_t>(headLen_) + static_cast<std::uint64_t>(rec - 1) * R;
    if (f_.read(row.data(), R, from) != static_cast<long>(R)) break;
    std::uint64_t to = static_cast<std::uint64_t>(headLen_) + static_cast<std::uint64_t>(m) * R;
    if (nf.write(row.data(), R, to)) break;
    ++m;
    ++added;
  }
  if (added == 0) return 0;
  char eof = static_cast<char>(kEofByte);
  std::uint8_t count[4];
  put32(count, static_cast<std::uint32_t>(m));
  if (nf.write(&eof, 1, static_cast<std::uint64_t>(headLen_) + static_cast<std::uint64_t>(m) * R) ||
      nf.write(count, sizeof count, kOffCount))
    return 0;
  nf.sync();
  return added;
}

bool DbfFile::takeCaughtUp() {
  bool c = caughtUp_;
  caughtUp_ = false;
  return c;
}

}  // namespace ks::table
