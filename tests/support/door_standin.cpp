// A stand-in for the door on one of its nodes: another program that writes
// the door's tables while the program under test works on them. It uses
// the same table library as a dBASE IV program of its own would use one.
//
// One change and its end (a door that opens and closes its table for each
// write, and takes no locks):
//   ks_door_standin append TABLE COUNT TEXT    appends COUNT rows; in each,
//                                              field 1 is TEXT and the row's
//                                              number (from 1 in this call),
//                                              every other field TEXT cut to
//                                              its width
//   ks_door_standin rewrite TABLE ROW FIELD TEXT   sets one field of one row
//   ks_door_standin zap TABLE FIRST LAST           removes rows
// TABLE is the .DBF's path. Prints the numbers of the rows it wrote, one a
// line.
//
// A door at work for a while, the way callers use it (until STOP exists):
//   ks_door_standin run KIND HOME GAMES LOG STOP SEED
// KIND is the way the door keeps its tables:
//   open-close   opens and closes a table for every write, takes no locks
//   session      holds the player table and the game table open for the
//                whole run, as a door holds them for a caller's session,
//                with a dBASE library's multi-user habits: for each change
//                it locks the table (and its index), reads the header
//                again (and the index, when another program changed
//                them), appends or rewrites, updates its index, unlocks
// HOME holds PLAYER.DBF; GAMES is an area's game table (a path from HOME).
// At random moments it adds a player of its own (named "D<SEED> <n>"), finds
// one of its players by name and writes his last_date, starts a game
// between two of its players (its game number is its row, as the door
// numbers games) and writes a move into one of its games. LOG gets a line
// for each write, once it is made:
//   player NAME LASTDATE      the player's row as the door left it
//   game NUMBER LASTMOVE      the game numbered NUMBER as the door left it
//   miss NAME                 the door could not find its own player
//   fail WHAT CODE            a change the table refused (nothing written)
// Exit status 0, or 1 when anything failed (the message on stderr).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/table/table.h"

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "ks_door_standin: %s\n", what);
  return 1;
}

