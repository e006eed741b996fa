// A second door, written on another dBASE library (Debian's libxbase64),
// at work beside the program under test, in that library's multi-user way:
// for each change it locks the data file, changes it and unlocks.
//
//   ks_door_xbase run HOME GAMES LOG STOP SEED
//
// What it does and logs is what ks_door_standin's run does (see there),
// with players named "X<SEED> <n>"; its players are found by reading the
// table (its own index would be an .NDX, which the program does not keep).
// It writes no .MDX: the program (or the stand-in beside it) finds the
// index short of its rows and builds it again.
//
// What this library does about locks, as strace shows for libxbase64 3.1.2:
//  - The table calls (OpenDatabase, AppendRecord, GetRecord, PutRecord)
//    take no lock at all, whatever its lock mode (XB_DBASE5_LOCK_MODE,
//    ...) and AutoLockOn: the locking code of those calls is not built.
//  - Each of them reads the 32-byte header again first; AppendRecord then
//    writes the row at the count it read, the end-of-file byte and the
//    header with the count plus one; PutRecord writes the row and the
//    header (the count as it read it). So without a lock, a row another
//    program appends between its read and its write is counted away.
//  - A door locks for itself: xbXBase::LockFile(fd, XB_LOCK, 0) is
//    fcntl(fd, F_SETLK, F_WRLCK, SEEK_CUR, start 0, length 0), a
//    traditional per-process lock from the file's current offset to the
//    end of every offset (from 0 after an lseek to 0: the whole file),
//    tried LockRetryCount times (5) a second apart, then XB_LOCK_FAILED.
//    The lock classes' own calls (dbaseLock::LockRecord: one byte at the
//    current offset; LockTable: refused, XB_LOCK_FAILED) lock less or
//    nothing. Such a lock conflicts with the program's whole-file
//    open-file-description locks both ways.
//  - The header it writes keeps the count and date, and sets byte 29 (the
//    language driver) to 0.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <xbase64/xbase64.h>

// Debian's libxbase64 3.1.2 reads a 4-byte little-endian number into an
// 8-byte local and returns it with its upper half uninitialised on LP64
// machines, so record counts come out as garbage. These two definitions
// take the place of the library's (it calls them through the PLT).
xbLong xbXBase::GetLong(const char* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
xbULong xbXBase::GetULong(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "ks_door_xbase: %s\n", what);
  return 1;
}

// Field numbers from 0, as this library counts them.
constexpr xbShort kName = 0, kRating = 1, kClass = 2, kLastDate = 7, kFirstScreen = 8, kLastScreen = 15;
constexpr xbShort kGameNumbr = 0, kWhite = 1, kBlack = 3, kStatus = 5, kLastMove = 30;

