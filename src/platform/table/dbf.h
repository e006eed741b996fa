// The data file (.DBF): header and field descriptors, the records (read
// and written back through its RecordCache, dbf_cache.h), the deletion
// flag, and the copy-and-rename used by pack and zap.
//
// Write-back: appended records collect in memory (a contiguous tail after
// the records on disk), and a changed record is kept as a dirty copy; reads
// see them. flush() writes the dirty records and the tail in contiguous
// runs, then the end-of-file byte after the last record, then the header
// (count, date): a crash at any moment leaves a header count that matches
// whole records on disk. The cache is flushed by close(), by scan() (so
// pack, zap, reindex and the index checks read a current file), by
// setProduction(), and when it grows beyond dataCacheBytes().
//
// States: closed -> open -> (failed). A file that fails a write, or turns
// out damaged while open, is failed until it is closed: every further
// change returns the code of that first failure and writes nothing.
//
// Other programs (the door on its nodes) write the same file while it is
// open here. Every write is made under the file's lock (the caller, Table,
// holds it: a door whose dBASE library locks waits for it), and before
// anything is written the header's count is read again (sync):
//  - rows appended meanwhile are taken in: the count and the rows on disk
//    grow by them, and the rows appended here and not yet written move
//    after them (takeMoved says from which number on, and by how much);
//  - with fixed numbers (the caller has used the numbers of the rows it
//    appends in what it wrote, as a game number), rows appended meanwhile
//    stop the flush instead: nothing held is written and the file is
//    failed with e4changed, reported;
//  - a file made shorter, or replaced by another file at its name, is
//    failed the same way when changes are held (its rows are no longer
//    where this program had them); with nothing held, refresh() follows it;
//  - any change by another program leaves the rows' index stale
//    (takeStale): whoever keeps one rebuilds it from the rows.
// A changed row is written field by field over the row as it is on disk
// then: a field another program changed since this program read the row,
// and this program did not, keeps the other's value.
// A program that does not lock can still be writing at the same moment:
// the writes that could go over its rows (the new rows, the count, the cut
// of a shortened file) look at the file once more as their last step
// (io::File::writeIf) and, when it changed, take in what it wrote and go
// again, so that neither side's rows are written over; the count is never
// set below rows another program counted.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/table/dbf_cache.h"
#include "platform/table/fileio.h"

namespace ks::table {

struct FieldDef {
  std::string name;  // upper case, at most 10 characters
  char type = 'C';
  int width = 0;
  int decimals = 0;
  int offset = 0;  // in the record, after the deletion flag
};

// A data file's header as read and checked: every check that opening makes
// but the record count's agreement with the file's size.
struct DbfHeader {
  std::vector<std::uint8_t> bytes;  // the whole header, headerLength bytes
  std::vector<FieldDef> fields;
  std::uint8_t version = 0;
  long long count = 0;  // as stored
  int headerLength = 0;
  int recordLength = 0;
};
// Reads the header of the file open in f (size bytes). 0, or e4format (no
// dBASE IV data file), e4data (a damaged header: *what, and the header
// offset concerned in *offset, -1 when none) or e4read. Reports nothing.
int readHeader(const io::File& f, long long size, DbfHeader* out, std::string* what, long* offset);

class DbfFile {
 public:
  enum class State { Closed, Open, Failed };

  DbfFile() = default;
  // Its cache reads through its file: it stays where it was made.
  DbfFile(const DbfFile&) = delete;
  DbfFile& operator=(const DbfFile&) = delete;

  // 0, or e4open (missing: not reported), or, reported through the hook:
  // e4notfile (not a regular file), e4access (no permission), e4read,
  // e4format (not a dBASE data file), e4data (damaged). Whole rows past the
  // count are reported (e4rows) and the file opens.
  int open(const std::string& path);
  // What lies past the count on disk: whole rows, then other bytes.
  int pastCount(long* rows, long* bytes);
  // Creates the file; exclusive unless told otherwise. 0, e4create (exists /
  // cannot create), e4parm (a bad field list), e4write / e4full.
  int create(const std::string& path, const std::vector<FieldDef>& fields, bool exclusive = true);
  // Flushes the cache (unless failed) and closes. 0, or the code of the
  // failure: that of a failed flush, or of an earlier one, the changes
  // since then being lost.
  int close();
  // Writes what the cache holds. 0 or the failure code (the file is then
  // failed; what is cached stays readable, nothing more is written).
  int flush();
  // The record count in the header on disk now; -1 when it cannot be read.
  long countOnDisk();
  // Forgets every change held (they could not be written): nothing of
  // them is written.
  void dropChanges() {
    count_ = cache_.onDisk();
    resetCache();
    cache_.dropReadCopies();
    moved_.clear();
  }
  // Bytes the cache holds: the tail, the dirty copies and their lookup.
  std::size_t cachedBytes() const { return cache_.bytes(); }

