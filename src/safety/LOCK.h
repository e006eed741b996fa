// LOCK: the home directory's own advisory lock, so that two runs of this
// program (the command line, the full-screen program) never work on the
// same tables at once. The door does not know it and is not affected.
//
// The lock is an open-file-description write lock (F_OFD_SETLK, the whole
// file) on KSSYS.LCK in the home directory: the system drops it when its
// holder ends, however it ends, so a lock left by a run that crashed never
// blocks. A write lock needs the file open for writing, and the file is
// made readable and writable by its owner and group only, so a user who
// may not change the tables cannot hold it. While held, the file tells who
// holds it (process id, what it runs, since when); the file itself stays.
//
// The lock file is input like any other: it is opened without following a
// link, only as a regular file with one name (anything else is refused,
// named, and nothing is written), and written only when this program made
// it or it holds a holder's lines as this program writes them (so a file
// that is not ours is never cut). Its lines are read only through the
// descriptor that holds or has just tried the lock.
#pragma once

#include <string>

#include "platform/table/fileio.h"

namespace ks::lock {

// Who holds the lock, as its file tells (empty fields when it could not be
// read).
struct Holder {
  long pid = 0;
  std::string command;  // what it runs ("kssys recalc")
  std::string since;    // when it took the lock, local time, "YYYY-MM-DD HH:MM:SS"
  // "kssys recalc (process 1234, since 2024-05-01 03:00:01)", or
  // "another run of kssys" when nothing could be read.
  std::string describe() const;
};

// The lock file's name in the home directory.
constexpr const char* kLockFileName = "KSSYS.LCK";

class HomeLock {
 public:
  enum class Result {
    Taken,        // held until release() or destruction
    Busy,         // another process holds it (holder() says who)
    Unavailable,  // the lock file cannot be made, opened or used (error() says why)
  };

  HomeLock() = default;
  ~HomeLock() { release(); }
  HomeLock(const HomeLock&) = delete;
  HomeLock& operator=(const HomeLock&) = delete;

  // Takes the lock of the home directory home for command. waitSeconds 0:
  // one try; above 0: tries again until that many seconds have passed;
  // below 0: waits for ever. onWait, when given, is called once when the
  // first try finds the lock held and the call goes on waiting.
  Result take(const std::string& home, const std::string& command, double waitSeconds = 0,
              void (*onWait)(const Holder&) = nullptr);
  // Gives the lock back (nothing when not held). The file stays.
  void release();

  bool held() const { return held_; }
  const Holder& holder() const { return holder_; }
  const std::string& error() const { return error_; }
  // Unavailable because a file is there that must not be used as the lock
  // file (a link, a directory, a file with another name): something to
  // remove, not a home that cannot be written.
  bool refused() const { return refused_; }
  const std::string& path() const { return path_; }

 private:
  bool open(const std::string& home);
  void writeHolder(const std::string& command);
  Holder readHolder() const;

  ks::table::io::File file_;
  bool created_ = false;
  bool held_ = false;
  bool refused_ = false;
  Holder holder_;
  std::string error_;
  std::string path_;
  std::string home_;  // its real path, while held
};

// Whether this process holds the lock of home now (through any HomeLock):
// a second take in the same process would find it busy.
bool HeldHere(const std::string& home);

// Reads the holder recorded in the lock file at path (never through a
// link; empty fields when it is not a holder's lines).
Holder ReadHolder(const std::string& path);
// The holder the text of a lock file names; empty fields unless it is
// exactly the lines this program writes.
Holder ParseHolder(const std::string& text);

}  // namespace ks::lock