std::string Trim(std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

std::string Text(int n, int width, char lead) {
  std::string s = std::to_string(n);
  return lead + std::string(static_cast<std::size_t>(width - 1) - s.size(), '0') + s;
}

class Door {
 public:
  Door(const std::string& home, const std::string& games, FILE* log, unsigned seed)
      : players_(&x_), games_(&x_), log_(log), rnd_(seed), prefix_("X" + std::to_string(seed) + " ") {
    ok_ = players_.OpenDatabase((home + "/PLAYER.DBF").c_str()) == XB_NO_ERROR &&
          games_.OpenDatabase((home + "/" + games).c_str()) == XB_NO_ERROR;
  }
  ~Door() {
    players_.CloseDatabase();
    games_.CloseDatabase();
  }
  bool ok() const { return ok_; }

  void step() {
    int r = static_cast<int>(rnd_() % 100);
    if (r < 30 || mine_.size() < 2)
      addPlayer();
    else if (r < 70)
      visit();
    else if (r < 85)
      addGame();
    else
      move();
  }

 private:
  // The whole data file locked (from offset 0, to the end of every offset).
  bool lock(xbDbf& d) {
    int fd = d.GetDbfFileNo();
    ::lseek(fd, 0, SEEK_SET);
    if (x_.LockFile(fd, XB_LOCK, 0) == XB_NO_ERROR) return true;
    std::fprintf(log_, "fail lock\n");
    return false;
  }
  void unlock(xbDbf& d) {
    int fd = d.GetDbfFileNo();
    ::lseek(fd, 0, SEEK_SET);
    x_.LockFile(fd, XB_UNLOCK, 0);
  }

  void addPlayer() {
    if (!lock(players_)) return;
    std::string name = prefix_ + std::to_string(++count_);
    std::string date = Text(++stamp_, 8, 'D');
    players_.BlankRecord();
    players_.PutField(kName, name.c_str());
    players_.PutField(kRating, "1500");
    players_.PutField(kClass, "P");
    players_.PutField(kLastDate, date.c_str());
    for (xbShort j = kFirstScreen; j <= kLastScreen; ++j) players_.PutField(j, "7");
    xbShort rc = players_.AppendRecord();
    unlock(players_);
    if (rc != XB_NO_ERROR) {
      std::fprintf(log_, "fail player %d\n", rc);
      --count_;
      return;
    }
    mine_.push_back(name);
    std::fprintf(log_, "player %s|%s\n", name.c_str(), date.c_str());
  }

  void visit() {
    if (!lock(players_)) return;
    const std::string& name = mine_[rnd_() % mine_.size()];
    std::string date = Text(++stamp_, 8, 'D');
    xbLong found = 0;
    for (xbLong r = 1; r <= players_.NoOfRecords() && !found; ++r)
      if (players_.GetRecord(r) == XB_NO_ERROR && Trim(players_.GetField(kName)) == name) found = r;
    xbShort rc = XB_NO_ERROR;
    if (found) {
      players_.PutField(kLastDate, date.c_str());
      rc = players_.PutRecord(found);
    }
    unlock(players_);
    if (!found)
      std::fprintf(log_, "miss %s\n", name.c_str());
    else if (rc != XB_NO_ERROR)
      std::fprintf(log_, "fail visit %d\n", rc);
    else
      std::fprintf(log_, "player %s|%s\n", name.c_str(), date.c_str());
  }

  void addGame() {
    if (!lock(games_)) return;
    long number = games_.NoOfRecords() + 1;
    char num[24];
    std::snprintf(num, sizeof num, "%7ld", number);
    std::string move = Text(++stamp_, 5, 'm');
    games_.BlankRecord();
    games_.PutField(kGameNumbr, num);
    games_.PutField(kWhite, mine_[rnd_() % mine_.size()].c_str());
    games_.PutField(kBlack, mine_[rnd_() % mine_.size()].c_str());
    games_.PutField(kStatus, "A");
    games_.PutField(kLastMove, move.c_str());
    xbShort rc = games_.AppendRecord();
    bool placed = rc == XB_NO_ERROR && games_.GetCurRecNo() == number;
    unlock(games_);
    if (rc != XB_NO_ERROR || !placed) {
      std::fprintf(log_, "fail game %d\n", rc);
      return;
    }
    mine_games_.push_back(number);
    std::fprintf(log_, "game %ld|%s\n", number, move.c_str());
  }

  void move() {
    if (mine_games_.empty()) return addGame();
    if (!lock(games_)) return;
    long number = mine_games_[rnd_() % mine_games_.size()];
    std::string move = Text(++stamp_, 5, 'm');
    bool ours = games_.GetRecord(number) == XB_NO_ERROR && std::atol(games_.GetField(kGameNumbr)) == number;
    xbShort rc = XB_NO_ERROR;
    if (ours) {
      games_.PutField(kLastMove, move.c_str());
      rc = games_.PutRecord(number);
    }
    unlock(games_);
    if (!ours)
      std::fprintf(log_, "miss game %ld\n", number);
    else if (rc != XB_NO_ERROR)
      std::fprintf(log_, "fail move %d\n", rc);
    else
      std::fprintf(log_, "game %ld|%s\n", number, move.c_str());
  }

  xbXBase x_;
  xbDbf players_, games_;
  bool ok_ = false;
  FILE* log_;
  std::mt19937 rnd_;
  std::string prefix_;
  int count_ = 0;
  int stamp_ = 0;
  std::vector<std::string> mine_;
  std::vector<long> mine_games_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 || std::string(argv[1]) != "run") return Fail("usage: run HOME GAMES LOG STOP SEED");
  FILE* log = std::fopen(argv[4], "a");
  if (!log) return Fail("the log cannot be written");
  std::setvbuf(log, nullptr, _IOLBF, 0);
  std::string stop = argv[5];
  unsigned seed = static_cast<unsigned>(std::strtoul(argv[6], nullptr, 10));
  {
    Door door(argv[2], argv[3], log, seed);
    if (!door.ok()) return Fail("the tables cannot be opened");
    std::mt19937 pause(seed * 7919u + 3);
    struct stat st;
    while (::stat(stop.c_str(), &st) != 0) {
      door.step();
      std::this_thread::sleep_for(std::chrono::microseconds(200 + pause() % 3000));
    }
  }
  std::fclose(log);
  return 0;
}
