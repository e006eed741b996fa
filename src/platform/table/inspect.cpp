// A look at a table's files that changes nothing, and the count repair
// (see inspect.h).
#include "platform/table/inspect.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/table/error.h"
#include "platform/table/format.h"
#include "platform/table/table.h"

namespace ks::table {

namespace {

// Reads hold whole rows up to about this many bytes; rows of 100 bytes go 2621 to a chunk (262144
// / 100, rounded down).
constexpr std::size_t kChunkBytes = 256 * 1024;

bool IsFlag(char c) { return c == ' ' || c == '*'; }

// Why a name could not be opened, as opening tells it.
int Refused(const io::Error& e, const io::PathInfo& pi, const char* what, std::string* text) {
  if (e.code() == e4open) {
    *text = std::string(what) + " is missing";
    return e4open;
  }
  if (e.code() == e4notfile) {
    *text = pi.kind == io::Kind::BadPath ? std::string("its path runs through a file")
                                         : std::string("it is ") + io::describe(pi.kind);
    return e4notfile;
  }
  if (e.code() == e4access) {
    *text = "no permission to read it";
    return e4access;
  }
  *text = "it cannot be opened: " + e.text();
  return e4read;
}

// Reads the rows from..to (1-based) of the file, in chunks, into fn.
int ReadRows(const io::File& f, const DbfHeader& h, long from, long to,
             const std::function<int(long rec, const char* row)>& fn) {
  std::size_t R = static_cast<std::size_t>(h.recordLength);
  // At least one row, so that a row longer than the chunk size still gets a buffer.
  std::size_t per = std::max<std::size_t>(1, kChunkBytes / R);
  std::vector<char> buf(per * R);
  for (long rec = from; rec <= to;) {
    long n = std::min<long>(static_cast<long>(per), to - rec + 1);
    // Row 1 starts right after the header: with a header of 97 bytes and R = 21, row 3 is at 97 +
    // 2 * 21 = 139.
    std::uint64_t at = static_cast<std::uint64_t>(h.headerLength) + static_cast<std::uint64_t>(rec - 1) * R;
    long want = static_cast<long>(static_cast<std::size_t>(n) * R);
    // A short read counts as a failed one, so fn never sees a partly filled row.
    if (f.read(buf.data(), static_cast<std::size_t>(want), at) != want) return e4read;
    // A non-zero result of fn comes back unchanged, so callers must tell a wanted stop from e4read
    // themselves.
    for (long i = 0; i < n; ++i)
      if (int r = fn(rec + i, buf.data() + static_cast<std::size_t>(i) * R)) return r;
    rec += n;
  }
  return 0;
}

// The counts of DataFacts for a sound header; rows past the count are
// read (their first bytes) to tell rows from other bytes.
int Measure(const io::File& f, DataFacts* d) {
  const DbfHeader& h = d->header;
  std::uint64_t R = static_cast<std::uint64_t>(h.recordLength);
  std::uint64_t H = static_cast<std::uint64_t>(h.headerLength);
  std::uint64_t size = static_cast<std::uint64_t>(d->size);
  // The test for size > H keeps the unsigned subtraction from wrapping when the file ends inside
  // its header.
  std::uint64_t inFile = size > H ? (size - H) / R : 0;
  std::uint64_t count = static_cast<std::uint64_t>(h.count);
  d->countAbove = count > inFile;
  d->wholeRows = static_cast<long>(std::min(count, inFile));
  d->pastRows = 0;
  if (!d->countAbove) {
    long past = 0;
    bool rowsGoOn = true;
    // The callback's 1 means only that the first row without a deletion flag was met. When the
    // count equals the rows in the file the range is empty and nothing is read.
    int rc = ReadRows(f, h, d->wholeRows + 1, static_cast<long>(inFile), [&](long, const char* row) {
      rowsGoOn = IsFlag(row[0]);
      if (!rowsGoOn) return 1;
      ++past;
      return 0;
    });
    // The callback clears rowsGoOn before it stops the scan, so a non-zero rc with rowsGoOn still
    // set can only be a failed read.
    if (rc && rowsGoOn) return rc;
    d->pastRows = past;
  }
  // Whole rows without a flag fall into the tail. With H = 97, R = 21, count 3 and 202 bytes, 5
  // rows fit; if row 4 has a flag and row 5 has none, end is 97 + 4 * 21 = 181 and the tail is 21
  // bytes.
  std::uint64_t end = H + static_cast<std::uint64_t>(d->rowsPresent()) * R;
  d->tailBytes = static_cast<long>(size > end ? size - end : 0);
  d->eofByte = false;
  if (d->tailBytes == 1) {
    std::uint8_t b = 0;
    d->eofByte = f.read(&b, 1, end) == 1 && b == kEofByte;
  }
  return 0;
}

// Opens path and reads its header into d. 0 when the header is sound.
int LookAtData(const std::string& path, io::File& f, DataFacts* d) {
  d->path = io::inspect(path);
  if (io::Error e = f.open(path)) return d->code = Refused(e, d->path, "the table", &d->what);
  d->size = f.size();
  if (int rc = readHeader(f, d->size, &d->header, &d->what, &d->offset)) return d->code = rc;
  // Counts are cast to long later on, and a long may have only 32 bits.
  if (d->header.count > INT32_MAX) {
    d->what = "record count above what a table can hold";
    d->offset = kOffCount;
    return d->code = e4data;
  }
  return 0;
}

}  // namespace

namespace {

// The index's structure (the tag tells the key) into index. True when the
// index is sound.
bool LookAtIndex(const std::string& mdx, MdxFile& m, IndexFacts* index) {
  index->path = io::inspect(mdx);
  if (index->path.kind == io::Kind::Missing) {
    index->code = e4open;
    index->what = "the index is missing";
    return false;
  }
  int rc = m.open(mdx);
  index->tag = m.tag();
  if (rc == 0) {
    index->entries = m.entries();
    return true;
  }
  index->code = rc;
  index->what = m.problem().what.empty() ? std::string("the index cannot be read") : m.problem().what;
  index->page = m.problem().page;
  return false;
}

// Where in a row the key the rows are hashed on lies.
struct KeyPlace {
  int offset = 0;
  int length = 0;  // 0: the rows are not hashed
};

// The tag's field among the table's fields, and whether its width is the
// index's key length; the key is hashed on when it is the one asked for.
KeyPlace FindKey(const std::string& keyField, const DataFacts& data, const MdxFile& m, IndexFacts* index) {
  KeyPlace key;
  std::string want = upperName(keyField.empty() ? index->tag.expression : keyField);
  const auto& fields = data.header.fields;
  for (std::size_t j = 0; j < fields.size(); ++j)
    if (upperName(fields[j].name) == upperName(index->tag.expression)) index->keyField = static_cast<int>(j);
  if (index->keyField >= 0 && upperName(index->tag.expression) == want) {
    const FieldDef& k = fields[static_cast<std::size_t>(index->keyField)];
    index->keyLengthOk = m.keyLen() == k.width;
    key.offset = k.offset;
    key.length = k.width;
  }
  return key;
}

// Reads every row present, hashing the counted rows' keys when the key is
// known, and tells the index whether it holds them.
int HashRows(const io::File& f, const DataFacts& data, const MdxFile& m, KeyPlace key, const RowVisitor& visit,
             IndexFacts* index) {
  bool hashing = key.length > 0 && index->keyLengthOk;
  std::uint64_t hash = 0;
  long counted = data.wholeRows;
  int rc = ReadRows(f, data.header, 1, data.rowsPresent(), [&](long rec, const char* row) {
    bool past = rec > counted;
    if (hashing && !past)
      hash += MdxFile::entryHash(reinterpret_cast<const std::uint8_t*>(row + key.offset), key.length,
                                 static_cast<std::uint32_t>(rec));
    return visit ? visit(rec, row, past) : 0;
  });
  if (rc) return rc == e4read ? e4read : 0;
  if (hashing && !data.countAbove) index->matches = m.check(static_cast<long>(data.header.count), hash) == 0;
  return 0;
}

// One look at the table's files: the data file's facts, the index's, and
// whether the index holds the counted rows' keys (hashing their keys;
// visit, when given, sees each row). Read locks are taken on both files
// for the look (a door whose library locks does not write meanwhile); one
// that cannot be had in time leaves the look without it.
int Look(const std::string& dbf, const std::string& mdx, const std::string& keyField, const RowVisitor& visit,
         DataFacts* data, IndexFacts* index) {
  *data = DataFacts{};
  if (index) *index = IndexFacts{};
  // The read locks, held for the look.
  io::ReadLock dataLock, indexLock;
  dataLock.take(dbf, io::lockWait());
  if (index && !mdx.empty()) indexLock.take(mdx, io::lockWait());
  io::File f;
  bool sound = LookAtData(dbf, f, data) == 0;
  if (sound)
    if (int rc = Measure(f, data)) return rc;

  MdxFile m;
  bool indexSound = index && !mdx.empty() && LookAtIndex(mdx, m, index);
  KeyPlace key;
  if (indexSound && sound) key = FindKey(keyField, *data, m, index);
  if (!sound) return 0;
  return HashRows(f, *data, m, key, visit, index);
}

constexpr int kLooks = 5;     // looks again at a table that seems out of step
constexpr int kLookWaitMs = 4;

}  // namespace

int inspectTable(const std::string& dbf, const std::string& mdx, const std::string& keyField,
                 const RowVisitor& visit, DataFacts* data, IndexFacts* index) {
  io::Stamp d = io::stampOf(dbf), m = io::stampOf(mdx);
  int rc = Look(dbf, mdx, keyField, visit, data, index);
  // What another program that does not lock leaves for a moment (rows
  // past the count, an index a row short or long) is looked at again a few
  // times, milliseconds apart, for as long as the files change; the last
  // look's facts stand (its rows are not visited again).
  auto outOfStep = [&] {
    return data->code == 0 && (data->pastRows > 0 || data->countAbove ||
                               (index && index->code == 0 && index->keyLengthOk && !index->matches));
  };
  for (int look = 0; rc == 0 && outOfStep() && look < kLooks; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kLookWaitMs));
    io::Stamp d2 = io::stampOf(dbf), m2 = io::stampOf(mdx);
    if (d2 == d && m2 == m) break;  // nothing moved since the last look began: it is what it is
    d = d2;
    m = m2;
    DataFacts data2;
    IndexFacts index2;
    rc = Look(dbf, mdx, keyField, nullptr, &data2, index ? &index2 : nullptr);
    *data = data2;
    if (index) *index = index2;
  }
  return rc;
}

