#include "platform/table/core.h"

#include <sys/stat.h>

#include <cassert>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "platform/table/error.h"
#include "platform/table/fileio.h"
#include "platform/table/format.h"
#include "platform/table/table.h"

namespace ks::table {

namespace {

// The states found in step: by the data file's device and inode.
struct InStep {
  io::Stamp dbf, mdx;
  long count = 0;
};
struct FileKey {
  std::uint64_t dev, ino;
  bool operator==(const FileKey& o) const { return dev == o.dev && ino == o.ino; }
};
struct FileKeyHash {
  std::size_t operator()(const FileKey& k) const { return std::hash<std::uint64_t>()(k.dev * 0x9E3779B97F4A7C15ull ^ k.ino); }
};
std::unordered_map<FileKey, InStep, FileKeyHash>& inStep() {
  static std::unordered_map<FileKey, InStep, FileKeyHash> m;
  return m;
}

void forget(const io::Stamp& d) { inStep().erase(FileKey{d.dev, d.ino}); }

void note(const io::Stamp& d, const io::Stamp& m, long count) { inStep()[FileKey{d.dev, d.ino}] = {d, m, count}; }

bool known(const io::Stamp& d, const io::Stamp& m, long count) {
  auto it = inStep().find(FileKey{d.dev, d.ino});
  return it != inStep().end() && it->second.dbf == d && it->second.mdx == m && it->second.count == count;
}

// Times that are behind t (the clock when the check began).
bool settled(const io::Stamp& s, long long t) { return s.mtime < t && s.ctime < t; }

constexpr int kIndexLooks = 5;   // looks at an index that disagrees with its rows
constexpr int kRebuildTries = 5;  // index builds while another program keeps writing
constexpr int kIndexWaitMs = 4;  // between two looks

}  // namespace

void forgetCheckedIndexes() { inStep().clear(); }

std::string withExtension(const std::string& path, const char* ext) {
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot + 1 < path.size())
    return path;
  if (dot != std::string::npos && dot + 1 == path.size()) return path.substr(0, dot) + ext;
  return path + ext;
}

std::string dirOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string baseNameOf(const std::string& path) {
  std::string b = path.substr(dirOf(path).size());
  auto dot = b.rfind('.');
  return dot == std::string::npos ? b : b.substr(0, dot);
}

void Table::sizeBuffers() {
  std::size_t R = static_cast<std::size_t>(dbf_.recordLength());
  buf_.assign(R + kBufferPad, 0);
  std::memset(buf_.data(), ' ', R);
  old_.assign(R, ' ');
}

int Table::open(const std::string& path) {
  close();
  int rc = dbf_.open(path);
  if (rc) return rc;
  sizeBuffers();
  recno_ = 0;
  return 0;
}

int Table::create(const std::string& path, const std::vector<FieldDef>& fields, bool exclusive) {
  close();
  int rc = dbf_.create(path, fields, exclusive);
  if (rc) return rc;
  sizeBuffers();
  recno_ = 0;
  return 0;
}

int Table::flush() {
  if (!dbf_.isOpen() || !holdsChanges()) return 0;
  if (int rc = hold()) return rc;
  int rc = flushRows();
  if (rc == 0) rc = dbf_.lookAgainAtTail();  // before an index names the rows
  if (rc == 0) rc = writeIndex();
  if (rc == 0) noteInStep();
  letGo();
  return rc;
}

int Table::hold() {
  if (!dbf_.isOpen()) return e4parm;
  // A file this program may only read is never written: its writes fail
  // on their own, and no lock is asked for.
  if (lockDepth_++ == 0 && dbf_.file().writable()) {
    io::Error e = dbfLock_.take(dbf_.file(), io::lockWait());
    if (e.code() == e4locked) {
      --lockDepth_;
      return lockRefused(e, dbf_.path());
    }
  }
  if (mdx_.isOpen() && !mdxLock_.held() && mdx_.file().writable()) {
    io::Error e = mdxLock_.take(mdx_.file(), io::lockWait());
    if (e.code() == e4locked) {
      if (--lockDepth_ == 0) dbfLock_.release();
      return lockRefused(e, mdx_.path());
    }
  }
  return 0;
}

void Table::letGo() {
  if (lockDepth_ == 0 || --lockDepth_ > 0) return;
  mdxLock_.release();
  dbfLock_.release();
}

int Table::lockRefused(const io::Error&, const std::string& path) {
  std::string name = path.substr(dirOf(path).size());
  report(e4locked, path,
         fitLine({"the door is writing " + name + "; nothing was done, try again",
                  "the door is writing " + name + "; nothing was done", "locked by another program; nothing done"}));
  return e4locked;
}

int Table::lock() {
  bool first = lockDepth_ == 0;
  if (int rc = hold()) return rc;
  if (!first) return 0;
  int rc = refresh();
  if (rc) letGo();
  return rc;
}

