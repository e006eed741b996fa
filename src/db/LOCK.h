// LOCK: the home directory's own advisory lock, so that two runs of this
// program (the command line, the full-screen program) never work on the
// same tables at once. The door does not know it and is not affected.
//
// The lock is flock(2) on the file KSSYS.LCK in the home directory: the
// system drops it when its holder ends, however it ends, so a lock left by
// a run that crashed never blocks. While held, the file tells who holds it
// (process id, what it runs, since when); the file itself stays.
#pragma once

#include <string>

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
    Unavailable,  // the lock file cannot be made or opened (error() says why)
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
  // A hold for a command that only reads the tables (the standings, a
  // rating history): any number of them hold it at once, and a run that
  // changes the tables (take) waits for them, as they wait for it (Busy
  // while one is at work; waitSeconds and onWait as for take). The lock
  // file is never made: when there is none, no run is at work and nothing
  // needs holding (Taken, held() false). When the file can be written it
  // names the reader, so that a run kept waiting can say who holds it.
  Result share(const std::string& home, const std::string& command, double waitSeconds = 0,
               void (*onWait)(const Holder&) = nullptr);
  // Gives the lock back (nothing when not held). The file stays.
  void release();

  bool held() const { return held_; }
  const Holder& holder() const { return holder_; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  bool open(const std::string& home, bool create);
  void writeHolder(const std::string& command);
  Result acquire(int operation, const std::string& command, double waitSeconds,
                 void (*onWait)(const Holder&));

  int fd_ = -1;
  bool held_ = false;
  Holder holder_;
  std::string error_;
  std::string path_;
};

// Reads the holder recorded in the lock file at path.
Holder ReadHolder(const std::string& path);

}  // namespace ks::lock
