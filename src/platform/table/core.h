// A table: its data file, its record buffer and the index kept current
// with the rows. The table calls (table.h) are a thin layer over this.
//
// States: closed; open; open with an index; failed (a write failed halfway
// or the data file turned out damaged: no further change is made until the
// table is closed). Index problems never reach the rows: an index that does
// not match its table is rebuilt from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/table/dbf.h"
#include "platform/table/mdx.h"

namespace ks::table {

// Rows first..last that a rewrite removes (none: last < first).
struct RemovedRows {
  long first = 0, last = -1;
};

class Table {
 public:
  Table() = default;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  ~Table() { close(); }

  int open(const std::string& path);
  int create(const std::string& path, const std::vector<FieldDef>& fields, bool exclusive = true);
  // Writes what the data file caches, then the index, and closes both. 0 or
  // the code of a failed write (now or earlier): after a failed data file
  // write the index is not written either (the next open finds it stale).
  int close();
  // Writes what the data file caches, then the index. 0 or the failure.
  // Rows another program appended meanwhile are taken in first (the rows
  // appended here follow them, and so does the position), and an index
  // kept over rows another program changed is rebuilt from the rows.
  int flush();
  // The numbers of the rows appended here are used in what is written:
  // rows another program appends meanwhile stop the flush (e4changed).
  void setFixedNumbers(bool on, bool lookAgain = false) { dbf_.setFixedNumbers(on, lookAgain); }

  // Locks. Every change is written under the whole-file write locks of the
  // data file and its index (io::FileLock: what another program's dBASE
  // library honours), taken for as long as the change takes and waiting up
  // to io::lockWait() for another program's lock; a lock that cannot be
  // had fails the change with e4locked, reported ("the door is writing
  // NAME.DBF; nothing was done, try again"), nothing written.
  //
  // lock() takes them for longer (a change that reads before it writes, so
  // that nobody writes in between): then the table is read again as it is
  // now (the header, the index when another program changed either file).
  // unlock() writes what is held and lets them go; close() does too.
  // Nested: counted. 0, e4locked, or the failure of the reading again.
  int lock();
  int unlock();
  bool isLocked() const { return lockDepth_ > 0; }
  // The table as it is now, without a lock: with nothing held, rows
  // another program appended, removed or rewrote since they were read here
  // are what reads give from now on (and the index is read again when it
  // changed). 0 or an error.
  int refresh();

  DbfFile& dbf() { return dbf_; }
  bool hasIndex() const { return mdx_.isOpen(); }
  MdxFile& mdx() { return mdx_; }

  // Opens the index at path and makes sure it matches the rows. want null:
  // the tag is the file's own; a stale or damaged file is rebuilt when its
  // key can be read from it, else refused (e4open missing, e4format,
  // e4index, e4notfile, e4access, e4read). want given: the index must be
  // that tag, and any file that is not is rebuilt (see i4open_build); a
  // missing one is still e4open. A rebuild keeps the old file aside and is
  // reported once, as is a refusal or a rebuild that failed.
  int openIndex(const std::string& path, const TagSpec* want = nullptr);
  // Creates (exclusively unless told otherwise) the index at path with one
  // tag and builds it.
  int createIndex(const std::string& path, const TagSpec& tag, bool exclusive = true);
  int reindex();
  // The index at path built again from the rows whatever it holds now: a
  // regular file in place (nothing kept aside), a missing one created,
  // anything else as openIndex(path, &tag) does it.
  int rebuildIndex(const std::string& path, const TagSpec& tag);
  void closeIndex();

  // Record buffer.
  long count() const { return dbf_.count(); }
  long recno() const { return recno_; }
  // The record (recordLength bytes) and kBufferPad bytes after it, 0, which
  // may be read (not written) past the record.
  char* buffer() { return buf_.data(); }
  static constexpr std::size_t kBufferPad = 64;
  int recordLength() const { return dbf_.recordLength(); }
  // Reads rec into the buffer; outside 1..count: blank buffer, position 0, e4parm.
  int go(long rec);
  void blank();
  int write(long rec);   // the buffer to row rec; the index follows
  int appendBlank();     // a blank row at the end, positioned on it
  int markDeleted(bool deleted);
  int pack();
  int zap(long first, long last);
  // Every row replaced by the n rows at rows (recordLength bytes each), as
  // pack does it: a new file beside the old one, its index built in bulk,
  // both put in place by renames.
  int replaceRows(const char* rows, long n);
  // Every row rewritten in place through each (see d4rewrite_rows).
  using Emit = std::function<int(const char* row)>;
  int rewriteRows(const std::function<int(long rec, const char* row, const Emit& emit)>& each,
                  const std::function<int(const Emit& emit)>& after);
  // Seeks key text (padded/cut to the key length): 0 exact (first in key
  // order), r4after positioned on the next key, r4eof at 0; e4parm without
  // an index.
  int seek(const char* text);

  // Debug-only invariant check of our own state (not of file bytes).
  bool invariant() const;