int Table::unlock() {
  if (lockDepth_ == 0) return 0;
  int rc = lockDepth_ == 1 ? flush() : 0;
  letGo();
  return rc;
}

int Table::refresh() {
  if (!dbf_.isOpen()) return e4parm;
  int R = dbf_.recordLength();
  bool changed = false;
  if (int rc = dbf_.refresh(&changed)) return rc;
  if (!dbf_.isOpen()) return e4parm;
  if (dbf_.recordLength() != R) sizeBuffers();
  followRows(false);
  if (changed) {
    diskRec_ = 0;
    if (recno_ > dbf_.count()) blank();
  }
  // The index as another program left it: read again, when this handle
  // holds nothing of its own to write into it.
  bool indexMoved = mdx_.isOpen() && !mdx_.pending() && mdx_.writtenElsewhere();
  if (mdx_.isOpen() && !mdx_.pending() && (changed || indexMoved)) {
    dbf_.takeStale();
    return reloadIndex();
  }
  return 0;
}

// The index open and in use: as asked for (for reloadIndex), and locked
// with the table when the table is.
int Table::indexOpened(const TagSpec* want, const std::string& path) {
  hasWant_ = want != nullptr;
  if (want) want_ = *want;
  if (lockDepth_ > 0 && mdx_.file().writable()) {
    io::Error e = mdxLock_.take(mdx_.file(), io::lockWait());
    if (e.code() == e4locked) {
      mdx_.close();
      mdxPath_.clear();
      return lockRefused(e, path);
    }
  }
  return 0;
}

int Table::reloadIndex() {
  std::string p = mdxPath_;
  bool w = hasWant_;
  TagSpec t = want_;
  closeIndex();
  return openIndex(p, w ? &t : nullptr);
}

void Table::changed() {
  wrote_ = true;
  // Written without its index: whatever was noted of this file is past.
  if (!mdx_.isOpen()) {
    io::Stamp d;
    if (!dbf_.file().stamp(&d)) forget(d);
  }
}

// After this table's changes were written: both files are in step, and
// their state is noted as such (see forgetCheckedIndexes).
void Table::noteInStep() {
  if (!wrote_) return;
  wrote_ = false;
  io::Stamp d, m;
  if (!dbf_.file().stamp(&d)) forget(d);
  if (!mdx_.isOpen() || dbf_.state() != DbfFile::State::Open || mdx_.failure()) return;
  if (!dbf_.stampNow(&d) && !mdx_.stampNow(&m)) note(d, m, dbf_.count());
}

// The index after the rows. When another program wrote the index since
// this handle last did (the door keeps its index current), what the handle
// holds of it is out of date: the index is made again from the rows,
// instead of the handle's blocks or after them when the other's write came
// while they went out.
int Table::writeIndex() {
  if (!mdx_.isOpen()) return 0;
  if (mdx_.pending() && mdx_.writtenElsewhere()) return reindex();
  int rc = mdx_.flush();
  if (rc == 0 && mdx_.writtenElsewhere()) rc = reindex();
  return rc;
}

int Table::flushRows() {
  if (int rc = hold()) return rc;
  int rc = dbf_.flush();
  int follow = followRows();
  letGo();
  return rc ? rc : follow;
}

int Table::followRows(bool rebuild) {
  DbfFile::Moved m;
  while (dbf_.takeMoved(&m)) {
    if (recno_ >= m.from) recno_ += m.by;
    if (diskRec_ >= m.from) diskRec_ += m.by;
  }
  // Another program changed the rows under the index (or rows were taken
  // in): the index is made again from them, by a handle that wrote to the
  // table (one that changed nothing leaves the index to whoever did).
  if (!rebuild || !mdx_.isOpen() || !wrote_) return 0;
  if (!dbf_.takeStale()) return 0;
  return reindex();
}

int Table::settle(int rc) {
  if (rc || !dbf_.full()) return rc;
  return flushRows();
}

int Table::close() {
  int rc = 0;
  if (dbf_.isOpen() && holdsChanges() && dbf_.state() == DbfFile::State::Open) {
    // The data file first: an index written before its rows could look
    // current over rows that never reached the disk.
    if (int lk = hold()) {
      // Nothing of what is held can be written without the lock.
      rc = lk;
      dbf_.dropChanges();
      mdx_.abandon();
    } else {
      rc = flushRows();
      if (rc == 0) rc = dbf_.lookAgainAtTail();  // before an index names the rows
      if (rc != e4write && rc != e4full && rc != e4changed && rc != e4locked) {
        rc = writeIndex();
        if (rc == 0) noteInStep();
      } else {
        mdx_.abandon();
      }
      letGo();
    }
    if (rc) {
      io::Stamp d;
      if (!dbf_.file().stamp(&d)) forget(d);
    }
  } else if (dbf_.isOpen() && dbf_.state() != DbfFile::State::Open) {
    mdx_.abandon();
  }
  wrote_ = false;
  lockDepth_ = 0;
  closeIndex();
  dbfLock_.release();
  int e = dbf_.close();
  if (rc == 0) rc = e;
  recno_ = 0;
  diskRec_ = 0;
  return rc;
}

