// The file-system seam of the table library: every read, write, truncate,
// sync and rename goes through here. Tests plan faults: fail the Nth
// mutating operation (EIO), report a full disk from the Nth on (ENOSPC), or
// kill the process at the Nth (a write is then done half, to leave a torn
// block), which is how crash tests stop a child in the middle of a pack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ks::table::io {

struct FaultPlan {
  long failAt = 0;    // this mutating operation fails with EIO (1-based)
  long fullFrom = 0;  // from this operation on, writes and truncates fail
                      // with ENOSPC (renames still work, as on a full disk)
  long killAt = 0;    // the process is killed (SIGKILL) at this operation
};
void setFaults(const FaultPlan& plan);  // also restarts the count
void clearFaults();
long mutatingOps();  // operations counted since the last setFaults
// Whether File::sync reaches the disk (on by default; fuzzers turn it off).
void setSyncEnabled(bool on);

class File {
 public:
  File() = default;
  ~File() { close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& o) noexcept : fd_(o.fd_), writable_(o.writable_) { o.fd_ = -1; }
  File& operator=(File&& o) noexcept;

  // Opens an existing file, read-write when allowed, else read-only.
  // 0 or an errno value.
  int open(const std::string& path);
  // Creates a file; exclusive: fails with EEXIST when it exists.
  int create(const std::string& path, bool exclusive);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  bool writable() const { return writable_; }

  // Reads up to n bytes at off; the number read, or -1.
  long read(void* buf, std::size_t n, std::uint64_t off) const;
  // 0 or an errno value (a short write is an error: ENOSPC).
  int write(const void* buf, std::size_t n, std::uint64_t off);
  int truncate(std::uint64_t size);
  int sync();
  // -1 when unknown.
  long long size() const;

 private:
  int fd_ = -1;
  bool writable_ = false;
};

int renameFile(const std::string& from, const std::string& to);
// Puts the finished file tmp in place at path in one step: exclusive, it
// fails with EEXIST when path exists (a hard link, then tmp is removed);
// otherwise it replaces path (a rename). So a crash never leaves a
// half-written file under the real name.
int publishFile(const std::string& tmp, const std::string& path, bool exclusive);
int removeFile(const std::string& path);
// Syncs the directory holding path (after a rename).
void syncDir(const std::string& path);

// Copies the regular file from (a link is followed) to the new file to:
// exclusive (EEXIST when to exists, a link at to is never followed), with
// from's permission bits and last-write time. A reflink where the file
// system has them (the copy shares the blocks until either file changes),
// else the bytes. Synced before it returns; with sync false only its
// writing-out is started, and the caller syncs it (syncFile) before it
// relies on it. One mutating operation of the fault plan (a full disk
// fails it with ENOSPC; a kill leaves half a copy). On failure nothing is
// left at to. 0 or an errno value.
int copyFile(const std::string& from, const std::string& to, bool sync = true);
// Syncs the files at paths (their data and what makes them findable),
// several at once so that the file system can commit them together. 0 or
// the first errno value.
int syncFiles(const std::vector<std::string>& paths);
// A second name to for the file from (a link at from is followed): no room
// is needed, so on a full disk it still works, like a rename. Exclusive.
// 0 or an errno value (EXDEV across file systems, EPERM or ENOTSUP where
// the file system has no hard links).
int linkFile(const std::string& from, const std::string& to);

}  // namespace ks::table::io
