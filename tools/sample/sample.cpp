// kestrova-sample: makes a complete home directory of the door with sample
// data, through the program's own table routines: door rows with their area
// directories, game tables, pstats and pbase, players with rbase rows, games
// in every disposition, move files for some completed games, a PAIR.TXT and
// kestro.cfg.
//
//   kestrova-sample DIR [--areas N] [--players N] [--games N]
//                       [--completed PCT] [--move-files PCT] [--seed N]
//
// The door rows, the area directories and their tables are made by the
// routines the area dialog uses (AddDoorRecord, WriteDoorRecord,
// CreateGameMaster, CreateStatsMaster); rows of the bigger tables are
// appended straight through the table calls on the tables the open routines
// opened, so the files are those the program writes, at the speed of the
// table library.
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "door/DBASERTN.h"
#include "door/FIELDS.h"
#include "platform/dos/dos.h"
#include "door/OPTIONS.h"

namespace {

using namespace ks::fld;

// The settings of one run, starting from the defaults that the usage text names. An empty dir
// means that none was given; the ranges are enforced in Parse, and Make relies on them.
struct Options {
  std::string dir;
  long areas = 4;
  long players = 40;
  long games = 60;      // per area
  long completed = 50;  // percent of the games
  long moveFiles = 50;  // percent of the completed games
  unsigned long seed = 1;
};

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: kestrova-sample DIR [--areas N] [--players N] [--games N]\n"
               "                           [--completed PCT] [--move-files PCT] [--seed N]\n"
               "Makes a sample home directory of the door in DIR (which must not hold\n"
               "one already).\n"
               "  --areas N        game areas (1-999, default 4)\n"
               "  --players N      players (2-100000, default 40)\n"
               "  --games N        games per area (0-1000000, default 60)\n"
               "  --completed PCT  share of completed games (0-100, default 50)\n"
               "  --move-files PCT share of completed games with a move file (default 50)\n"
               "  --seed N         seed of the random choices (default 1)\n");
}

// Accepts text only when all of it is a number from lo to hi: "12x" fails because end stops at the
// x. errno is cleared first, since strtol sets it on overflow but does not reset it. On failure
// *out keeps its old value.
bool Number(const char* text, long lo, long hi, long* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Fills o from the command line, with options and the directory in any order. It reports the first
// error on stderr and returns false, after which main prints the usage text; a request for help
// ends the program here with status 0.
bool Parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      Usage(stdout);
      std::exit(0);
    }
    struct Opt { const char* name; long lo, hi; long* value; };
    // The option table stores through pointers to long, while Options::seed is unsigned, so the
    // seed is read into this local and copied over once it has been checked.
    long seed = 0;
    const Opt opts[] = {
        {"--areas", 1, 999, &o->areas},          {"--players", 2, 100000, &o->players},
        {"--games", 0, 1000000, &o->games},      {"--completed", 0, 100, &o->completed},
        {"--move-files", 0, 100, &o->moveFiles}, {"--seed", 0, 2147483647L, &seed},
    };
    bool matched = false;
    for (const Opt& opt : opts) {
      if (a != opt.name) continue;
      matched = true;
      // Takes the next argument as the value and steps past it. When the option comes last, v is
      // null, which Number refuses, so a missing value gets the same message as a bad one.
      const char* v = i + 1 < argc ? argv[++i] : nullptr;
      if (!Number(v, opt.lo, opt.hi, opt.value)) {
        std::fprintf(stderr, "kestrova-sample: %s needs a number from %ld to %ld\n", opt.name,
                     opt.lo, opt.hi);
        return false;
      }
      if (opt.value == &seed) o->seed = static_cast<unsigned long>(seed);
    }
    if (matched) continue;
    if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "kestrova-sample: unknown option %s\n", a.c_str());
      return false;
    }
    if (!o->dir.empty()) {
      std::fprintf(stderr, "kestrova-sample: only one directory may be given\n");
      return false;
    }
    o->dir = a;
  }
  if (o->dir.empty()) {
    std::fprintf(stderr, "kestrova-sample: no directory given\n");
    return false;
  }
  return true;
}

// ---- sample values -------------------------------------------------------------