void Table::closeIndex() {
  mdx_.close();
  mdxLock_.release();
  mdxPath_.clear();
  diskRec_ = 0;
}

bool Table::invariant() const {
  if (!dbf_.isOpen()) return recno_ == 0;
  if (recno_ < 0 || recno_ > dbf_.count()) return false;
  if (buf_.size() != static_cast<std::size_t>(dbf_.recordLength()) + kBufferPad) return false;
  if (mdx_.isOpen() && (keyLen_ != mdx_.keyLen() || keyOff_ < 1 ||
                        keyOff_ + keyLen_ > dbf_.recordLength()))
    return false;
  return true;
}

int Table::keyFieldOf(const std::string& expression) const {
  std::string e = upperName(expression);
  const auto& f = dbf_.fields();
  for (std::size_t j = 0; j < f.size(); ++j)
    if (upperName(f[j].name) == e) return static_cast<int>(j);
  return -1;
}

int Table::buildSorted(KeySorter& ks, int keyOff, int keyLen) {
  ks.init(keyLen, 0);
  ks.reserve(static_cast<std::size_t>(dbf_.count()));
  int rc = dbf_.scan([&](long rec, const char* row) {
    return ks.put(static_cast<std::uint32_t>(rec), row + keyOff, nullptr) ? 0 : e4memory;
  });
  followRows(false);  // the keys are those of the rows as they are now
  if (rc) return rc;
  ks.sort();
  return 0;
}

std::uint64_t Table::rowHash(int* rc, long prefixRows, std::uint64_t* prefix) {
  std::uint64_t h = 0;
  if (prefix) *prefix = 0;
  *rc = dbf_.scan([&](long rec, const char* row) {
    h += MdxFile::entryHash(reinterpret_cast<const std::uint8_t*>(row + keyOff_), keyLen_,
                            static_cast<std::uint32_t>(rec));
    if (prefix && rec == prefixRows) *prefix = h;
    return 0;
  });
  followRows(false);  // the index is checked against the rows as they are now
  return h;
}

namespace {

// The index of the sorted keys ks in a new temporary file for path, synced
// and closed, in *tmp; on failure nothing is left of it.
io::Error writeIndexTemp(const std::string& path, const TagSpec& tag, const KeySorter& ks, io::TempFile* tmp) {
  if (io::Error e = tmp->create(path)) return e;
  io::Error e = MdxFile::writeImage(tmp->file(), tag, ks);
  if (!e) e = tmp->file().sync();
  tmp->file().close();
  if (e) tmp->discard();
  return e;
}

}  // namespace

TagSpec Table::ofThisTable(TagSpec tag) const {
  if (!tag.book.fromFile && dbf_.isOpen())
    tag.book.language = tag.book.tagLanguage = dbf_.headerByte(kOffLanguage);
  return tag;
}

io::Error Table::buildIndexTemp(const std::string& path, const TagSpec& tag, io::TempFile* tmp) {
  KeySorter ks;
  if (int rc = buildSorted(ks, keyOff_, tag.keyLen)) return io::Error::of(rc == e4memory ? ENOMEM : EIO);
  return writeIndexTemp(path, ofThisTable(tag), ks, tmp);
}

io::Error Table::buildIndexInPlace(const std::string& path, const TagSpec& tag) {
  io::File f;
  if (io::Error e = f.open(path)) return e;
  if (!f.writable()) return io::Error::of(EACCES);
  io::FileLock lk;
  if (io::Error e = lk.take(f, io::lockWait()); e.code() == e4locked) return e;
  KeySorter ks;
  if (int rc = buildSorted(ks, keyOff_, tag.keyLen)) return io::Error::of(rc == e4memory ? ENOMEM : EIO);
  io::Error e = MdxFile::writeImage(f, ofThisTable(tag), ks);
  if (!e) e = f.sync();
  return e;
}

// The key field of expression: its offset and width become the key's; -1
// when it is not a field.
int Table::keyFor(const std::string& expression) {
  int j = keyFieldOf(expression);
  if (j >= 0) {
    keyOff_ = dbf_.fields()[static_cast<std::size_t>(j)].offset;
    keyLen_ = dbf_.fields()[static_cast<std::size_t>(j)].width;
    dbf_.setKeyField(keyOff_, keyLen_);
  }
  return j;
}

