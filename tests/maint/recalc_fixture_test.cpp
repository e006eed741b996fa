// The recalculation against kept results: a few generated homes (rated,
// unrated and tournament areas, two areas sharing one directory, four areas
// whose paths spell one directory four ways, names in games only,
// lower-case and blank names, duplicate rows, move files of every age, rows
// marked deleted, names holding a NUL byte) and the tables a run gave on
// them, kept under fixtures/recalc/NAME/ (and NAME/second/ for a second run
// on the first one's tables). A run must give those files byte for byte
// (apart from the date in the header), indexes that hold exactly the rows'
// keys, no tempdata, the progress steps in their order and nothing else
// (no report of another program's change), and a summary whose counts are
// those of the player table; on the homes without deleted rows it must
// also agree with the independent model (tests/support/recalc_model.py).
//
// KS_FIXTURE_UPDATE=1 writes the kept results anew from the program (read
// the diff: only a meant change of results may change them).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "door/DBASERTN.h"
#include "door/REPORT.h"
#include "files.h"
#include "maint/MAINT.h"
#include "maint/TRACE.h"
#include "door/FIELDS.h"
#include "platform/dos/cp437.h"
#include "platform/dos/dos.h"
#include "platform/pc/headless.h"
#include "platform/table/core.h"
#include "platform/table/mdx.h"
#include "screen/BROWSE.h"

namespace fs = std::filesystem;

