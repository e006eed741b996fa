// The ladders and their bulletins: the order and the filters, bulletins of
// exactly 79 columns whatever the names, the ANSI form and its SAUCE record,
// the first line that tells this program's files, the typed values, the
// days of the door's dates, the bulletins' file name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/bulletins.h"
#include "cli/ladder.h"
#include "cli/typed.h"
#include "maint/TRACE.h"

namespace {

using namespace ks::cli;
namespace trace = ks::trace;

// Builds a player row whose key is the name filled to 20 bytes, as stat() below does for
// statistics rows, so both give the same key for one name. The counts and the rating are narrowed
// to 16 bits, so 32767 is the highest rating that can be passed.
trace::Player P(const std::string& name, int rating, char cls, int w, int l, int d, long recno) {
  trace::Player p;
  p.name = name;
  p.key = name;
  p.key.resize(20, ' ');
  p.recno = recno;
  p.rating = static_cast<std::int16_t>(rating);
  p.rateClass = cls;
  p.wins = static_cast<std::int16_t>(w);
  p.losses = static_cast<std::int16_t>(l);
  p.draws = static_cast<std::int16_t>(d);
  return p;
}

// Joins rank and name, as in "1 BEN", so that one comparison checks the numbering, the order and
// which rows were left out.
std::vector<std::string> Names(const ladder::Ladder& l) {
  std::vector<std::string> out;
  for (const ladder::Row& r : l.rows) out.push_back(std::to_string(r.rank) + " " + r.name);
  return out;
}

TEST(LadderTest, RankedByRatingTiesByNameFiltersAndLimit) {
  trace::Door door;
  // CARL stands before ANNA with the same rating, so only a tie broken by name puts ANNA first. "
  // BLANK" and GONE have the highest ratings and would lead the ladder if they were not left out;
  // ADDED has record number 0.
  door.players = {P("CARL", 1600, 'B', 3, 1, 0, 1),  P("ANNA", 1600, 'B', 1, 1, 1, 2),
                  P("BEN", 1700, 'P', 1, 0, 0, 3),   P(" BLANK", 1900, 'A', 9, 9, 9, 4),
                  P("DORA", 1500, 'C', 0, 2, 2, 5),  P("GONE", 2000, 'X', 5, 5, 5, 6),
                  P("ADDED", 1500, 'P', 1, 0, 0, 0)};
  // Index 5 is GONE; a change in the order of the list above must move this too.
  door.players[5].deleted = true;
  struct Case {
    ladder::Filter f;
    std::vector<std::string> want;
    long ranked;
  };
  // The filter holds the fewest games, whether class 'P' is left out, and the limit, where -1
  // means none. With 4 games, CARL (3+1+0) and DORA (0+2+2) stay while ANNA (3) and BEN (1) go,
  // and the ranks start again at 1. A limit of 2 or 0 cuts the rows, but ranked still counts all
  // 4.
  const Case cases[] = {
      {{}, {"1 BEN", "2 ANNA", "3 CARL", "4 DORA"}, 4},  // no blank, deleted or not-yet-stored rows
      {{4, false, -1}, {"1 CARL", "2 DORA"}, 2},
      {{0, true, -1}, {"1 ANNA", "2 CARL", "3 DORA"}, 3},
      {{0, false, 2}, {"1 BEN", "2 ANNA"}, 4},
      {{0, false, 0}, {}, 4},
  };
  for (const Case& c : cases) {
    ladder::Ladder l = ladder::Overall(door, c.f);
    EXPECT_EQ(Names(l), c.want);
    EXPECT_EQ(l.ranked, c.ranked);
  }

  // An area: its statistics' names, the area's results, the rating of the
  // first stored row of the name; names without one last; no games, none.
  door.areas.resize(1);
  // One empty list for the one area, so that stats[0] exists when it is assigned below.
  door.stats = {{}};
  auto stat = [](const std::string& name, long w, long l, long d) {
    trace::StatsRow s;
    s.name = name;
    s.key = name;
    s.key.resize(20, ' ');
    s.wins = w, s.losses = l, s.draws = d;
    return s;
  };
  // CARL has a rating but no games here, so he is dropped. ZED has no player row and goes last.
  // BEN (1700) comes before DORA (1500) although she has more wins and stands earlier in the list.
  door.stats[0] = {stat("ZED", 1, 0, 0), stat("DORA", 2, 0, 0), stat("CARL", 0, 0, 0), stat("BEN", 0, 1, 0)};
  ladder::Ladder a = ladder::OfArea(door, 0, {});
  EXPECT_EQ(Names(a), (std::vector<std::string>{"1 BEN", "2 DORA", "3 ZED"}));
  EXPECT_FALSE(a.rows[2].hasRating);
  // The 2 wins come from the area's statistics; DORA's own player row has 0.
  EXPECT_EQ(a.rows[1].wins, 2);
  // Without class 'P' BEN goes, and so does ZED, who has no player row to take a class from; DORA
  // moves up to rank 1.
  EXPECT_EQ(Names(ladder::OfArea(door, 0, {0, true, -1})), (std::vector<std::string>{"1 DORA"}));
}

// Every line exactly 79 columns (one byte each in code page 437) ending in
// CR LF, no control code but those, whatever the names and headings.
void ExpectBulletin(const std::string& text) {
  std::size_t at = 0;
  int lines = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    // Must stop here: npos + 2 wraps round to 1, and the loop would scan the text again without
    // end. ASSERT leaves only this helper, so the calling test goes on.
    ASSERT_NE(end, std::string::npos) << "a line without CR LF";
    std::string line = text.substr(at, end - at);
    EXPECT_EQ(line.size(), 79u) << "line " << lines << ": " << line;
    // A lone CR or LF stays inside the line and fails here. The cast keeps code page 437 bytes
    // from 0x80 up from counting as negative where char is signed.
    for (char c : line) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "line " << lines;
    at = end + 2;
    ++lines;
  }
  // An empty text would pass the loop without one check, so a least number of lines is asked for,
  // even for an empty ladder.
  EXPECT_GT(lines, 8);
  EXPECT_TRUE(ladder::WrittenHere(text));
}