// What the check of an index file found: what is wrong, and with what tag
// the file can be rebuilt; the read locks it was checked under.
struct Table::IndexCheck {
  std::string why, detail;
  long page = -1;
  int code = e4index;  // the refusal when it cannot be rebuilt
  TagSpec tag;
  bool knownKey = false;
  bool outOfStep = false;  // a sound index of this key, only out of step
  bool lagging = false;    // ... that lacks only the keys of the last rows
  long lagRows = 0;
  io::ReadLock readLocks[2];  // the data file's and the index's, for the check

  // The message for the damage found, tail after it, cut to fit a line.
  std::string damageText(const std::string& tail) const {
    std::string full = detail.empty() || detail == why ? why : why + ": " + detail;
    std::string at = page >= 0 ? " (page " + std::to_string(page) + ")" : "";
    return fitLine({full + at + tail, full + tail, why + at + tail, why + tail, "index unusable" + tail});
  }
};

bool Table::openInStep(const std::string& path, const TagSpec* want, int* rc) {
  io::Stamp ds, ms;
  if (dbf_.state() == DbfFile::State::Open && dbf_.flush() == 0 && !dbf_.file().stamp(&ds) &&
      mdx_.openKnown(path) == 0) {
    if (!mdx_.file().stamp(&ms) && known(ds, ms, dbf_.count()) && keyFor(mdx_.tag().expression) >= 0 &&
        mdx_.keyLen() == keyLen_ && (!want || upperName(want->expression) == upperName(mdx_.tag().expression))) {
      mdxPath_ = path;
      *rc = indexOpened(want, path);
      return true;
    }
    mdx_.close();
  }
  return false;
}

bool Table::checkIndex(const std::string& path, const TagSpec* want, IndexCheck* c, int* rc) {
  // Known to be in step in this very state: opened without a check.
  if (openInStep(path, want, rc)) return true;
  // The check reads both files under read locks (a door whose library
  // locks does not write meanwhile); they go before anything is built.
  c->readLocks[0].take(dbf_.path(), io::lockWait());
  c->readLocks[1].take(path, io::lockWait());
  long long began = io::coarseNow();
  io::Stamp seen = io::stampOf(path);
  int orc = mdx_.open(path);
  // An index another program (one that does not lock) is writing at this
  // very moment: looked at again for as long as it changes.
  for (int look = 0; orc == e4index && look < kIndexLooks; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kIndexWaitMs));
    io::Stamp now = io::stampOf(path);
    if (now == seen) break;  // nothing moves: it is what it is
    seen = now;
    orc = mdx_.open(path);
  }
  if (orc == e4open) {  // gone since it was looked at
    *rc = orc;
    return true;
  }
  c->tag = mdx_.tag();
  if (orc == 0) return judgeIndex(path, want, began, c, rc);
  const MdxFile::Problem& p = mdx_.problem();
  c->code = orc;
  c->page = p.page;
  c->detail = p.what;
  // Damage is "index damaged" and what was found, unless the finding
  // says it all ("index file is empty").
  c->why = orc == e4index && p.what.compare(0, 6, "index ") != 0 ? "index damaged" : p.what;
  c->knownKey = orc == e4index && keyFor(c->tag.expression) >= 0;
  return false;
}

bool Table::judgeIndex(const std::string& path, const TagSpec* want, long long began, IndexCheck* c, int* rc) {
  const TagSpec& tag = c->tag;
  int j = keyFor(tag.expression);
  if (want && upperName(want->expression) != upperName(tag.expression)) {
    c->why = "index is on another field";
    c->code = e4format;
  } else if (j < 0) {
    c->why = "index key is not a field of its table";
    c->code = e4format;
  } else if (mdx_.keyLen() != keyLen_) {
    c->why = "index key has the wrong length";
    c->knownKey = true;
  } else {
    int hrc = 0;
    long held = mdx_.entries();
    std::uint64_t prefix = 0;
    std::uint64_t h = rowHash(&hrc, held, &prefix);
    if (hrc) {
      mdx_.close();
      *rc = hrc;
      return true;
    }
    // Keys for the first rows exactly, none for the last ones: rows
    // appended by a program that has not added their keys yet (or
    // keeps no .MDX), not damage.
    c->lagging = held < dbf_.count() && mdx_.check(held, prefix) == 0 &&
                 (tag.baseName.empty() || upperName(tag.baseName) == upperName(baseNameOf(dbf_.path())));
    c->lagRows = dbf_.count() - held;
    if (mdx_.check(dbf_.count(), h) == 0 || agreesAfterAll(path)) {
      mdxPath_ = path;
      io::Stamp ds, ms;
      if (!dbf_.file().stamp(&ds) && !mdx_.file().stamp(&ms) && settled(ds, began) && settled(ms, began))
        note(ds, ms, dbf_.count());
      *rc = indexOpened(want, path);
      return true;
    }
    c->why = "index did not match its table";
    c->knownKey = c->outOfStep = true;
  }
  mdx_.close();
  return false;
}

