// SNAPSHOT, where a run's own writes ended: recorded while a run works,
// for each data file it copied, so that when the run is put back after a
// crash the rows another program (the door) appended after the run's last
// write are known, and carried into the table put back, and the rows it
// rewrote that the run never wrote are known, and named.
//
// Beside the copy STORED of a data file in the snapshot folder:
//   STORED.writes   "kestrova-lastwrite 2", "boot ID", "header H",
//                   "record R", "rows N" (one per line; N twenty digits,
//                   written again in place whenever it changes), zeros up
//                   to byte 256: ID the boot the run worked in, H and R
//                   the header and record lengths of the copy, N how many
//                   rows from the first the run's own writes reach (the
//                   copy's rows to begin with; a write that ends a row,
//                   the count it writes, or a whole file it puts there
//                   raise it; a cut lowers it). From byte 256 on, one bit
//                   for each row the run wrote any byte of (row k: byte
//                   256 + (k-1)/8, bit (k-1)%8).
//   STORED.carried  made by a recovery before it writes the table over:
//                   "kestrova-carried 1", "after A", "present P", "rows C",
//                   then the C rows another program appended, as they
//                   were; A the rows of the table once they follow its
//                   own, P the rows the file held before it was written
//                   over.
// Each is written before the write it tells of, and not synced: they
// are believed only in the boot that wrote them (a process that was killed
// leaves them as it wrote them; a machine that stopped may not).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "safety/SNAPSHOT.h"
#include "platform/table/fileio.h"

namespace ks::snapshot {

namespace io = ks::table::io;

class WriteRecord {
 public:
  WriteRecord();
  ~WriteRecord();
  WriteRecord(const WriteRecord&) = delete;
  WriteRecord& operator=(const WriteRecord&) = delete;

  // Records from start() on the writes of this process to the data file
  // at path (absolute, links followed), whose copy is the entry e of the
  // snapshot folder folder, just made. The record's file is made here.
  // 0 or an errno value (the run then has no record of that table:
  // nothing of it is carried).
  int add(const std::string& folder, const Entry& e, const std::string& path);
  // add() for every data file (.DBF) the snapshot snap of home holds.
  void addDataFiles(const Info& snap, const std::string& home);
  // Through the file-system seam's observer, until stop().
  void start();
  void stop();
  // The run has ended well (its snapshot is kept as a backup, or removed):
  // the record's files go, only a recovery needs them.
  void remove();
  // One change the seam tells of (the observer's work): 0, or the errno
  // value of a record that could not be written first (the change is then
  // refused, so the record never tells less than the run wrote).
  int observe(const io::Change& c);

  struct Table;

 private:
  std::vector<std::unique_ptr<Table>> tables_;
  io::ChangeObserver previous_ = nullptr;
  bool started_ = false;
};

// What a recovery did with the rows of one data file beyond the run.
struct Carried {
  std::string path;              // the data file (full path)
  long rows = 0;                 // rows another program appended, carried
  std::vector<long> rewritten;   // rows it rewrote that the run had not written
  std::string why;               // why rows could not be carried ("" when none had to be)
};

// For PutBack with carrying: the plan for the data file entry e of snap,
// read under the lock of the present file to, before it is written over.
// Nothing to do (false) when e has no record, or one that cannot be
// believed. On true, rows is what is to follow the copy's rows, and *out
// tells what was found.
struct CarryPlan {
  std::vector<char> rows;  // whole rows, record length each
  long count = 0;          // the copy's rows: the carried ones follow them
  long recordLength = 0;
  Carried found;
};
bool PlanCarry(const Info& snap, const Entry& e, io::File& to, const std::string& target, CarryPlan* plan);
// Appends the planned rows to the table put back at path through the
// table library (its index follows): 0 or the library's code.
int AppendCarried(const std::string& path, const CarryPlan& plan);

}  // namespace ks::snapshot