 private:
  // The parts of openIndex. checkIndex: the check of the index file at path
  // into *c (true when that settled it: *rc is openIndex's result);
  // openInStep opens an index known to be in step without a check,
  // judgeIndex judges one that opened soundly. rebuildIndexFile: the
  // rebuild *c calls for, at *at (path, or where a link leads), the old
  // bytes kept as *kept; nonzero when the lock could not be had, else *err.
  struct IndexCheck;
  bool checkIndex(const std::string& path, const TagSpec* want, IndexCheck* c, int* rc);
  bool openInStep(const std::string& path, const TagSpec* want, int* rc);
  bool judgeIndex(const std::string& path, const TagSpec* want, long long began, IndexCheck* c, int* rc);
  int rebuildIndexFile(const std::string& path, const io::PathInfo& pi, const IndexCheck& c, std::string* at,
                       std::string* kept, io::Error* err);
  int keyFieldOf(const std::string& expression) const;
  bool agreesAfterAll(const std::string& path);
  // The hash of the rows' (key, record) entries, as MdxFile::entryHash
  // sums them; *prefix, when given, the same for rows 1..prefixRows.
  std::uint64_t rowHash(int* rc, long prefixRows = 0, std::uint64_t* prefix = nullptr);
  int buildSorted(KeySorter& ks, int keyOff, int keyLen);
  // Writes a whole index of the rows into a new temporary file beside path:
  // *tmp, or what failed (the temporary file is then gone; rows that could
  // not be read count as EIO, no memory as ENOMEM).
  io::Error buildIndexTemp(const std::string& path, const TagSpec& tag, io::TempFile* tmp);
  // Writes a whole index of the rows into the regular file at path, in
  // place (the same file, for whoever has it open), under its lock.
  io::Error buildIndexInPlace(const std::string& path, const TagSpec& tag);
  // The tag as a new index of this table writes it: a book not read from a
  // file takes the table's language byte.
  TagSpec ofThisTable(TagSpec tag) const;
  int keyFor(const std::string& expression);
  int indexTrouble(int rc);
  int rewrite(long first, long last, bool packDeleted);
  // Replaces the rows with those rows() gives (and the rows another
  // program appends meanwhile that keepAppended keeps: all without it);
  // keepIfAll: when every row is kept, the file stays as it is.
  // removed: the rows first..last are what goes (rows() gives those after
  // them, and the rows before them stay as they are).
  int rewriteFrom(const DbfFile::RowSource& rows,
                  const std::function<bool(long rec, const char* row)>& keepAppended = nullptr,
                  bool keepIfAll = false, long sourceRows = -1, RemovedRows removed = RemovedRows());
  int afterRewrite(KeySorter& ks, bool keyed, bool removing, bool keysKept);
  void changed();
  void noteInStep();
  // The locks themselves (counted); lockRefused reports one that could not
  // be had.
  int hold();
  void letGo();
  int lockRefused(const io::Error& e, const std::string& path);
  // The index closed and opened again as it is on disk now.
  int reloadIndex();
  int indexOpened(const TagSpec* want, const std::string& path);
  // Whether this handle has anything to write (rows or index blocks).
  bool holdsChanges() const { return wrote_ || dbf_.cachedBytes() > 0 || mdx_.pending(); }
  int checkChange();
  // After a change of the rows: writes them when the cache is full.
  int settle(int rc);
  // Writes the data file's cache and follows what it found (below).
  int flushRows();
  int writeIndex();
  // Follows what the data file's last sync found: the position moves with
  // the rows appended here, and a stale index is rebuilt (rebuild false:
  // the caller is about to build it anyway).
  int followRows(bool rebuild = true);
  void sizeBuffers();

  DbfFile dbf_;
  MdxFile mdx_;
  std::string mdxPath_;
  int keyOff_ = 0;  // key field offset in the record
  int keyLen_ = 0;
  std::vector<char> buf_;
  std::vector<char> old_;  // the row diskRec_ as it is on disk
  long diskRec_ = 0;
  std::vector<std::uint8_t> key_;
  long recno_ = 0;
  bool wrote_ = false;  // a change made since the open (or the last flush)
  int lockDepth_ = 0;
  io::FileLock dbfLock_, mdxLock_;
  // The tag the index was opened as (openIndex's want), for reloadIndex.
  TagSpec want_;
  bool hasWant_ = false;
};

// An index is checked against its rows once per state of the two files:
// after a check finds them in step, and after this library wrote them
// (their last-write times then set to the nanosecond), the stamps of both
// files (io::Stamp) and the row count are noted for the process; an open
// that finds both files with the very same stamps trusts the index without
// reading it or the rows. Anything that changes either file (another
// program appending a row or rewriting a key, a file put in its place)
// changes a stamp, and the next open checks again. A state whose times are
// not yet behind the file system's clock when it is checked is not noted
// (a change in the same clock step could leave the times alone).
// Forgets every state noted (tests, benchmarks).
void forgetCheckedIndexes();

// The path with ext (".DBF") added when its last component has none.
std::string withExtension(const std::string& path, const char* ext);
// The path's directory with a trailing '/', or "" for a bare name.
std::string dirOf(const std::string& path);
std::string baseNameOf(const std::string& path);  // no directory, no extension

}  // namespace ks::table

struct DATA4;
namespace ks::table {
// The core table behind a handle (null for null).
Table* tableOf(DATA4* d);

}  // namespace ks::table