TEST(LadderTest, BulletinsFitSeventyNineColumnsWhateverTheNames) {
  trace::Door door;
  std::string cp437Name = "\x80\x81\x82\xE1 \x99STERREICH \xA5O\xFF";  // ÇüéßÖ Ñ and a no-break space
  // The length 10 takes the control codes without the closing NUL, and the ten letters bring the
  // name to 20 bytes. They are a literal of their own because D, E and F would be read as more
  // digits of \x1A.
  std::string nasty = std::string("A\x1B[2JB\r\nC\x1A", 10) + "DEFGHIJKLM";  // control codes in a name
  // Values at the edges of their columns: four-digit counts, a negative rating, the highest 16-bit
  // rating, a name of exactly 20 characters and a player without games.
  door.players = {P("ANN", 2400, 'M', 9999, 9999, 9999, 1), P(cp437Name, -5, 'E', 1, 2, 3, 2),
                  P(nasty, 32767, 'P', 0, 0, 1, 3), P("TWENTY CHARACTERS 20", 1500, 'C', 0, 0, 0, 4)};
  door.areas.resize(1);
  door.areas[0].id = "AREA1";
  door.areas[0].desc = std::string(20, '\xDB');
  door.stats = {{}};
  const std::string bbs30 = "The Longest BBS Name Of Thirty";
  struct Case {
    int area;
    std::string bbs, when;
    ladder::Filter f;
  };
  // Area -1 stands for the overall ladder. The last case has a name of 200 bytes and a time of 90,
  // each longer than a whole line, so they must be cut for the line to stay at 79.
  const Case cases[] = {
      {-1, bbs30, "2026-12-20 10:00", {}},
      {-1, "", "", {}},
      {0, bbs30, "2026-12-20 10:00", {}},  // an empty ladder
      {-1, std::string(200, 'x'), std::string(90, '9'), {0, false, 1}},
  };
  for (const Case& c : cases) {
    ladder::Ladder l = c.area < 0 ? ladder::Overall(door, c.f) : ladder::OfArea(door, c.area, c.f);
    ladder::Heading h = ladder::HeadingOf(door, l, c.bbs, c.when);
    std::string text = ladder::Text(l, h);
    ExpectBulletin(text);
    EXPECT_EQ(text.find('\x1B'), std::string::npos);

    // ANSI: the same lines once the colours are taken out, a reset at the
    // end, then Ctrl-Z and the 128 bytes of SAUCE.
    std::string ansi = ladder::Ansi(l, h, "20261220");
    // 129 is Ctrl-Z plus the 128 bytes of the record. A shorter text would make the unsigned
    // subtractions below wrap round.
    ASSERT_GT(ansi.size(), 129u);
    std::string sauce = ansi.substr(ansi.size() - 128);
    std::string body = ansi.substr(0, ansi.size() - 129);
    EXPECT_EQ(ansi[ansi.size() - 129], '\x1A');
    EXPECT_EQ(body.substr(body.size() - 4), "\x1B[0m");
    std::string plain;
    // Drops everything from ESC to the next 'm'; the loop's ++i then steps over the 'm'. This fits
    // colour sequences only: any other sequence would take text with it and fail the comparison.
    for (std::size_t i = 0; i < body.size(); ++i) {
      if (body[i] == '\x1B') {
        i = body.find('m', i);
        continue;
      }
      plain += body[i];
    }
    EXPECT_EQ(plain, text);
    EXPECT_EQ(sauce.substr(0, 7), "SAUCE00");
    EXPECT_EQ(sauce.substr(7, 21), "Kestrova Chess Ladder");
    // The field is always 20 bytes, cut or filled with blanks: the 30-character name gives "The
    // Longest BBS Name", an empty one 20 blanks.
    EXPECT_EQ(sauce.substr(62, 20), std::string(c.bbs.substr(0, 20)) + std::string(20 - std::min<std::size_t>(20, c.bbs.size()), ' '));
    EXPECT_EQ(sauce.substr(82, 8), "20261220");
    // The size is stored low byte first. Without the casts a byte from 0x80 up could turn negative
    // and set all the higher bits. It counts the body alone, without Ctrl-Z and the record.
    unsigned long size = static_cast<unsigned char>(sauce[90]) | static_cast<unsigned char>(sauce[91]) << 8 |
                         static_cast<unsigned long>(static_cast<unsigned char>(sauce[92])) << 16;
    EXPECT_EQ(size, body.size());
    EXPECT_EQ(sauce[94], 1);  // character data
    EXPECT_EQ(sauce[95], 1);  // ANSI
    // The record gives a screen width of 80, although the lines themselves have 79 columns.
    EXPECT_EQ(static_cast<unsigned char>(sauce[96]) | static_cast<unsigned char>(sauce[97]) << 8, 80);
    std::size_t lines = 0;
    // Adds 1 for each CR LF; the record's height must be this count. Writing i + 1 < size() avoids
    // a subtraction that would wrap on an empty text.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) lines += text.compare(i, 2, "\r\n") == 0;
    EXPECT_EQ(static_cast<unsigned char>(sauce[98]) | static_cast<unsigned char>(sauce[99]) << 8, static_cast<int>(lines));
    EXPECT_EQ(sauce.substr(106, 7), "IBM VGA");
  }
}