const char* const kFirst[] = {
    "ADA", "ALEX", "ANNA", "BEN", "BORIS", "CARL", "CLARA", "DAN", "DORA", "EDDY", "ELLA",
    "EMIL", "FRED", "GALE", "GUS", "HANS", "HEDY", "IDA", "IVAN", "JACK", "JANE", "JOSE",
    "KARL", "KATE", "LEO", "LILY", "MAX", "MIA", "NED", "NINA", "OLGA", "OTTO", "PAUL",
    "PIA", "RAY", "ROSA", "SAM", "SUE", "TOM", "VERA", "WILL", "ZOE"};
const char* const kLast[] = {
    "ALLEN", "BAKER", "BROWN", "CHEN", "CLARK", "DAVIS", "EVANS", "FISCHER", "GARCIA",
    "GREEN", "HALL", "HILL", "JONES", "KING", "KOVACS", "LEWIS", "MARTIN", "MILLER",
    "MOORE", "NOVAK", "OLSEN", "PARKER", "PETROV", "QUINN", "REED", "ROSSI", "SCOTT",
    "SMITH", "TAL", "TAYLOR", "TURNER", "WALKER", "WHITE", "WRIGHT", "YOUNG", "ZHANG"};
const char* const kDesc[] = {"Open Play", "Blitz Corner", "Rated Ladder", "Casual Games",
                             "Club Tournament", "Correspondence", "Weekend Arena"};

struct Player {
  std::string name;
  int strength;  // the rating it is given
};

// The limits are tested from the top down, so the first match wins: 1850 fails 2200 and 2000 and
// gives 'A'. A provisional player gets 'P' whatever the rating.
char ClassLetter(int rating, bool provisional) {
  if (provisional) return 'P';
  if (rating >= 2200) return 'M';
  if (rating >= 2000) return 'X';
  if (rating >= 1800) return 'A';
  if (rating >= 1600) return 'B';
  if (rating >= 1400) return 'C';
  if (rating >= 1200) return 'D';
  return 'E';
}

// The second number stops at 28, so the date is valid in every month; the last runs from 24 to 26.
// Each part has two digits, as in 03/09/25.
std::string Date(std::mt19937& rng) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u/%02u/%02u", 1 + static_cast<unsigned>(rng() % 12),
                1 + static_cast<unsigned>(rng() % 28), 24 + static_cast<unsigned>(rng() % 3));
  return buf;
}

// Copies v into a record's text member, cut to its size.
template <std::size_t N>
void Put(char (&dst)[N], const std::string& v) {
  // N comes from the array itself, and N - 1 leaves room for the terminator.
  std::size_t n = std::min(v.size(), N - 1);
  std::memcpy(dst, v.data(), n);
  dst[n] = '\0';
}

void Assign(DATA4* t, int j, const std::string& v) { f4assign(d4field_j(t, j), v.c_str()); }
// f4assign takes text, so numbers go through their decimal form.
void Assign(DATA4* t, int j, long v) { Assign(t, j, std::to_string(v)); }

struct Counts {
  long w = 0, l = 0, d = 0;
};

// A pstats row as the recalculation builds it: pbase rows first (names
// upper-cased), then each new name in the order the games bring it.
struct AreaStats {
  std::vector<std::pair<std::string, Counts>> rows;
  std::map<std::string, std::size_t> at;  // name -> first row of that name
  // Finds the row of a name, or appends one with zero counts. The reference points into a vector,
  // so it holds only until the next row is added.
  Counts& Row(const std::string& name) {
    auto it = at.find(name);
    if (it != at.end()) return rows[it->second].second;
    at.emplace(name, rows.size());
    rows.push_back({name, Counts{}});
    return rows.back().second;
  }
};

// ---- the home directory -----------------------------------------------------------