namespace {

struct Shape {
  const char* name;
  unsigned seed;
  int players;
  int games;        // per area
  bool odd;         // rows marked deleted, NUL bytes in names, odd move files
  bool shared;      // R2 shares R1's directory
  bool spelled;     // R1, R2, T1 and U1 share one directory, spelled four ways,
                    // which has no pstats before the first run; and a second run
};

const Shape kShapes[] = {
    {"mixed", 11, 24, 60, false, true, false},
    {"wide", 23, 60, 90, false, false, false},
    {"odd", 37, 30, 50, true, true, false},
    {"spelled", 41, 24, 40, false, true, true},
};

struct AreaDef {
  const char* id;
  const char* dir;
  const char* style;
};
// R2 has a directory of its own, or shares R1's (its pstats, pbase and move
// files); the blank id has no games.
std::vector<AreaDef> Areas(const Shape& s) {
  if (s.spelled)  // the unrated area last: the pstats the rated ones add up is its
    return {{"R1", "d", "R"}, {"R2", "./d", "R"}, {"T1", "d/.", "T"},
            {"U1", "D/", "C"}, {"R3", "R3", "R"}, {"", "r6", "R"}};
  return {{"R1", "r1", "R"}, {"U1", "u1", "C"}, {"T1", "sub\\t1", "T"},
          {"R2", s.shared ? "r1" : "r2", "R"}, {"R3", "R3", "R"}, {"", "r6", "R"}};
}

// Names: upper case, lower case (never matches rbase), leading blank
// (removed at the end), all blank, and names that only games use.
const char* const kNames[] = {
    "ANN LEE", "BOB", "CARL", "DORA", "EVE", "FRED", "GUS", "HAL", "IDA", "JON",
    "Kim", "lou", " MAX", "", "NED", "OLGA", "PAT", "QUINN", "ROSE", "SAM",
    "TED", "UMA", "VIC", "WANDA", "XAVER", "YVES", "ZOE", "ann lee", "bob", "ABE",
};

std::string NameOf(std::mt19937& rng, int pool) {
  return kNames[rng() % static_cast<unsigned>(pool)];
}

void Put(DATA4* d, int j, const std::string& text) { f4assign(d4field_j(d, j), text.c_str()); }

// Writes raw bytes into field j of the row in the buffer (a NUL included).
void PutRaw(DATA4* d, int j, const std::string& bytes) {
  FIELD4* f = d4field_j(d, j);
  char* row = ks::table::tableOf(d)->buffer();
  std::string text = f4str(f);  // full width
  std::size_t n = std::min(bytes.size(), text.size());
  // The field's offset: where its text sits in the row.
  int offset = 1;
  for (int k = 1; k < j; ++k) offset += f4len(d4field_j(d, k));
  std::memcpy(row + offset, bytes.data(), n);
}

std::time_t Utc(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return ::timegm(&tm);
}

// A move file (unless the name is taken: areas that share a directory
// share their move files).
void Touch(const std::string& path, std::time_t t) {
  if (fs::exists(path)) return;
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  std::fclose(f);
  struct timespec ts[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
}

// Builds the home of a shape in the current directory (the home directory).
void Build(const Shape& s) {
  std::mt19937 rng(s.seed);
  const int pool = static_cast<int>(std::size(kNames));
  for (const AreaDef& a : Areas(s)) {
    ks::OpenDoor();
    d4append_blank(ks::data);
    Put(ks::data, 1, a.id);
    Put(ks::data, 3, a.dir);
    Put(ks::data, 8, a.style);
    d4write(ks::data, d4recno(ks::data));
    d4close(ks::data);
  }
  ks::OpenRatingBase();
  const char* const ratings[] = {"1700", " 987", "    ", "2200", "abc", "-5", "1999", "1200", "1600", "2450"};
  for (int i = 0; i < s.players; ++i) {
    if (rng() % 4 == 0) continue;
    std::string n = kNames[i % pool];
    if (rng() % 5 == 0)
      for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    d4append_blank(ks::rdata);
    Put(ks::rdata, 1, n);
    Put(ks::rdata, 2, ratings[rng() % std::size(ratings)]);
    if (s.odd && i == 3) PutRaw(ks::rdata, 1, std::string("CA\0RL", 5));
    d4write(ks::rdata, d4recno(ks::rdata));
  }
  d4close(ks::rdata);

  ks::OpenPlayer();  // starts with one blank row
  for (int i = 0; i < s.players; ++i) {
    d4append_blank(ks::data);
    Put(ks::data, 1, NameOf(rng, pool - 6));  // the last names are in games only
    Put(ks::data, 2, std::to_string(1000 + rng() % 1400));
    Put(ks::data, 3, "B");
    Put(ks::data, 4, std::to_string(rng() % 40));
    Put(ks::data, 7, std::to_string(rng() % 900));
    Put(ks::data, 8, "03/04/95");
    Put(ks::data, 9, std::to_string(rng() % 8));
    Put(ks::data, 17, "AB");
    Put(ks::data, 19, "Somewhere");
    if (s.odd && i == 5) PutRaw(ks::data, 1, std::string("ED\0DY", 5));
    d4write(ks::data, d4recno(ks::data));
    if (s.odd && i % 7 == 3) d4delete(ks::data);
  }
  d4close(ks::data);

  const std::time_t ages[] = {
      Utc(1985, 1, 2, 3, 4, 5),  Utc(1999, 8, 15, 23, 59, 58), Utc(1999, 8, 16, 0, 0, 0),
      Utc(2010, 6, 7, 8, 9, 11), Utc(2024, 12, 31, 23, 59, 59), Utc(2003, 3, 3, 13, 30, 1),
  };
  const char* const statuses[] = {"C", "C", "C", "C", "C", "A", "J", "D", "S", " ", "c"};
  const char* const gmes[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", " 5", "5 ", "", "9"};
  for (const AreaDef& a : Areas(s)) {
    std::snprintf(ks::DOOR_ID, sizeof ks::DOOR_ID, "%-8s", a.id);
    std::snprintf(ks::DOORPATH, sizeof ks::DOORPATH, "%s", a.dir);
    char dir[ks::kPathSize];
    ks::AreaDirectory(dir, sizeof dir, true);
    std::string areaDir = dos::resolve(dir);
    if (a.id[0] == 'R' && a.id[1] == '3') continue;  // R3: nothing but what the run makes
    if (std::string(a.id) != "R2" || !s.shared) {
      ks::OpenPlayerBase();
      int rows = 3 + static_cast<int>(rng() % 6);
      for (int i = 0; i < rows; ++i) {
        const char* counts[] = {"3", "", "12", "x", " 7", "0"};
        d4append_blank(ks::pbdata);
        std::string n = NameOf(rng, pool);
        if (rng() % 3 == 0)
          for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        Put(ks::pbdata, 1, n);
        Put(ks::pbdata, 2, counts[rng() % 6]);
        Put(ks::pbdata, 3, counts[rng() % 6]);
        Put(ks::pbdata, 4, counts[rng() % 6]);
        d4write(ks::pbdata, d4recno(ks::pbdata));
        if (s.odd && i == 1) d4delete(ks::pbdata);
      }
      d4close(ks::pbdata);
    }
    if (!a.id[0]) continue;
    ks::OpenGame();
    for (int g = 1; g <= s.games; ++g) {
      d4append_blank(ks::data);
      std::string w = NameOf(rng, pool), b = rng() % 9 == 0 ? w : NameOf(rng, pool);
      Put(ks::data, 1, std::to_string(g));
      Put(ks::data, 2, w);
      Put(ks::data, 4, b);
      const char* st = statuses[rng() % std::size(statuses)];
      Put(ks::data, 6, st);
      Put(ks::data, 26, gmes[rng() % std::size(gmes)]);
      if (s.odd && g == 4) PutRaw(ks::data, 2, std::string("ED\0DY", 5));
      d4write(ks::data, g);
      if (s.odd && g % 11 == 5) d4delete(ks::data);
      unsigned m = rng() % 10;
      if (st[0] != 'C' && m > 2) continue;
      std::string file = areaDir + "/" + std::to_string(g) + (m % 2 ? ".ksg" : ".KSG");
      if (m < 6) Touch(file, ages[rng() % std::size(ages)]);
      if (s.odd && m == 6 && !fs::exists(file)) fs::create_directory(file);  // not a file: no move file
      if (s.odd && m == 7) {  // the exact name wins over the same name in capitals
        Touch(areaDir + "/" + std::to_string(g) + ".KSG", ages[0]);
        Touch(areaDir + "/" + std::to_string(g) + ".ksg", ages[4]);
      }
    }
    d4close(ks::data);
  }
}

// The tables a run writes, as paths from the home directory.
std::vector<std::string> Results(const Shape& s) {
  if (s.spelled) return {"PLAYER.DBF", "RBASE.DBF", "D/PSTATS.DBF", "R3/PSTATS.DBF", "R6/PSTATS.DBF"};
  std::vector<std::string> r = {"PLAYER.DBF",    "RBASE.DBF",     "R1/PSTATS.DBF", "U1/PSTATS.DBF",
                                "SUB/T1/PSTATS.DBF", "R3/PSTATS.DBF", "R6/PSTATS.DBF"};
  if (!s.shared) r.push_back("R2/PSTATS.DBF");
  return r;
}

using kstest::ReadAll;
using kstest::WriteAll;

// The header's date (bytes 1-3) is the day of the run.
std::string Undated(std::string dbf) {
  if (dbf.size() > 4) dbf[1] = dbf[2] = dbf[3] = 0;
  return dbf;
}

// The index beside a data file holds exactly (key, record) of every row,
// in order.
void ExpectIndexOfRows(const std::string& dbfPath) {
  ks::table::Table t;
  ASSERT_EQ(t.open(dbfPath), 0) << dbfPath;
  std::vector<std::pair<std::string, long>> rows;
  for (long r = 1; r <= t.count(); ++r) {
    ASSERT_EQ(t.go(r), 0);
    rows.emplace_back(std::string(t.buffer() + 1, 20), r);
  }
  std::sort(rows.begin(), rows.end());
  t.close();
  std::string mdx = dbfPath.substr(0, dbfPath.size() - 4) + ".MDX";
  ks::table::MdxFile m;
  ASSERT_EQ(m.open(mdx), 0) << mdx;
  std::vector<std::pair<std::string, long>> keys;
  for (bool ok = m.first(); ok; ok = m.next())
    keys.emplace_back(std::string(reinterpret_cast<const char*>(m.curKey()), 20), static_cast<long>(m.curRec()));
  EXPECT_TRUE(m.exact()) << mdx;
  m.close();
  EXPECT_EQ(keys, rows) << mdx;
}

std::string Shell(const std::string& cmd) {
  std::string out;
  if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

bool ModelAvailable() { return std::system("/usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1") == 0; }

std::string Model(const std::string& home, const char* what) {
  return Shell("/usr/bin/python3 " KS_RECALC_MODEL " '" + home + "' " + what + " 2>&1");
}

// The steps and progress a run reports, in order (progress folded: one
// entry per step that reported any).
class StepLog : public ks::report::Listener {
 public:
  void step(const char* text) override { log += std::string("step ") + text + "\n"; }
  void stepDone() override { log += "done\n"; }
  void progress(long done, long total) override {
    if (done > total || done < 0) log += "bad progress\n";
  }
  void notice(const char* text) override { log += std::string("notice ") + text + "\n"; }
  void error(int, const char* file, const char* what) override {
    log += std::string("error ") + (file ? file : "") + ": " + (what ? what : "") + "\n";
  }
  std::string log;
};

class RecalcFixture : public ::testing::TestWithParam<Shape> {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    char tmpl[] = "/tmp/ksfixtureXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    fs::current_path(home_);
    pc::installHeadless();
    ks::InitDatabase();
    ks::InitBrowse();
  }
  void TearDown() override {
    fs::current_path("/");
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  std::string home_;
};

// The player table's rows, and of them those marked deleted.
std::pair<long, long> PlayerRows(const std::string& home) {
  std::string dbf = ReadAll(dos::resolve(home + "/PLAYER.DBF"));
  if (dbf.size() < 12) return {0, 0};
  auto u16 = [&](std::size_t at) { return static_cast<unsigned char>(dbf[at]) | static_cast<unsigned char>(dbf[at + 1]) << 8; };
  long count = static_cast<long>(u16(4) | u16(6) << 16);
  std::size_t head = static_cast<std::size_t>(u16(8)), width = static_cast<std::size_t>(u16(10));
  long deleted = 0;
  for (long r = 0; r < count && head + (static_cast<std::size_t>(r) + 1) * width <= dbf.size(); ++r)
    if (dbf[head + static_cast<std::size_t>(r) * width] == '*') ++deleted;
  return {count, deleted};
}

TEST_P(RecalcFixture, GivesTheKeptTables) {
  const Shape& s = GetParam();
  Build(s);
  bool update = std::getenv("KS_FIXTURE_UPDATE") != nullptr;
  for (int run = 1; run <= (s.spelled ? 2 : 1); ++run) {
    SCOPED_TRACE(run == 1 ? "first run" : "second run");
    std::string expect;
    bool model = !s.odd && ModelAvailable();
    if (model) expect = Model(home_, "expect");
    long markedDeleted = PlayerRows(home_).second;

    StepLog steps;
    ks::report::Listener* before = ks::report::setListener(&steps);
    ks::RecalcResult result;
    int rc = ks::RatingCalculations(&result);
    ks::report::setListener(before);
    ASSERT_EQ(rc, 0) << steps.log;
    EXPECT_EQ(steps.log,
              "step Resetting original Ratings\ndone\n"
              "step Recalculating Area Stats\ndone\n"
              "step Calculating All Ratings\ndone\n");
    EXPECT_FALSE(dos::exists("TEMPDATA.DBF"));
    EXPECT_FALSE(dos::exists("TEMPDATA.MDX"));
    EXPECT_EQ(result.areas, 6);
    EXPECT_EQ(result.ratedAreas, 5);
    EXPECT_EQ(result.players, PlayerRows(home_).first);
    EXPECT_EQ(result.deletedRemoved, markedDeleted);
    EXPECT_EQ(PlayerRows(home_).second, 0);

    std::string kept = std::string(KS_FIXTURES) + "/" + s.name + "/" + (run == 1 ? "" : "second/");
    for (const std::string& rel : Results(s)) {
      std::string real = dos::resolve(home_ + "/" + rel);
      ASSERT_TRUE(fs::exists(real)) << rel;
      std::string got = ReadAll(real);
      if (update) WriteAll(kept + rel, got);
      std::string want = ReadAll(kept + rel);
      ASSERT_FALSE(want.empty()) << "no kept " << kept + rel << " (KS_FIXTURE_UPDATE=1 makes it)";
      EXPECT_TRUE(Undated(got) == Undated(want)) << rel << " differs from the kept table";
      ExpectIndexOfRows(real);
    }
    if (model) {
      EXPECT_EQ(Model(home_, "actual"), expect);
    }
  }
}

// Every file and directory under home: its bytes (files) and its last
// write to the nanosecond, so that a read that changes nothing compares
// equal.
std::map<std::string, std::string> Files(const std::string& home) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(home)) {
    struct stat st;
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    std::string what = std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
                       std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode)) what += " " + ReadAll(e.path());
    out[fs::relative(e.path(), home).string()] = what;
  }
  return out;
}