const TAG4INFO kPlayerTag[] = {{"PLAYER", "NAME", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
const TAG4INFO kGameTag[] = {{"GAMES", "STATUS", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};

// The fields the door writes (numbers of the door's own layout).
constexpr int kName = 1, kRating = 2, kClass = 3, kLastDate = 8, kFirstScreen = 9, kLastScreen = 16;
constexpr int kGameNumbr = 1, kWhite = 2, kBlack = 4, kStatus = 6, kLastMove = 31;

std::string MdxOf(const std::string& dbf) { return dbf.substr(0, dbf.size() - 4) + ".MDX"; }

std::string Trim(std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

int OneChange(int argc, char** argv) {
  std::string op = argv[1];
  CODE4 cb;
  d4init(&cb);
  d4locking(0);  // a door that opens and closes its tables takes no locks
  cb.auto_open = 0;
  DATA4* d = d4open(&cb, argv[2]);
  if (!d) return Fail("the table cannot be opened");
  cb.open_error = 0;
  i4open(d, MdxOf(argv[2]).c_str());  // a table without an index is written without one
  int rc = 0;
  if (op == "append" && argc == 5) {
    long count = std::atol(argv[3]);
    for (long i = 1; rc == 0 && i <= count; ++i) {
      rc = d4append_blank(d);
      for (int j = 1; rc == 0 && j <= d4num_fields(d); ++j) {
        std::string text = argv[4];
        if (j == 1) text += " " + std::to_string(i);
        f4assign(d4field_j(d, j), text.c_str());
      }
      if (rc == 0) rc = d4write(d, d4recno(d));
      if (rc == 0) std::printf("%ld\n", d4recno(d));
    }
  } else if (op == "rewrite" && argc == 6) {
    long row = std::atol(argv[3]);
    rc = d4go(d, row);
    if (rc == 0) f4assign(d4field_j(d, std::atoi(argv[4])), argv[5]);
    if (rc == 0) rc = d4write(d, row);
    if (rc == 0) std::printf("%ld\n", row);
  } else if (op == "zap" && argc == 5) {
    rc = d4zap(d, std::atol(argv[3]), std::atol(argv[4]));
  } else {
    d4close(d);
    return Fail("unknown operation or wrong arguments");
  }
  int closed = d4close(d);
  if (rc || closed) return Fail("a table call failed");
  return 0;
}

// The door at work (see the top of this file).
class Door {
 public:
  Door(bool session, std::string home, std::string games, FILE* log, unsigned seed)
      : session_(session), player_(home + "/PLAYER.DBF"), games_(home + "/" + games), log_(log), rnd_(seed),
        prefix_("D" + std::to_string(seed) + " ") {
    d4init(&cb_);
    cb_.auto_open = 0;
    cb_.open_error = 0;
    d4locking(session ? 1 : 0);
    d4lock_wait(30);  // a caller waits: the door never gives up a change for a short wait
  }
  ~Door() {
    d4close(p_);
    d4close(g_);
  }

  void step() {
    int r = static_cast<int>(rnd_() % 100);
    if (r < 25 || mine_.size() < 2)
      addPlayer();
    else if (r < 65)
      visit();
    else if (r < 85)
      addGame();
    else
      move();
  }

  // The last look: the tables as the door leaves them (a lagging index of
  // the player table, after another door's appends, made current).
  void finish() {
    if (DATA4* p = table(p_, player_, kPlayerTag)) {
      if (d4lock(p) == 0) d4unlock(p);
      done(p);
    }
    if (DATA4* g = table(g_, games_, kGameTag)) {
      if (d4lock(g) == 0) d4unlock(g);
      done(g);
    }
  }

 private:
  // The table for one change: the one held for the session, locked and
  // read again; or opened now.
  DATA4* table(DATA4*& held, const std::string& path, const TAG4INFO* tags) {
    if (session_ && held) {
      if (int rc = d4lock(held)) {
        std::fprintf(log_, "fail lock %d\n", rc);
        return nullptr;
      }
      return held;
    }
    DATA4* d = d4open(&cb_, path.c_str());
    if (!d) {
      std::fprintf(log_, "fail open %d\n", cb_.error_code);
      return nullptr;
    }
    if (!i4open_build(d, MdxOf(path).c_str(), tags)) {
      std::fprintf(log_, "fail index %d\n", cb_.error_code);
      d4close(d);
      return nullptr;
    }
    if (session_) {
      held = d;
      if (int rc = d4lock(held)) {
        std::fprintf(log_, "fail lock %d\n", rc);
        return nullptr;
      }
    }
    return d;
  }
  // The change is over: unlocked (session) or closed. 0 or the failure.
  int done(DATA4* d) {
    if (session_) return d4unlock(d);
    return d4close(d);
  }

  std::string text(int n, int width, char lead) {
    // The last width - 1 digits (a long session wraps round).
    std::string s = std::to_string(n);
    std::size_t w = static_cast<std::size_t>(width - 1);
    if (s.size() > w) s = s.substr(s.size() - w);
    return lead + std::string(w - s.size(), '0') + s;
  }

  void addPlayer() {
    DATA4* p = table(p_, player_, kPlayerTag);
    if (!p) return;
    std::string name = prefix_ + std::to_string(++players_);
    std::string date = text(++stamp_, 8, 'D');
    int rc = d4append_blank(p);
    if (rc == 0) {
      f4assign(d4field_j(p, kName), name.c_str());
      f4assign(d4field_j(p, kRating), "1500");
      f4assign(d4field_j(p, kClass), "P");
      f4assign(d4field_j(p, kLastDate), date.c_str());
      for (int j = kFirstScreen; j <= kLastScreen; ++j) f4assign(d4field_j(p, j), "7");
      rc = d4write(p, d4recno(p));
    }
    int closed = done(p);
    if (rc || closed) {
      std::fprintf(log_, "fail player %d\n", rc ? rc : closed);
      --players_;
      return;
    }
    mine_.push_back(name);
    std::fprintf(log_, "player %s|%s\n", name.c_str(), date.c_str());
  }

  void visit() {
    DATA4* p = table(p_, player_, kPlayerTag);
    if (!p) return;
    const std::string& name = mine_[rnd_() % mine_.size()];
    std::string date = text(++stamp_, 8, 'D');
    int rc = d4seek(p, name.c_str());
    bool found = rc == 0 && Trim(f4str(d4field_j(p, kName))) == name;
    if (found) {
      f4assign(d4field_j(p, kLastDate), date.c_str());
      rc = d4write(p, d4recno(p));
    }
    int closed = done(p);
    if (!found) {
      std::fprintf(log_, "miss %s\n", name.c_str());
    } else if (rc || closed) {
      std::fprintf(log_, "fail visit %d\n", rc ? rc : closed);
    } else {
      std::fprintf(log_, "player %s|%s\n", name.c_str(), date.c_str());
    }
  }

  void addGame() {
    DATA4* g = table(g_, games_, kGameTag);
    if (!g) return;
    // The game's number is its row: taken under the lock (or, without one,
    // kept by the table, which refuses the row when another program's row
    // came first).
    d4fixed_recno(g, 1);
    long number = d4reccount(g) + 1;
    std::string move = text(++stamp_, 5, 'm');
    char num[24];
    std::snprintf(num, sizeof num, "%7ld", number);
    int rc = d4append_blank(g);
    if (rc == 0 && d4recno(g) != number) rc = -1;
    if (rc == 0) {
      f4assign(d4field_j(g, kGameNumbr), num);
      f4assign(d4field_j(g, kWhite), mine_[rnd_() % mine_.size()].c_str());
      f4assign(d4field_j(g, kBlack), mine_[rnd_() % mine_.size()].c_str());
      f4assign(d4field_j(g, kStatus), "A");
      f4assign(d4field_j(g, kLastMove), move.c_str());
      rc = d4write(g, number);
    }
    int closed = done(g);
    if (session_) d4fixed_recno(g, 0);  // (in open-close the table is closed)
    if (rc || closed) {
      std::fprintf(log_, "fail game %d\n", rc ? rc : closed);
      return;
    }
    games_mine_.push_back(number);
    std::fprintf(log_, "game %ld|%s\n", number, move.c_str());
  }

  void move() {
    if (games_mine_.empty()) return addGame();
    DATA4* g = table(g_, games_, kGameTag);
    if (!g) return;
    long number = games_mine_[rnd_() % games_mine_.size()];
    std::string move = text(++stamp_, 5, 'm');
    int rc = d4go(g, number);
    bool ours = rc == 0 && std::atol(f4str(d4field_j(g, kGameNumbr))) == number;
    if (ours) {
      f4assign(d4field_j(g, kLastMove), move.c_str());
      rc = d4write(g, number);
    }
    int closed = done(g);
    if (!ours)
      std::fprintf(log_, "miss game %ld\n", number);
    else if (rc || closed)
      std::fprintf(log_, "fail move %d\n", rc ? rc : closed);
    else
      std::fprintf(log_, "game %ld|%s\n", number, move.c_str());
  }

  CODE4 cb_;
  bool session_;
  std::string player_, games_;
  FILE* log_;
  std::mt19937 rnd_;
  std::string prefix_;
  DATA4* p_ = nullptr;
  DATA4* g_ = nullptr;
  int players_ = 0;
  int stamp_ = 0;
  std::vector<std::string> mine_;
  std::vector<long> games_mine_;
};

int Run(int argc, char** argv) {
  if (argc != 8) return Fail("usage: run open-close|session HOME GAMES LOG STOP SEED");
  std::string kind = argv[2];
  if (kind != "open-close" && kind != "session") return Fail("the kind is open-close or session");
  FILE* log = std::fopen(argv[5], "a");
  if (!log) return Fail("the log cannot be written");
  std::setvbuf(log, nullptr, _IOLBF, 0);
  std::string stop = argv[6];
  unsigned seed = static_cast<unsigned>(std::strtoul(argv[7], nullptr, 10));
  {
    Door door(kind == "session", argv[3], argv[4], log, seed);
    std::mt19937 pause(seed * 7919u + 1);
    struct stat st;
    while (::stat(stop.c_str(), &st) != 0) {
      door.step();
      std::this_thread::sleep_for(std::chrono::microseconds(200 + pause() % 3000));
    }
    door.finish();
  }
  std::fclose(log);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Fail("usage: append|rewrite|zap TABLE ... | run KIND HOME GAMES LOG STOP SEED");
  if (std::string(argv[1]) == "run") return Run(argc, argv);
  return OneChange(argc, argv);
}
