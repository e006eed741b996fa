// The files of many directories looked at together: each directory listed
// once, the last-write time of the files wanted read on a pool of threads
// (directories, then chunks of their names, in turn), the results handed
// back directory by directory in the order they were asked for.
//
//   dos::DirectoryStamps scan;
//   scan.start(dirs, PickMoveFile);      // threads start at once
//   for (i ...) { const auto& s = scan.wait(i); ...; scan.release(i); }
//
// Thread safety: the chooser runs on the pool's threads and must be a pure
// function of the name. Nothing else of the program is touched by them: they
// open each directory (already resolved by start(), on the caller's thread),
// read it and state files relative to it. Only wait() and release() are
// called by the caller, from one thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dos {

// A name a scan takes: the key it stands for (a file number, from 1) and
// whether it is the key's preferred spelling (its exact name, against one
// that differs only in case).
struct Wanted {
  std::uint32_t key = 0;
  bool preferred = false;
};
// False: the name is not wanted.
using Chooser = bool (*)(const char* name, Wanted* out);

// The file of a key: the one of the preferred spelling when the directory
// lists it, else the first name listed for that key; its last-write time in
// the DOS directory form (dosStamp), when it is an ordinary file (a link is
// followed).
struct Stamp {
  std::uint32_t key;
  std::uint16_t date, time;
};

// What the scan found in one directory.
struct DirectoryFiles {
  std::string path;               // the directory, resolved ("" for none)
  bool listed = false;            // the directory could be opened and read
  std::vector<Stamp> stamps;      // by key, ascending; only ordinary files
  std::vector<std::string> other; // names the chooser did not take, when kept (keepOthers)
};

class DirectoryStamps {
 public:
  DirectoryStamps();
  ~DirectoryStamps();
  DirectoryStamps(const DirectoryStamps&) = delete;
  DirectoryStamps& operator=(const DirectoryStamps&) = delete;

  // Starts the scan of dirs (each resolved here: found whatever its case; ""
  // for a directory that is not to be scanned, which gives an empty result).
  // threads: 0 for about as many as the machine has cores; never more
  // than there are directories to list. keepOthers:
  // each directory's names the chooser passed over are kept too (the caller
  // looks at them instead of listing the directory again).
  void start(const std::vector<std::string>& dirs, Chooser choose, unsigned threads = 0, bool keepOthers = false);
  // The result of directory i, waiting for it.
  const DirectoryFiles& wait(std::size_t i);
  // Directory i's result is no longer needed (its memory goes). The scan
  // lists only a few directories ahead of those waited for and not released.
  void release(std::size_t i);
  // The threads the scan uses.
  unsigned threads() const { return static_cast<unsigned>(pool_.size()); }
  // The threads a scan uses by default: the machine's cores, at least 1.
  static unsigned defaultThreads();

 private:
  struct Dir;
  struct Task {
    std::size_t dir;
    std::size_t from, to;  // a chunk of its chosen names; from == to: the listing
  };
  // Takes tasks until stopped; inline_: until none is left (the caller's
  // thread, when no thread could be started).
  void work(bool inline_);
  void list(std::size_t i);
  void stat(const Task& t);
  void finishOne(std::size_t i);

  Chooser choose_ = nullptr;
  bool keepOthers_ = false;
  std::vector<std::unique_ptr<Dir>> dirs_;
  std::mutex mu_;
  std::condition_variable ready_, work_;
  std::deque<Task> chunks_;    // stats first ...
  std::deque<Task> listings_;  // ... then the next directory's listing
  bool stop_ = false;
  std::size_t left_ = 0;     // directories not yet done
  std::size_t ahead_ = 0;    // files listed whose directories are not released
  std::size_t listing_ = 0;  // directories being listed
  std::size_t waiting_ = 0;  // the last directory the caller waited for
  std::vector<std::thread> pool_;
};

}  // namespace dos