int Table::rebuildIndexFile(const std::string& path, const io::PathInfo& pi, const IndexCheck& c, std::string* at,
                            std::string* kept, io::Error* err) {
  // The new index is written first; then the old file is moved aside and
  // the new one put at its name. A link to an index of this key that is
  // only out of step keeps pointing at it (the file it points at is
  // rebuilt); any other link is moved aside as a link and what it points
  // at is left alone.
  // A regular file is rebuilt where it is (another program may have it
  // open): a copy of its bytes is kept aside first, unless it only lacks
  // the keys of rows appended since (nothing in it is worth keeping).
  *at = pi.link && c.outOfStep ? io::realTarget(path) : path;
  bool inPlace = false;
  if (io::inspect(*at).kind == io::Kind::Regular && (!pi.link || c.outOfStep)) {
    io::File probe;
    inPlace = !probe.open(*at) && probe.writable();
  }
  io::Error& e = *err;
  if (inPlace) {
    if (int rc = hold()) return rc;
    if (!c.lagging) e = io::keepCopy(*at, ".BAD", kept);
    if (!e) e = buildIndexInPlace(*at, c.tag);
    letGo();
  } else {
    io::TempFile tmp;  // removed unless it is put in place
    e = buildIndexTemp(*at, c.tag, &tmp);
    if (!e) {
      e = io::keepAside(*at, ".BAD", kept);
      if (!e) {
        e = io::publishFile(tmp.path(), *at, true);
        if (!e) tmp.release();
        io::syncDir(*at);
      }
    }
  }
  return 0;
}

int Table::openIndex(const std::string& path, const TagSpec* want) {
  closeIndex();
  if (!dbf_.isOpen()) return e4parm;
  io::PathInfo pi = io::inspect(path);
  if (pi.kind == io::Kind::Missing) return e4open;
  IndexCheck c;
  if (pi.kind != io::Kind::Regular) {
    c.why = pi.kind == io::Kind::BadPath ? "index path runs through a file"
                                         : std::string("index is ") + io::describe(pi.kind);
    c.code = e4notfile;
  } else {
    int rc = 0;
    if (checkIndex(path, want, &c, &rc)) return rc;
  }
  TagSpec& tag = c.tag;
  if (want) {
    tag = *want;
    tag.name = upperName(tag.name);
    tag.expression = upperName(tag.expression);
    if (keyFor(tag.expression) < 0) return e4parm;
  } else if (!c.knownKey) {
    // Refused as it is: without its key it cannot be rebuilt here.
    if (c.code == e4index || c.code == e4format) corrupt(c.code, path, -1, -1, c.damageText(""));
    else report(c.code, path, c.damageText(""));
    return c.code;
  }
  if (dbf_.state() == DbfFile::State::Failed) return dbf_.failure();
  tag.keyLen = keyLen_;
  if (tag.name.empty()) tag.name = upperName(tag.expression);
  if (tag.baseName.empty()) tag.baseName = baseNameOf(dbf_.path());

  c.readLocks[0].release();
  c.readLocks[1].release();
  std::string at, kept;
  io::Error e;
  if (int rc = rebuildIndexFile(path, pi, c, &at, &kept, &e)) return rc;
  if (e) {
    report(e.code(), path,
           fitLine({c.why + "; not rebuilt: " + e.text(), "index unusable; not rebuilt: " + e.text()}));
    return e.code();
  }
  if (c.lagging) {
    std::string n = std::to_string(c.lagRows) + (c.lagRows == 1 ? " row" : " rows");
    report(e4index, path,
           fitLine({"index lacked the keys of " + n + " added since: rebuilt",
                    "index lacked the keys of new rows: rebuilt"}),
           true);
  } else {
    corrupt(e4index, path, -1, -1, c.damageText(": rebuilt, old kept as " + kept.substr(at.size())), true);
  }
  int rc = mdx_.openKnown(path);
  if (rc) {
    report(rc, path, "the rebuilt index cannot be opened");
    return rc;
  }
  mdxPath_ = path;
  wrote_ = true;
  if (int lk = indexOpened(want, path)) return lk;
  noteInStep();
  return 0;
}

// The index (open) and the rows disagree. Another program may be between
// writing its rows and its index: both files are looked at again, with the
// rows as they are on disk then, for as long as either file keeps changing
// (a few looks, milliseconds apart). True when they agree after all (the
// index is open); false when they still disagree (the index may be closed).
bool Table::agreesAfterAll(const std::string& path) {
  if (dbf_.cachedBytes() != 0 || dbf_.state() != DbfFile::State::Open) return false;
  io::Stamp d = io::stampOf(dbf_.path()), m = io::stampOf(path);
  for (int look = 0; look < kIndexLooks; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kIndexWaitMs));
    io::Stamp d2 = io::stampOf(dbf_.path()), m2 = io::stampOf(path);
    if (look > 0 && d2 == d && m2 == m) return false;  // nothing moves: it is what it is
    d = d2;
    m = m2;
    if (dbf_.refresh() != 0) return false;
    mdx_.close();
    if (mdx_.open(path) != 0 || mdx_.keyLen() != keyLen_) return false;
    int hrc = 0;
    std::uint64_t h = rowHash(&hrc);
    if (hrc == 0 && mdx_.check(dbf_.count(), h) == 0) return true;
  }
  return false;
}