TEST(LadderTest, TheFirstLineTellsThisProgramsBulletins) {
  trace::Door door;
  ladder::Ladder l = ladder::Overall(door, {});
  ladder::Heading h = ladder::HeadingOf(door, l, "BBS", "now");
  // The title must begin the first line, after any colours, and the mark must follow in that same
  // line. A bulletin that has both only in its second line is not ours, nor is one with the title
  // or the mark alone. The NUL case needs its length of 38 (21 + 1 + 16), or the string would end
  // at the NUL.
  const struct {
    std::string bytes;
    bool ours;
  } cases[] = {
      {ladder::Text(l, h), true},
      {ladder::Ansi(l, h, "20261220"), true},
      {"Kestrova Chess Ladder - x    written by kssys   \r\nmore", true},
      {"Welcome to the chess door!\r\nKestrova Chess Ladder written by kssys\r\n", false},
      {"Kestrova Chess Ladder\r\n", false},
      {"", false},
      {"\x1B[2J\x1B[1;37mMy own ladder\x1B[0m written by kssys", false},
      {std::string("Kestrova Chess Ladder\0written by kssys", 38), false},
  };
  for (const auto& c : cases) EXPECT_EQ(ladder::WrittenHere(c.bytes), c.ours) << c.bytes;
}

TEST(TypedTest, NumbersDaysTextsAndNulls) {
  std::vector<typed::Record> records(2);
  // The order of the add calls is the order of the JSON keys. 0.640 loses its last zero, the text
  // loses its trailing blanks and becomes UTF-8, and day 0 becomes null.
  records[0]
      .add("n", typed::Number(-12))
      .add("x", typed::Decimal(0.640, 3))
      .add("t", typed::Cp437("M\x9A" "LLER, \"DR\"   "))
      .add("d", typed::Day(20251123))
      .add("z", typed::Day(0));
  // An empty text and a null differ in JSON ("" and null), but both are an empty field in CSV.
  records[1].add("n", typed::Number(0)).add("x", typed::Decimal(2086.12, 2)).add("t", typed::Text("")).add("d", typed::Null()).add("z", typed::Bool(true));
  EXPECT_EQ(typed::Json(records),
            "[\n  {\"n\": -12, \"x\": 0.64, \"t\": \"M\xC3\x9CLLER, \\\"DR\\\"\", \"d\": \"2025-11-23\", \"z\": null},\n"
            "  {\"n\": 0, \"x\": 2086.12, \"t\": \"\", \"d\": null, \"z\": true}\n]\n");
  EXPECT_EQ(typed::Json({}), "[]\n");
  EXPECT_EQ(typed::Csv({"n", "x", "t", "d", "z"}, records, false),
            "n,x,t,d,z\n-12,0.64,\"M\xC3\x9CLLER, \"\"DR\"\"\",2025-11-23,\n0,2086.12,,,true\n");
  // Without records the CSV still has its heading line, here ended by CR LF because the last
  // argument is true.
  EXPECT_EQ(typed::Csv({"n"}, {}, true), "n\r\n");
}