  // The cache holds more than dataCacheBytes(): the owner flushes it once
  // the change at hand is complete.
  bool full() const;

  // Rows appended here but not yet written that a sync moved: those from
  // `from` on are now numbered `by` higher. False when there are no more.
  struct Moved {
    long from = 0;
    long by = 0;
  };
  bool takeMoved(Moved* m);
  // Whether rows changed under an index since the last call (another
  // program's change, or rows taken in).
  bool takeStale();
  // Whether the last rewrite kept another program's change to a row's key
  // (the keys it handed to kept are not all the keys now).
  bool takeKeysMoved() {
    bool k = keysMoved_;
    keysMoved_ = false;
    return k;
  }
  // Fixed numbers (see above).
  void setFixedNumbers(bool on, bool lookAgain = false) {
    fixedNumbers_ = on;
    lookAgain_ = on && lookAgain;
  }
  // The rows appended with fixed numbers since the open (or the last
  // look), looked at again a moment after they went out: 0 when they are
  // where they were written, else e4changed (see dbf.cpp). Done by close.
  int lookAgainAtTail();
  // The field an index keys the rows on (its offset in the row and its
  // width; 0: none): a changed row whose key another program changed is
  // another row now, and is not written over (see flush).
  void setKeyField(int offset, int width) {
    keyOff_ = offset;
    keyLen_ = width;
  }
  // With nothing held: the file as it is now (rows another program
  // appended or removed since it was read, or another file put at its
  // name, which is then opened). With changes held: the rows appended
  // meanwhile are taken in (sync). 0, or the failure. *changed: whether the
  // file was not as this program last saw it.
  int refresh(bool* changed = nullptr);

  State state() const { return state_; }
  bool isOpen() const { return state_ != State::Closed; }
  // The code of the failure that made the file failed, else 0.
  int failure() const { return failCode_; }
  const std::string& path() const { return path_; }
  long count() const { return count_; }
  int recordLength() const { return recLen_; }
  int headerLength() const { return headLen_; }
  const std::vector<FieldDef>& fields() const { return fields_; }
  std::uint8_t headerByte(int i) const { return header_[static_cast<std::size_t>(i)]; }
  // The open file (its stamp; nothing is read or written through it here).
  io::File& file() { return f_; }
  // Sets the file's last-write time to the present (io::File::stampNow),
  // noted as this program's own write; refused (EAGAIN, nothing set) when
  // another program wrote to the file since this program last did.
  io::Error stampNow(io::Stamp* out);

  // Record rec (1..count) into dst (recordLength bytes). 0 or an error.
  int read(long rec, char* dst);
  int write(long rec, const char* src);
  // Appends a record (to the cache; written by the next flush).
  int append(const char* src);
  int setDeletedFlag(long rec, bool deleted);
  // Production-index flags: in the header and in the descriptors of the
  // given fields (0-based).
  int setProduction(bool on, const std::vector<int>& keyFields);

  // Every record in order (from record from on), read in large chunks
  // after a flush (what a failed file still caches is read from the
  // cache). Stops at the first non-zero result of fn and returns it; a
  // read error gives e4read/e4data.
  int scan(const std::function<int(long rec, const char* row)>& fn, long from = 1);

  // Rewrites the file in place (the same file, for whoever else has it
  // open) with the rows that rows(emit) hands to emit, in order (emit
  // returns non-zero when a write failed: rows then stops and returns it):
  // each row written where it goes (rows that are already as they should
  // be are left alone), the count set, the end-of-file byte after the last
  // row and the file cut there. kept(newRec, row) sees each row of the new
  // file. Rows another program appends meanwhile follow them, those for
  // which keepAppended(rec, row) is true (all without it). Rows past the
  // count are kept aside first. The caller holds the lock. keepIfAll: when
  // the rows are those of the file as they are, nothing is written
  // (*unchanged). 0 or an error (reported). Not synced (the caller syncs
  // when its index is written too, so that the two change close together).
  // A crash in the middle leaves a mixture: the snapshot taken before the
  // change is what puts it back.
  // emit(row, from, read): from, the row of the file the new row was made
  // from (read: that row as it was read) when it stays at that place, so
  // that a change another program makes to it before it is written is kept
  // (written field by field, as a flush does); 0 and null otherwise.
  using Emit = std::function<int(const char* row, long from, const char* read)>;
  using RowSource = std::function<int(const Emit& emit)>;
  // sourceRows: -1 when rows() reads the file as it is (a pack); else the
  // number of rows of the file that rows() stands for (the caller's rows
  // replace rows 1..sourceRows): rows another program counted after those
  // follow, as rows appended meanwhile do.
  // keepFirst: rows 1..keepFirst stay as they are (neither read nor
  // written, nor handed to kept); rows() gives the rows from keepFirst + 1
  // on.
  int rewrite(const RowSource& rows, const std::function<void(long newRec, const char* row)>& kept, long* newCount,
              const std::function<bool(long rec, const char* row)>& keepAppended, bool keepIfAll, bool* unchanged,
              long sourceRows = -1, long keepFirst = 0);
  // A moment after a rewrite that moved rows, the places it wrote looked
  // at again (a program that does not lock may write a row it read before
  // the rewrite, at the place the row had then, after the rewrite put
  // another row there): such a row goes to its new place, the row that
  // was there is written back; a copy of a moved row that another
  // program's count takes past the new count is marked deleted. Nothing
  // of another program's own change to the rows is undone. 0 or a
  // failure; *mended: something was written (the index then follows the
  // rows).
  int lookAgainAfterRewrite(bool* mended);