int Table::createIndex(const std::string& path, const TagSpec& tagIn, bool exclusive) {
  closeIndex();
  if (!dbf_.isOpen()) return e4parm;
  int j = keyFieldOf(tagIn.expression);
  if (j < 0 || tagIn.name.empty() || tagIn.name.size() > 10) return e4parm;
  TagSpec tag = tagIn;
  tag.name = upperName(tag.name);
  tag.expression = upperName(tag.expression);
  keyOff_ = dbf_.fields()[static_cast<std::size_t>(j)].offset;
  keyLen_ = tag.keyLen = dbf_.fields()[static_cast<std::size_t>(j)].width;
  dbf_.setKeyField(keyOff_, keyLen_);
  if (tag.baseName.empty()) tag.baseName = baseNameOf(dbf_.path());
  // Built under a temporary name and put in place in one step: a crash
  // never leaves a half-built index under the real name. Exclusive: an
  // existing name (a file, a directory, a link, dangling or not) is left
  // alone and the call fails.
  struct stat st;
  if (exclusive && ::lstat(path.c_str(), &st) == 0) return e4create;
  io::TempFile tmp;  // removed unless it is put in place
  io::Error e = buildIndexTemp(path, tag, &tmp);
  if (!e) {
    e = io::publishFile(tmp.path(), path, exclusive);
    if (!e) tmp.release();
    io::syncDir(path);
  }
  if (e) {
    if (e.code() != e4create) report(e.code(), path, "cannot create the index: " + e.text());
    return e.code();
  }
  if (tag.production) {
    if (int rc = hold()) return rc;
    int rc = dbf_.setProduction(true, {j});
    letGo();
    if (rc) return rc;
  }
  int rc = mdx_.openKnown(path);
  if (rc == 0) {
    mdxPath_ = path;
    wrote_ = true;
    if (int lk = indexOpened(&tag, path)) return lk;
    noteInStep();
  }
  return rc;
}

int Table::reindex() {
  if (!mdx_.isOpen()) return e4parm;
  if (int e = checkChange()) return e;
  if (int rc = hold()) return rc;
  int rc = 0;
  for (int attempt = 0; attempt < kRebuildTries; ++attempt) {
    // The rows as they are now: another program's appended since included.
    rc = dbf_.cachedBytes() ? 0 : dbf_.refresh();
    KeySorter ks;
    if (rc == 0) rc = buildSorted(ks, keyOff_, keyLen_);
    if (rc) break;
    changed();
    rc = mdx_.rebuild(ks);
    // Another program (one that does not lock) wrote the index or added
    // rows while it was built: built again.
    if (rc == e4changed || (rc == 0 && dbf_.cachedBytes() == 0 && dbf_.countOnDisk() > dbf_.count())) {
      rc = e4changed;
      continue;
    }
    break;
  }
  letGo();
  if (rc == e4changed) report(e4changed, mdxPath_, "another program kept writing while the index was rebuilt");
  return rc;
}

int Table::rebuildIndex(const std::string& path, const TagSpec& tagIn) {
  closeIndex();
  if (!dbf_.isOpen()) return e4parm;
  io::PathInfo pi = io::inspect(path);
  if (pi.kind == io::Kind::Missing) return createIndex(path, tagIn, true);
  if (pi.kind != io::Kind::Regular || pi.link) return openIndex(path, &tagIn);
  TagSpec tag = tagIn;
  tag.name = upperName(tag.name);
  tag.expression = upperName(tag.expression);
  if (keyFor(tag.expression) < 0 || tag.name.empty()) return e4parm;
  tag.keyLen = keyLen_;
  if (tag.baseName.empty()) tag.baseName = baseNameOf(dbf_.path());
  if (int rc = hold()) return rc;
  io::Error e = buildIndexInPlace(path, tag);
  letGo();
  if (e) {
    report(e.code(), path, fitLine({"rebuilding the index: " + e.text(), "index not rebuilt: " + e.text()}));
    return e.code();
  }
  int rc = mdx_.openKnown(path);
  if (rc) return rc;
  mdxPath_ = path;
  wrote_ = true;
  if (int lk = indexOpened(&tag, path)) return lk;
  noteInStep();
  return 0;
}