// The ratings the trace gives each player row: before its first rated
// game, then after each one, as the model prints them.
std::string TraceHistory(const ks::trace::Door& d) {
  std::string out;
  for (const ks::trace::Player& p : d.players) {
    out += "history|" + dos::cp437ToUtf8(p.key) + "|" + std::to_string(p.start);
    for (const ks::trace::Point& pt : p.chart) out += " " + std::to_string(pt.rating);
    out += "\n";
  }
  return out;
}

// The trace reads the tables and writes nothing (not a byte, not a time,
// no file made or removed); what it says a recalculation stores is what
// the recalculation then stores, row for row, and each player's rating
// after his last rated game is his stored rating.
TEST_P(RecalcFixture, TheTraceChangesNothingAndEndsWhereTheRunEnds) {
  const Shape& s = GetParam();
  Build(s);
  std::string history;
  bool model = !s.odd && !s.shared && ModelAvailable();
  if (model) history = Model(home_, "history");
  auto before = Files(home_);
  ks::trace::Request req;
  req.charts = req.stats = true;
  ks::trace::Door door;
  ASSERT_EQ(ks::trace::Read(req, &door), 0);
  EXPECT_TRUE(Files(home_) == before) << "the trace changed the home";
  if (model) {
    EXPECT_EQ(TraceHistory(door), history);
  }

  ASSERT_EQ(ks::RatingCalculations(), 0);
  ks::table::Table t;
  ASSERT_EQ(t.open(home_ + "/PLAYER.DBF"), 0);
  long row = 0;
  for (const ks::trace::Player& p : door.players) {
    ASSERT_EQ(p.chart.size(), static_cast<std::size_t>(p.rated)) << p.name;
    EXPECT_EQ(p.rated ? p.chart.back().rating : p.start, p.newRating) << p.name;
    if (p.removed) continue;
    ASSERT_LT(row, t.count()) << "fewer rows stored than the trace keeps";
    ASSERT_EQ(t.go(++row), 0);
    const char* r = t.buffer();
    EXPECT_EQ(ks::fields::Int16Of(r + 21, 4), p.newRating) << p.name;
    EXPECT_EQ(r[25], p.newClass) << p.name;
    EXPECT_EQ(ks::fields::Int16Of(r + 26, 4), p.newWins) << p.name;
    EXPECT_EQ(ks::fields::Int16Of(r + 30, 4), p.newLosses) << p.name;
    EXPECT_EQ(ks::fields::Int16Of(r + 34, 4), p.newDraws) << p.name;
  }
  EXPECT_EQ(row, t.count());
  t.close();

  // Observed in the run itself, the tables as it left them.
  ks::trace::Door after;
  ASSERT_EQ(ks::trace::Recalculate(req, &after), 0);
  ASSERT_EQ(ks::trace::Read(req, &door), 0);
  std::vector<const ks::trace::Player*> stored;  // the table's rows (the blank names a run adds go again)
  for (const ks::trace::Player& p : door.players)
    if (p.recno > 0) stored.push_back(&p);
  ASSERT_EQ(after.players.size(), stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(after.players[i].key, stored[i]->key);
    EXPECT_EQ(after.players[i].rating, stored[i]->rating);
    EXPECT_EQ(after.players[i].rateClass, stored[i]->rateClass);
    EXPECT_EQ(stored[i]->rating, stored[i]->newRating) << "a second run changes nothing";
  }
  ASSERT_EQ(after.stats.size(), door.stats.size());
  for (std::size_t a = 0; a < door.stats.size(); ++a) {
    ASSERT_EQ(after.stats[a].size(), door.stats[a].size());
    for (std::size_t i = 0; i < door.stats[a].size(); ++i) {
      EXPECT_EQ(after.stats[a][i].key, door.stats[a][i].key);
      EXPECT_EQ(after.stats[a][i].wins, door.stats[a][i].wins);
      EXPECT_EQ(after.stats[a][i].lastGame, door.stats[a][i].lastGame);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Homes, RecalcFixture, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& i) { return std::string(i.param.name); });

// Sample homes of several seeds and shapes against the independent model.
TEST_F(RecalcFixture, SampleHomesAgreeWithTheModel) {
  if (!ModelAvailable()) GTEST_SKIP() << "python3-dbfread is not installed";
  const char* const shapes[] = {
      "--areas 5 --players 30 --games 80 --completed 80 --move-files 50 --seed 3",
      "--areas 7 --players 12 --games 40 --completed 100 --move-files 100 --seed 9",
      "--areas 3 --players 80 --games 120 --completed 60 --move-files 0 --seed 17",
  };
  int n = 0;
  for (const char* args : shapes) {
    std::string home = home_ + "/s" + std::to_string(++n);
    ASSERT_EQ(std::system((std::string(KS_SAMPLE) + " '" + home + "' " + args + " >/dev/null").c_str()), 0);
    std::string expect = Model(home, "expect");
    fs::current_path(home);
    ks::InitDatabase();
    ks::trace::Request req;
    req.charts = true;
    ks::trace::Door door;
    ASSERT_EQ(ks::trace::Read(req, &door), 0) << args;
    EXPECT_EQ(TraceHistory(door), Model(home, "history")) << args;
    ASSERT_EQ(ks::RatingCalculations(), 0) << args;
    EXPECT_EQ(Model(home, "actual"), expect) << args;
  }
}

}  // namespace