TEST(TraceTest, TheDaysOfTheDoorsDates) {
  // Two-digit years from 69 belong to the 1900s and those up to 68 to the 2000s. Day 0 means no
  // date: the text must be exactly MM/DD/YY and a day that exists, so 02/29 passes for 24 but not
  // for 25, and "1/2/25  " fails although it is 8 long.
  const struct {
    const char* text;
    trace::Day day;
  } cases[] = {
      {"11/23/25", 20251123}, {"01/01/69", 19690101}, {"12/31/68", 20681231}, {"02/29/24", 20240229},
      {"02/29/25", 0},        {"13/01/25", 0},        {"04/31/25", 0},        {"  /  /  ", 0},
      {"", 0},                {"1/2/25  ", 0},        {"11-23-25", 0},        {"11/23/2025", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(trace::DayOfText(c.text, std::strlen(c.text)), c.day) << c.text;
  // A DOS date packs the years since 1980 above bit 8, the month in bits 5 to 8 and the day in the
  // low 5 bits: 1980 + 45 is 2025.
  EXPECT_EQ(trace::DayOfDos((45 << 9) | (11 << 5) | 23), 20251123u);
  EXPECT_EQ(trace::DayOfDos(0), 0u);
}

TEST(BulletinsTest, TheFileNameIsADosName) {
  // Eight characters are the most, as in LADDER_1, and small letters are raised. An extension, a
  // blank, a path or a letter outside ASCII is refused.
  const struct {
    const char* given;
    const char* name;  // "" when refused
  } cases[] = {
      {"ksladder", "KSLADDER"}, {"LADDER_1", "LADDER_1"}, {"a$~", "A$~"},   {"", ""},
      {"TOOLONGNAME", ""},      {"BAD.TXT", ""},          {"SP ACE", ""}, {"../x", ""},
      {"\xC3\x84", ""},
  };
  for (const auto& c : cases) {
    std::string name;
    std::string why = bulletins::CheckName(c.given, &name);
    // An empty reason means the name was accepted, so it must be empty exactly when the table
    // expects a name. The name itself is compared only then.
    EXPECT_EQ(why.empty(), c.name[0] != '\0') << c.given << ": " << why;
    if (why.empty()) {
      EXPECT_EQ(name, c.name);
    }
  }
}

}  // namespace