int Make(const Options& o) {
  // Checked before anything is created, so a home that already has tables is left as it was.
  if (dos::exists((o.dir + "/ksdoor.dbf").c_str())) {
    std::fprintf(stderr, "kestrova-sample: %s already holds the door's tables\n", o.dir.c_str());
    return 1;
  }
  ::mkdir(o.dir.c_str(), 0777);
  // The result of mkdir is not looked at: a directory that exists already is fine, and any other
  // failure shows up here. From now on the home is the current directory, so o.dir, which may be
  // relative, serves only for messages.
  if (dos::chdir(o.dir.c_str()) != 0) {
    std::fprintf(stderr, "kestrova-sample: cannot enter %s\n", o.dir.c_str());
    return 1;
  }
  ks::InitDatabase();
  if (!ks::CWD[0]) {
    std::fprintf(stderr, "kestrova-sample: the path of %s is too long\n", o.dir.c_str());
    return 1;
  }
  // One generator feeds every choice below, so the data depend on the order and number of draws.
  // Adding or removing a draw changes everything that follows it for the same seed.
  std::mt19937 rng(static_cast<std::mt19937::result_type>(o.seed));
  // Returns 0 to n - 1. n must be above zero because of the remainder; the minimum of 2 players
  // keeps o.players - 1 valid too.
  auto pick = [&rng](long n) { return static_cast<long>(rng() % static_cast<unsigned long>(n)); };

  // Players: unique upper-case names of at most 20 characters ("BEN SMITH",
  // then "BEN SMITH 2", ...).
  std::vector<Player> players;
  {
    // Counts how often each name has come up. The longest pair, such as BORIS FISCHER, has 13
    // characters, so a space and a number of up to six digits still fit in 20.
    std::map<std::string, int> used;
    for (long i = 0; i < o.players; ++i) {
      std::string name = std::string(kFirst[pick(std::size(kFirst))]) + " " +
                         kLast[pick(std::size(kLast))];
      int n = ++used[name];
      if (n > 1) name += " " + std::to_string(n);
      // Strengths run from 1000 to 2399, which reaches every rating class in ClassLetter.
      players.push_back({name, 1000 + static_cast<int>(pick(1400))});
    }
  }

  // Areas, through the area dialog's routines.
  struct Area { std::string id; char style; };
  std::vector<Area> areas;
  for (long a = 1; a <= o.areas; ++a) {
    ks::DoorRecord rec;
    ks::InitDoorData(&rec);
    std::string id = "AREA" + std::to_string(a);
    Put(rec.door_id, id);
    Put(rec.door_desc, std::string(kDesc[(a - 1) % std::size(kDesc)]) + " " + std::to_string(a));
    // The door stores DOS paths; every third area lies one level deeper.
    std::string path = a % 3 == 0 ? "AREAS\\" + id : id;
    Put(rec.door_path, path);
    // Twice the games made, but at least 100: 60 games give 120, and 20 give 100.
    Put(rec.max_game, std::to_string(std::max(100L, o.games * 2)));
    Put(rec.max_allow, std::to_string(10 + a % 20));
    Put(rec.def_moves, "10");
    Put(rec.def_days, std::to_string(7 + a % 7));
    Put(rec.twit_path, path + "\\TWIT.TXT");
    Put(rec.bull_path, path + "\\BULLETIN.TXT");
    // The pattern repeats every five areas: areas 1, 3 and 5 get 0, area 2 gets 2 and area 4 gets
    // 1.
    rec.rate_style = a % 5 == 4 ? 1 : a % 5 == 2 ? 2 : 0;  // Unrated, Tournament, Rated
    rec.suspend_activity = a % 7 == 6 ? 0 : 1;
    rec.computer_play = a % 4 == 3 ? 1 : 0;
    rec.team_play = a % 6 == 5 ? 0 : 1;
    // The row has to be added before it can be written, and the two Create calls take no argument,
    // so they follow while this area is still the current one.
    ks::AddDoorRecord();
    ks::WriteDoorRecord(&rec);
    ks::CreateGameMaster();
    ks::CreateStatsMaster();
    // Turns the style number into a letter: 0 is R, 1 is C and 2 is T. The letter C marks the
    // areas that stay out of the players' totals.
    areas.push_back({id, "RCT"[rec.rate_style]});
  }
  // The loop runs downwards, so the last assignment leaves the lowest T area. With two or more
  // areas that is area 2; with a single one it stays 1.
  long pairArea = 1;
  for (long a = o.areas; a >= 1; --a)
    if (areas[a - 1].style == 'T') pairArea = a;

  std::map<std::string, Counts> totals;  // over the rated areas
  // Counts games in every disposition, in rated and unrated areas alike, unlike totals, which
  // holds results only.
  std::map<std::string, int> played;
  long gamesMade = 0, completedMade = 0, moveFilesMade = 0;
  const time_t now = time(nullptr);
  bool failed = false;
  // The letters for unfinished games. C is missing because it comes only from the completed share,
  // and pick(4) stays short of the terminator.
  const char kDispositions[] = "AJSD";

  for (long a = 1; a <= o.areas; ++a) {
    // Makes area a the current one for ReadDoorPath, AreaDirectory and the Open calls below, which
    // take no area number.
    ks::KSRECNO = static_cast<std::int32_t>(a);
    ks::ReadDoorPath();
    char dir[ks::kPathSize];
    ks::AreaDirectory(dir, sizeof dir, true);
    // The stored path has DOS form, while the plain open and fopen calls further down need a path
    // of the host system.
    std::string areaDir = dos::resolve(dir);
    bool rated = areas[a - 1].style != 'C';
    AreaStats stats;

    // pbase: a few carried-over results.
    ks::OpenPlayerBase();
    // A tenth of the players, and at least one. The draws are independent, so the same player can
    // be picked twice.
    for (long i = 0; i < std::max(1L, o.players / 10); ++i) {
      const Player& p = players[pick(o.players)];
      // Braces fix the order of evaluation from left to right, so the three draws always fall to
      // wins, losses and draws in that order.
      Counts c{pick(20), pick(20), pick(8)};
      d4append_blank(ks::pbdata);
      Assign(ks::pbdata, pbase::kName, p.name);
      Assign(ks::pbdata, pbase::kWins, c.w);
      Assign(ks::pbdata, pbase::kLosses, c.l);
      Assign(ks::pbdata, pbase::kDraws, c.d);
      d4write(ks::pbdata, d4recno(ks::pbdata));
      std::string upper = ks::fields::Upper(p.name);  // as CopyInPbase copies it
      // emplace keeps an existing entry while push_back always adds a row. A name drawn twice thus
      // has two rows, and its later game results go to the first.
      stats.at.emplace(upper, stats.rows.size());
      stats.rows.push_back({upper, c});
    }
    d4close(ks::pbdata);

    // Games.
    ks::OpenGame();
    for (long g = 1; g <= o.games; ++g) {
      // Picks two different players without a retry. Black is drawn from one fewer, and numbers
      // from wi upwards move up by one: with wi 5, a draw of 4 stays 4 and a draw of 5 becomes 6.
      long wi = pick(o.players), bi = pick(o.players - 1);
      if (bi >= wi) ++bi;
      const Player& w = players[wi];
      const Player& b = players[bi];
      // The draw is 0 to 99, so 0 percent never completes a game and 100 percent always does.
      bool done = pick(100) < o.completed;
      char status = done ? 'C' : kDispositions[pick(4)];
      int gme = done ? 1 + static_cast<int>(pick(7)) : 0;
      long moves = 1 + pick(done ? 80 : 40);
      d4append_blank(ks::data);
      std::string number = std::to_string(g);
      // Right-aligned in seven places: game 12 gets five leading spaces. The test on the size
      // keeps the unsigned subtraction from wrapping.
      Assign(ks::data, game::kGameNumbr, std::string(number.size() < 7 ? 7 - number.size() : 0, ' ') + number);
      Assign(ks::data, game::kWhiteName, w.name);
      Assign(ks::data, game::kWhiteRate, w.strength);
      Assign(ks::data, game::kBlackName, b.name);
      Assign(ks::data, game::kBlackRate, b.strength);
      Assign(ks::data, game::kStatus, std::string(1, status));
      Assign(ks::data, game::kFlag, pick(10) == 0 ? 1 : 0);
      // The side follows from the move count: 1 gives B, 2 gives W.
      Assign(ks::data, game::kWhomoves, std::string(1, moves % 2 ? 'B' : 'W'));
      Assign(ks::data, game::kWhiteDays, pick(14));
      Assign(ks::data, game::kWhiteMves, pick(10));
      Assign(ks::data, game::kWhiteDate, Date(rng));
      Assign(ks::data, game::kBlackDays, pick(14));
      Assign(ks::data, game::kBlackMves, pick(10));
      Assign(ks::data, game::kBlackDate, Date(rng));
      for (int j : {game::kWhiteHrs, game::kWhiteMin, game::kWhiteSec, game::kBlackHrs, game::kBlackMin,
                    game::kBlackSec}) {
        char two[4];
        std::snprintf(two, sizeof two, "%02ld", pick(j == game::kWhiteHrs || j == game::kBlackHrs ? 24 : 60));
        Assign(ks::data, j, two);
      }
      // Adding 10 keeps the middle part between 10 and 59, so it needs no padding.
      Assign(ks::data, game::kWhiteClck, "00:" + std::to_string(10 + pick(50)) + ":00");
      Assign(ks::data, game::kWhiteStat, pick(2));
      Assign(ks::data, game::kBlackClck, "00:" + std::to_string(10 + pick(50)) + ":00");
      Assign(ks::data, game::kBlackStat, pick(2));
      std::string mv = std::to_string(moves);
      // moves is at most 80, so the subtraction cannot wrap; 7 becomes two spaces and the digit.
      Assign(ks::data, game::kMoveNumbr, std::string(3 - mv.size(), ' ') + mv);
      Assign(ks::data, game::kStatusGme, gme);
      Assign(ks::data, game::kRateFlag, done ? 1 : 0);
      Assign(ks::data, game::kMsgWait, pick(3));
      Assign(ks::data, game::kPiecetaken, pick(2) ? "Y" : "N");
      // Takes the first 0 to 6 letters, so the list may be empty.
      Assign(ks::data, game::kCapturelst, std::string("PPNBRQ").substr(0, static_cast<std::size_t>(pick(7))));
      static const char* const kMoves[] = {"e2e4", "d7d5", "g1f3", "c7c5", "e1g1", "f7f8q"};
      Assign(ks::data, game::kLastMove, kMoves[pick(std::size(kMoves))]);
      // The table starts empty and gets one row per pass, so the record number equals the game
      // number, which also names the move file.
      d4write(ks::data, g);
      ++gamesMade;
      played[w.name]++;
      played[b.name]++;
      if (!done) continue;
      ++completedMade;

      // The result as the recalculation counts it.
      char outcome = gme == 3 ? 'D' : (gme == 1 || gme == 5 || gme == 7) ? 'W' : 'B';
      // Code 3 counts as a draw, 1, 5 and 7 as a win for White, and 2, 4 and 6 as a win for Black.
      // cw is used up before Row is called for Black, since that call may move the rows.
      Counts& cw = stats.Row(w.name);
      if (outcome == 'W') ++cw.w; else if (outcome == 'B') ++cw.l; else ++cw.d;
      Counts& cb = stats.Row(b.name);
      if (outcome == 'B') ++cb.w; else if (outcome == 'W') ++cb.l; else ++cb.d;

      if (pick(100) < o.moveFiles) {
        std::string path = areaDir + "/" + std::to_string(g) + ".KSG";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0) {
          std::fprintf(stderr, "kestrova-sample: cannot write %s\n", path.c_str());
          // The break leaves only the loop over the games; the flag makes the function return 1
          // once the game table has been closed.
          failed = true;
          break;
        }
        {
          char text[96];
          int len = std::snprintf(text, sizeof text, "%s %s %ld\r\n", w.name.c_str(),
                                  b.name.c_str(), moves);
          bool ok = len > 0 && ::write(fd, text, static_cast<std::size_t>(len)) == len;
          // Last written some time in the past two years.
          struct timespec ts[2];
          // Set after the write, because writing would update the time again. The offset is below
          // 63072000 seconds, which is 730 days.
          ts[0].tv_sec = ts[1].tv_sec = now - static_cast<time_t>(pick(2L * 365 * 24 * 3600));
          ts[0].tv_nsec = ts[1].tv_nsec = 0;
          // The call stands before && ok so that it runs even after a failed write; in the same
          // way close below always runs and releases the descriptor.
          ok = ::futimens(fd, ts) == 0 && ok;
          ok = ::close(fd) == 0 && ok;
          if (!ok) {
            std::fprintf(stderr, "kestrova-sample: cannot write %s\n", path.c_str());
            failed = true;
            break;
          }
          ++moveFilesMade;
        }
      }
    }
    d4close(ks::data);
    if (failed) return 1;

    // pstats as the last recalculation left it.
    ks::OpenPstats();
    for (const auto& [name, c] : stats.rows) {
      d4append_blank(ks::psdata);
      Assign(ks::psdata, pstats::kName, name);
      Assign(ks::psdata, pstats::kWins, c.w);
      Assign(ks::psdata, pstats::kLosses, c.l);
      Assign(ks::psdata, pstats::kDraws, c.d);
      d4write(ks::psdata, d4recno(ks::psdata));
      // An unrated area still gets its pstats rows, but they do not count towards the players. Two
      // rows of one name are added together.
      if (rated) {
        Counts& t = totals[name];
        t.w += c.w;
        t.l += c.l;
        t.d += c.d;
      }
    }
    d4close(ks::psdata);

    // A pairing list in the first tournament area (the first area when
    // there is none).
    if (a == pairArea) {
      std::string path = areaDir + "/PAIR.TXT";
      if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        // The first six players, or all of them when there are fewer, one name to a line.
        for (long i = 0; i < std::min(6L, o.players); ++i)
          std::fprintf(f, "%s\r\n", players[i].name.c_str());
        std::fclose(f);
      }
    }
  }

  // Players, with their totals; rbase for most of them.
  ks::OpenPlayer();  // a new player table has one blank row: the first player
  ks::OpenRatingBase();
  for (long i = 0; i < o.players; ++i) {
    const Player& p = players[i];
    // Only later players need a new row, since the first takes the blank one; d4go then selects
    // the row in both cases.
    if (i > 0) d4append_blank(ks::data);
    long row = i + 1;
    d4go(ks::data, row);
    // The keys of totals are upper-cased names, and player names are upper-case from the start, so
    // they match. A player with no result in a rated area gets zeros.
    Counts c = totals.count(p.name) ? totals[p.name] : Counts{};
    // Fewer than 20 rated results make a player provisional: 8 wins, 7 losses and 4 draws are 19
    // and give class P.
    bool provisional = c.w + c.l + c.d < 20;
    Assign(ks::data, player::kName, p.name);
    Assign(ks::data, player::kRating, p.strength);
    Assign(ks::data, player::kRateClass, std::string(1, ClassLetter(p.strength, provisional)));
    Assign(ks::data, player::kWins, c.w);
    Assign(ks::data, player::kLosses, c.l);
    Assign(ks::data, player::kDraws, c.d);
    // Three accesses for each game played plus 0 to 49, so the count is never below the number of
    // games.
    Assign(ks::data, player::kAccesses, played[p.name] * 3 + pick(50));
    Assign(ks::data, player::kLastDate, Date(rng));
    // Gives 0 to 2, and for about a quarter of the players 5 to 7.
    long monitor = pick(3) + (pick(4) == 0 ? 5 : 0);
    Assign(ks::data, player::kMonitor, monitor);
    Assign(ks::data, player::kForeWhite, pick(8));
    Assign(ks::data, player::kForeBlack, pick(8));
    Assign(ks::data, player::kBackWhite, pick(8));
    Assign(ks::data, player::kBackBlack, pick(8));
    Assign(ks::data, player::kIntensity, 10 + pick(2));
    Assign(ks::data, player::kBlockWhit, pick(5));
    Assign(ks::data, player::kBlockBlac, pick(5));
    Assign(ks::data, player::kStatus, pick(5) == 0 ? "S" : "A");
    const Area& home = areas[static_cast<std::size_t>(pick(o.areas))];
    Assign(ks::data, player::kDoorid, home.id);
    Assign(ks::data, player::kDoordesc, kDesc[pick(std::size(kDesc))]);
    d4write(ks::data, row);
    // About seven players in ten get an rbase row. Its rating lies near the strength: 1500 gives
    // 1400 to 1599.
    if (pick(10) < 7) {
      d4append_blank(ks::rdata);
      Assign(ks::rdata, rbase::kName, p.name);
      Assign(ks::rdata, rbase::kRating, std::max(800, p.strength - 100 + static_cast<int>(pick(200))));
      d4write(ks::rdata, d4recno(ks::rdata));
    }
  }
  d4close(ks::rdata);
  d4close(ks::data);

  // The configuration is written from globals, so the name and the screen choice must be set
  // before ConfigFile(1). Reaching the summary below means that this write succeeded too.
  std::snprintf(ks::BBSNAME, sizeof ks::BBSNAME, "%s", "Kestrova Sample BBS");
  ks::SCREEN_CHOICE = 1;
  // A file that cannot be written has been reported on stderr.
  if (ks::ConfigFile(1)) return 1;

  std::printf("%s: %ld areas, %ld players, %ld games (%ld completed, %ld move files)\n",
              o.dir.c_str(), o.areas, o.players, gamesMade, completedMade, moveFilesMade);
  return 0;
}

}  // namespace

// Exit status 2 means a bad command line, with the usage text on stderr; 1 means that making the
// home failed, and 0 that it is complete.
int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, &o)) {
    Usage(stderr);
    return 2;
  }
  return Make(o);
}