 private:
  int fail(const io::Error& err, const char* what);
  int refuseOpen(const io::Error& err);
  int keepPastRows();
  int damaged(long rec, const char* what);
  int checkWritable();
  void stampDate();
  int writeHeaderCount(bool withCount);
  void resetCache();
  int afterChange();
  int sync(bool force = false);
  int writeChanged();
  void mergeRow(char* disk, const char* original, const char* ours) const;
  int appendTail();
  int rollBackTail(long base, long theirs, long mine = -1, const char* oursBytes = nullptr);
  io::Error markOwnRowsDeleted(long base, long first, long last, const char* ours, long* marked);
  void keepFixedRows(long base);
  void markForeign();
  void keptFixedRowsChanged(long first, long n, const char* bytes);
  std::uint64_t rowAt(long rec) const {
    return static_cast<std::uint64_t>(headLen_) + static_cast<std::uint64_t>(rec - 1) * static_cast<std::uint64_t>(recLen_);
  }
  int refuseChanged(const std::string& what);
  void track();
  void untrack();
  void noteOwnWrite();

  io::File f_;
  std::string path_;
  State state_ = State::Closed;
  int failCode_ = 0;
  std::vector<std::uint8_t> header_;  // the whole header, H bytes
  std::vector<FieldDef> fields_;
  long count_ = 0;
  int recLen_ = 0;
  int headLen_ = 0;
  bool dated_ = false;
  long pastRows_ = 0;  // whole rows found past the count, not yet kept
  std::vector<char> scratch_;  // one row

  // The rows held in memory: records 1..cache_.onDisk() are on disk (and
  // in the header on disk), the tail after them runs to count_. Its clean
  // copies are dropped whenever the cache is written or the file changed.
  RecordCache cache_;
  bool headerDirty_ = false;

  // What this program last saw of the file or left in it (see sync).
  std::string key_;  // the file the name stands for (where a link points)
  io::Stamp known_;
  unsigned long knownGen_ = 0;
  bool fixedNumbers_ = false;
  bool lookAgain_ = false;        // fixed-number rows looked at again (see lookAgainAtTail)
  long fixedBase_ = -1;           // the count before the first row appended with fixed numbers
  std::vector<char> fixedRows_;  // the rows appended with fixed numbers since the open, looked at again at close
  int keyOff_ = 0, keyLen_ = 0;
  bool keysMoved_ = false;
  bool stale_ = false;
  // What the last rewrite moved, for its look again: each row's old and
  // new place, its bytes as read at the old one and as written at the new
  // one.
  struct MovedRow {
    long from, to;
  };
  struct RewriteLook {
    bool done = false;           // the rewrite went to its end
    long count = 0, before = 0;  // the rewrite's count (before another's were taken in) and the one before it
    std::chrono::steady_clock::time_point at;  // when its last write went out
    std::vector<MovedRow> rows;
    std::vector<char> bytes;  // two rows for each: as read, as written
    std::size_t start = 0;    // the oldest, while the rewrite fills them as a ring
  };
  RewriteLook look_;
  // A rewrite's moving rows and the rewrite itself (dbf.cpp).
  class MovingRows;
  class Rewriter;
  bool staleRowWrite(const char* now, const char* theirs, const char* ours) const;
  int lookAtMovedRows(const RewriteLook& look, bool* wrote);
  int markCopiesPastCount(const RewriteLook& look, long c, bool* wrote);
  std::vector<Moved> moved_;
};

// Watching data files for other programs' changes (a batch run that writes
// them wants to know). watchFile notes the file's stamp now; from then on
// every open and every sync of it here compares what is there with what
// this program last saw or left, and a difference is another program's
// change. watchState: bit kWatchWritten when this program wrote the file
// since, kWatchForeign when another program changed it (compared once more
// now). unwatchFiles forgets them all.
enum : int { kWatchWritten = 1, kWatchForeign = 2 };
int watchFile(const std::string& path);
int watchState(const std::string& path);
void unwatchFiles();

// The bound of a data file's write-back cache in bytes (default 4 MiB);
// 0 writes every change at once. For tests and benchmarks.
void setDataCacheBytes(std::size_t bytes);
std::size_t dataCacheBytes();

std::string upperName(const std::string& s);

}  // namespace ks::table