// A change to the index failed or found the index out of step: rebuild it
// from the rows; a write failure fails the table.
int Table::indexTrouble(int rc) {
  if (rc == e4write || rc == e4full) return rc;
  corrupt(e4index, mdxPath_, -1, -1, "index does not hold a row's key; rebuilt from the rows", true);
  return reindex();
}

int Table::checkChange() {
  if (!dbf_.isOpen()) return e4parm;
  if (dbf_.state() == DbfFile::State::Failed) return dbf_.failure();
  if (mdx_.isOpen() && mdx_.failure()) return mdx_.failure();
  return 0;
}

void Table::blank() {
  std::memset(buf_.data(), ' ', static_cast<std::size_t>(dbf_.recordLength()));
  recno_ = 0;
}

int Table::go(long rec) {
  if (!dbf_.isOpen()) return e4parm;
  if (rec < 1 || rec > dbf_.count()) {
    blank();
    return e4parm;
  }
  int rc = dbf_.read(rec, buf_.data());
  if (rc) {
    blank();
    diskRec_ = 0;
    return rc;
  }
  recno_ = rec;
  if (mdx_.isOpen()) {
    std::memcpy(old_.data(), buf_.data(), static_cast<std::size_t>(dbf_.recordLength()));
    diskRec_ = rec;
  }
  assert(invariant());
  return 0;
}

int Table::write(long rec) {
  if (int e = checkChange()) return e;
  if (rec < 1 || rec > dbf_.count()) return e4parm;
  bool keyed = mdx_.isOpen();
  // The row's key as it is on disk: known when this row was the last one
  // read or written here, else read.
  if (keyed && rec != diskRec_) {
    diskRec_ = 0;
    if (int rc = dbf_.read(rec, old_.data())) return rc;
  }
  diskRec_ = 0;
  changed();
  if (int rc = dbf_.write(rec, buf_.data())) return rc;
  if (keyed && std::memcmp(old_.data() + keyOff_, buf_.data() + keyOff_, static_cast<std::size_t>(keyLen_)) != 0) {
    auto* ok = reinterpret_cast<const std::uint8_t*>(old_.data() + keyOff_);
    auto* nk = reinterpret_cast<const std::uint8_t*>(buf_.data() + keyOff_);
    int rc = mdx_.remove(ok, static_cast<std::uint32_t>(rec));
    if (rc) return indexTrouble(rc);
    rc = mdx_.insert(nk, static_cast<std::uint32_t>(rec));
    if (rc) return indexTrouble(rc);
  }
  if (keyed) {
    std::memcpy(old_.data(), buf_.data(), static_cast<std::size_t>(dbf_.recordLength()));
    diskRec_ = rec;
  }
  return settle(0);
}

int Table::appendBlank() {
  if (int e = checkChange()) return e;
  std::memset(buf_.data(), ' ', static_cast<std::size_t>(dbf_.recordLength()));
  diskRec_ = 0;
  changed();
  if (int rc = dbf_.append(buf_.data())) return rc;
  recno_ = dbf_.count();
  if (mdx_.isOpen()) {
    int rc = mdx_.insert(reinterpret_cast<const std::uint8_t*>(buf_.data() + keyOff_),
                         static_cast<std::uint32_t>(recno_));
    if (rc) return indexTrouble(rc);
    std::memcpy(old_.data(), buf_.data(), static_cast<std::size_t>(dbf_.recordLength()));
    diskRec_ = recno_;
  }
  return settle(0);
}

int Table::markDeleted(bool deleted) {
  if (int e = checkChange()) return e;
  if (recno_ < 1) return e4parm;
  buf_[0] = deleted ? '*' : ' ';
  changed();
  return settle(dbf_.setDeletedFlag(recno_, deleted));
}

int Table::rewrite(long first, long last, bool packDeleted) {
  auto keep = [&](long rec, const char* row) { return packDeleted ? row[0] != '*' : rec < first || rec > last; };
  RemovedRows removed;
  if (!packDeleted) {
    removed.first = first;
    removed.last = last;
  }
  return rewriteFrom(
      [&](const DbfFile::Emit& emit) {
        return dbf_.scan([&](long rec, const char* row) { return keep(rec, row) ? emit(row, rec, row) : 0; },
                         packDeleted ? 1 : first);
      },
      keep, packDeleted, -1, removed);
}

int Table::replaceRows(const char* rows, long n) {
  if (n < 0) return e4parm;
  std::size_t R = static_cast<std::size_t>(dbf_.recordLength());
  return rewriteFrom(
      [&](const DbfFile::Emit& emit) {
        for (long i = 0; i < n; ++i)
          if (int rc = emit(rows + static_cast<std::size_t>(i) * R, 0, nullptr)) return rc;
        return 0;
      },
      nullptr, false, dbf_.count());
}