int setRowCount(const std::string& path, long rows) {
  io::File f;
  DataFacts d;
  if (LookAtData(path, f, &d) != 0) return e4data;
  // Under the table's lock, measured again: a door that locks is not
  // halfway through an append.
  io::FileLock lock;
  if (f.writable()) {
    io::Error e = lock.take(f, io::lockWait());
    if (e.code() == e4locked) {
      std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
      report(e4locked, path, fitLine({"the door is writing " + name + "; nothing was done, try again",
                                      "locked by another program; nothing done"}));
      return e4locked;
    }
  }
  if (LookAtData(path, f, &d) != 0) return e4data;
  if (int rc = Measure(f, &d)) return rc;
  std::uint64_t R = static_cast<std::uint64_t>(d.header.recordLength);
  if (rows != d.rowsPresent() || static_cast<std::uint64_t>(d.tailBytes) >= R) return e4data;
  if (!f.writable()) {
    report(e4access, path, "the table is read-only; its count was not set");
    return e4access;
  }
  std::uint64_t end = static_cast<std::uint64_t>(d.header.headerLength) + static_cast<std::uint64_t>(rows) * R;
  std::uint8_t count[4];
  put32(count, static_cast<std::uint32_t>(rows));
  std::uint8_t eof = kEofByte;
  // The count first: a stop after it leaves the rows counted right and at
  // most the tail to cut again.
  io::Error e;
  if (d.header.count != rows) e = f.write(count, sizeof count, kOffCount);
  if (!e && !d.eofByte) e = f.truncate(end);
  if (!e && !d.eofByte) e = f.write(&eof, 1, end);
  if (!e) e = f.sync();
  if (e) {
    int code = e.writeCode();
    report(code, path, fitLine({"setting the record count: " + e.text(), "count not set: " + e.text()}));
    return code;
  }
  return 0;
}

}  // namespace ks::table