int Table::rewriteRows(const std::function<int(long rec, const char* row, const Emit& emit)>& each,
                       const std::function<int(const Emit& emit)>& after) {
  return rewriteFrom([&](const DbfFile::Emit& emit) {
    int rc = dbf_.scan([&](long rec, const char* row) {
      return each(rec, row, [&](const char* out) { return emit(out, rec, row); });
    });
    if (rc) return rc;
    return after ? after([&](const char* out) { return emit(out, 0, nullptr); }) : 0;
  });
}

int Table::rewriteFrom(const DbfFile::RowSource& source,
                       const std::function<bool(long rec, const char* row)>& keepAppended, bool keepIfAll,
                       long sourceRows, RemovedRows removed) {
  if (int e = checkChange()) return e;
  if (int rc = hold()) return rc;
  KeySorter ks;
  bool keyed = mdx_.isOpen();
  const bool removing = removed.first >= 1 && removed.last >= removed.first;
  // A removal keeps the rows before the first removed one as they are
  // (neither read nor written): its index is built from the rows after.
  if (keyed && !removing) {
    ks.init(keyLen_, 0);
    ks.reserve(static_cast<std::size_t>(dbf_.count()));
  }
  bool memOk = true;
  long n = 0;
  bool unchanged = false;
  changed();
  int rc = dbf_.rewrite(
      source,
      [&](long newRec, const char* row) {
        if (keyed && !removing && memOk && !ks.put(static_cast<std::uint32_t>(newRec), row + keyOff_, nullptr))
          memOk = false;
      },
      &n, keepAppended, keepIfAll, &unchanged, sourceRows, removing ? removed.first - 1 : 0);
  diskRec_ = 0;
  if (rc || unchanged) {
    // Nothing to remove: the table stays as it is (its index is current).
    if (unchanged) wrote_ = false;
    int follow = followRows();
    letGo();
    return rc ? rc : follow;
  }
  sizeBuffers();
  blank();
  dbf_.takeStale();  // the index below is built from every row, another program's too
  rc = afterRewrite(ks, keyed, removing, memOk);
  if (rc == 0) noteInStep();
  letGo();
  return rc;
}

// After a rewrite's rows went out: the index made (from the new rows' keys
// in ks when they are all there and in place, else from the rows), the
// places looked at again, both files synced.
int Table::afterRewrite(KeySorter& ks, bool keyed, bool removing, bool keysKept) {
  const bool keysMoved = dbf_.takeKeysMoved();
  // The rows go out to the disk while the index is made.
  dbf_.file().startSync();
  int rc = 0;
  if (keyed && removing) {
    // Built again from the rows as they are now (the rows before the
    // first removed one were not read by the rewrite).
    rc = reindex();
  } else if (keyed) {
    // The index rebuilt in place from the keys of the new rows.
    if (keysKept && !keysMoved) {
      ks.sort();
      rc = mdx_.rebuild(ks);
      if (rc == e4changed || (rc == 0 && dbf_.countOnDisk() > dbf_.count())) rc = reindex();
    } else {
      rc = reindex();
    }
  }
  // The places the rows went to, looked at again a moment after they went
  // out (a program that does not lock may have written a row where it was
  // before): what that mended, the index follows.
  if (rc == 0) {
    bool mended = false;
    rc = dbf_.lookAgainAfterRewrite(&mended);
    if (rc == 0 && mended) rc = keyed ? reindex() : dbf_.refresh();
  }
  // Both files on the disk, once both are written.
  if (rc == 0 && keyed) mdx_.file().startSync();
  if (rc == 0)
    if (io::Error e = dbf_.file().sync()) rc = e.writeCode();
  if (rc == 0 && keyed)
    if (io::Error e = mdx_.file().sync()) rc = e.writeCode();
  return rc;
}

int Table::pack() { return rewrite(0, -1, true); }

int Table::zap(long first, long last) {
  if (int e = checkChange()) return e;
  if (first < 1) first = 1;
  if (last > dbf_.count()) last = dbf_.count();
  if (first > last) return e4parm;
  return rewrite(first, last, false);
}

int Table::seek(const char* text) {
  if (!dbf_.isOpen() || !mdx_.isOpen()) return e4parm;
  key_.assign(static_cast<std::size_t>(keyLen_), ' ');
  if (text) {
    std::size_t n = std::strlen(text);
    std::memcpy(key_.data(), text, n < key_.size() ? n : key_.size());
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!mdx_.seek(key_.data())) {
      blank();
      return r4eof;
    }
    long rec = static_cast<long>(mdx_.curRec());
    if (rec < 1 || rec > dbf_.count()) {
      if (attempt || indexTrouble(e4index) != 0) break;
      continue;
    }
    bool exact = std::memcmp(mdx_.curKey(), key_.data(), key_.size()) == 0;
    if (int rc = go(rec)) return rc;
    return exact ? r4success : r4after;
  }
  blank();
  return r4eof;
}

}  // namespace ks::table
