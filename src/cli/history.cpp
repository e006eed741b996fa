// kssys history NAME [--json|--csv|--svg FILE]: every rated game of a
// player as the recalculation's rating engine rates it, without changing a
// table.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CLI.h"
#include "cli/bulletins.h"
#include "cli/command.h"
#include "cli/ladder.h"
#include "cli/output.h"
#include "cli/page.h"
#include "cli/typed.h"
#include "maint/TRACE.h"
#include "platform/dos/cp437.h"

namespace ks::cli {

// A nonzero return is an exit status that RunHistory passes straight back. The door is used only
// after a zero.
int ReadDoor(Session& s, trace::Request req, trace::Door* door);

namespace {

// UTF-8 text as code page 437; false when a character has no place in it.
bool ToCp437(const std::string& utf8, std::string* out) {
  // The output is cleared first and grows as the input is read, so after a false return it may
  // hold part of the name.
  out->clear();
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    char32_t cp;
    int more;
    // The lead byte gives the length: its own bits start the code point, and more counts the
    // continuation bytes to follow. A stray continuation byte fits none of the patterns and fails.
    if (c < 0x80) cp = c, more = 0;
    else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, more = 1;
    else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, more = 2;
    else if ((c & 0xF8) == 0xF0) cp = c & 0x07, more = 3;
    else return false;
    // A sequence cut off by the end of the string fails here, before the loop below would read
    // past it. A lone C3 gives 0 + 1 >= 1. With more at 0 the test cannot hold, as i is below the
    // size.
    if (i + static_cast<std::size_t>(more) >= utf8.size() + (more ? 0 : 1)) return false;
    for (int k = 1; k <= more; ++k) {
      unsigned char d = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
      if ((d & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 << 6 | 0x29 = 0xE9.
      cp = cp << 6 | (d & 0x3F);
    }
    i += static_cast<std::size_t>(more) + 1;
    int b = cp < 0x80 ? static_cast<int>(cp) : dos::unicodeToCp437(cp);
    if (b < 0) return false;
    *out += static_cast<char>(b);
  }
  return true;
}

std::string DosDay(std::uint16_t date) { return trace::IsoDay(trace::DayOfDos(date)); }

// A DOS time packs hours in the top 5 bits, minutes in the next 6 and seconds, halved, in the last
// 5. 0x6DAF is 13, 45 and 15, so it gives 13:45:30. Odd seconds cannot occur.
std::string DosTime(std::uint16_t t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", t >> 11, (t >> 5) & 63u, (t & 31u) * 2);
  return buf;
}

// The blank outcome has to be tested first, since the score alone would name such a game won, lost
// or drawn.
const char* Result(const trace::Game& g) {
  if (g.outcome == ' ') return "no result";
  return g.score == 1 ? "won" : g.score == 0 ? "lost" : "drawn";
}

// Takes the text from the typed value, so the table for people rounds numbers the same way as the
// JSON and CSV records.
std::string Decimal(double x, int places) { return typed::Decimal(x, places).text; }

// How the new rating came about, for people.
std::string Rule(const trace::Game& g) {
  // A provisional game averages the two ratings, with 100 added for a win or taken off for a loss.
  // For a 1500 player beating a 1600 one, the text reads (1500 + 1600 + 100) / 2 = 1600.00.
  if (!g.established)
    return "provisional: (" + std::to_string(g.before) + " + " + std::to_string(g.opponentBefore) +
           (g.score == 1 ? " + 100" : g.score == 0 ? " - 100" : "") + ") / 2 = " + Decimal(g.exact, 2);
  // The result printed is the engine's exact value, not one worked out from the rounded
  // expectation beside it, so the last digits may differ from a hand check. With K 32 and 0.360
  // expected, a win from 1500 gives 1500 + 32 * 0.640 = 1520.48.
  return "K " + std::to_string(g.k) + ", expected " + Decimal(g.expected, 3) + ": " + std::to_string(g.before) +
         " + " + std::to_string(g.k) + " * (" + Decimal(g.score, 1) + " - " + Decimal(g.expected, 3) +
         ") = " + Decimal(g.exact, 2);
}

// Builds one record per game for both JSON and CSV. The names and their order have to stay in step
// with FieldNames.
std::vector<typed::Record> Records(const trace::Door& door, const trace::Player& p) {
  std::vector<typed::Record> out;
  for (const trace::Game& g : p.games) {
    typed::Record r;
    // A negative area index means the game has no area to look up, and the field is left empty.
    std::string area = g.area >= 0 ? door.areas[static_cast<std::size_t>(g.area)].id : "";
    r.add("order", typed::Number(g.order))
        .add("date", g.moveFile ? typed::Day(trace::DayOfDos(g.date)) : typed::Null())
        .add("time", g.moveFile ? typed::Text(DosTime(g.time)) : typed::Null())
        .add("played", typed::Day(g.played))
        .add("area", typed::Cp437(area))
        .add("game", typed::Number(g.number))
        .add("row", typed::Number(g.row))
        .add("colour", typed::Text(g.colour == 0 ? "white" : "black"))
        .add("opponent", typed::Cp437(g.opponent))
        .add("opponent_rating", typed::Number(g.opponentBefore))
        .add("result", typed::Text(Result(g)))
        .add("rating_before", typed::Number(g.before))
        .add("rating_after", typed::Number(g.after))
        .add("games_before", typed::Number(g.gamesBefore))
        .add("class", typed::Cp437(std::string(1, g.rateClass)))
        .add("rule", typed::Text(g.established ? "established" : "provisional"))
        .add("k", g.established ? typed::Number(g.k) : typed::Null())
        .add("expected", g.established ? typed::Decimal(g.expected, 3) : typed::Null())
        .add("exact", typed::Decimal(g.exact, 4));
    out.push_back(std::move(r));
  }
  return out;
}

// Handed to the CSV writer apart from the records, so the columns are known even for a player with
// no games.
std::vector<std::string> FieldNames() {
  return {"order", "date", "time", "played", "area", "game", "row", "colour", "opponent", "opponent_rating",
          "result", "rating_before", "rating_after", "games_before", "class", "rule", "k", "expected", "exact"};
}

void WriteText(const trace::Door& door, const trace::Player& p) {
  std::string cls(1, p.newClass);
  // With no games there is no last rating, so the starting one is printed again, and the summary
  // line is the whole output.
  std::printf("%s: %ld rated %s; %d (class %c) at the start, %d (class %s) after the last, as a recalculation "
              "stores it now.\n",
              Utf8(p.name).c_str(), p.rated, p.rated == 1 ? "game" : "games", p.start, p.startClass,
              p.games.empty() ? p.start : p.games.back().after, Utf8(cls).c_str());
  if (p.games.empty()) return;
  TableWriter table(stdout, {"#", "WHEN", "AREA", "GAME", "COLOUR", "OPPONENT", "OPP", "RESULT", "BEFORE", "AFTER", "HOW"},
                    {true, false, false, true, false, false, true, false, true, true, false});
  std::vector<std::vector<std::string>> rows;
  for (const trace::Game& g : p.games) {
    // A game without a move file has no date and time of its own to show, so WHEN names its table
    // row.
    std::string when = g.moveFile ? DosDay(g.date) + " " + DosTime(g.time) : "row " + std::to_string(g.row);
    rows.push_back({std::to_string(g.order), when,
                    Utf8(g.area >= 0 ? door.areas[static_cast<std::size_t>(g.area)].id : std::string()),
                    std::to_string(g.number), g.colour == 0 ? "white" : "black", Utf8(g.opponent),
                    std::to_string(g.opponentBefore), Result(g), std::to_string(g.before), std::to_string(g.after),
                    Rule(g)});
    // The rows are held back until each one has been measured. The heading and the first row can
    // then be printed in columns that fit them all.
    table.measure(rows.back());
  }
  table.heading();
  for (const auto& r : rows) table.row(r);
}

}  // namespace

int RunHistory(Session& s) {
  Invocation& inv = s.inv();
  // Each option given adds 1, so a sum above 1 means that formats were combined. A sum of 0
  // selects the plain text table.
  int formats = inv.has("json") + inv.has("csv") + inv.has("svg");
  if (formats > 1) return s.usage("give one of --json, --csv and --svg");
  if (inv.has("crlf") && !inv.has("csv")) return s.usage("--crlf goes with --csv");
  std::string name;
  // Converted before the length test, so the limit of 20 counts bytes of code page 437, one per
  // character. An accented letter that takes two bytes in UTF-8 counts once.
  if (!ToCp437(inv.args[0], &name)) return s.usage("the name '" + inv.args[0] + "' holds a character that the door's tables cannot hold");
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty()) return s.usage("the name is blank");
  if (name.size() > 20) return s.usage("the name '" + inv.args[0] + "' is longer than the 20 characters of a player's name");

  if (int status = s.checkHome()) return status;
  trace::Request req;
  req.history = name;
  // Chart data is requested only when an SVG is to be drawn.
  req.charts = inv.has("svg");
  trace::Door door;
  if (int status = ReadDoor(s, req, &door)) return status;
  // A negative index means that the name did not settle on one player. Several candidates are
  // names that differ only in case, and they are listed so that the user can repeat one exactly.
  if (door.history < 0) {
    if (door.candidates.size() > 1) {
      std::string all;
      for (const std::string& c : door.candidates) all += (all.empty() ? "" : ", ") + Utf8(c);
      return s.usage("the name '" + inv.args[0] + "' is that of more than one player, in other case: " + all +
                     "; give it as stored");
    }
    return s.usage("no player '" + inv.args[0] + "' (in the player table or the rated areas' statistics)");
  }
  const trace::Player& p = door.players[static_cast<std::size_t>(door.history)];
  // The note goes to stderr, so JSON, CSV or SVG on stdout stays parseable. It does not change the
  // exit status.
  if (std::string note = ladder::StaleNote(door, door.history); !note.empty())
    std::fprintf(stderr, "%s: %s\n", s.name().c_str(), note.c_str());

  if (inv.has("json")) {
    std::string out = typed::Json(Records(door, p));
    std::fwrite(out.data(), 1, out.size(), stdout);
  } else if (inv.has("csv")) {
    std::string out = typed::Csv(FieldNames(), Records(door, p), inv.has("crlf"));
    std::fwrite(out.data(), 1, out.size(), stdout);
  } else if (inv.has("svg")) {
    std::string svg = page::Chart(door, door.history, "rating", true);
    std::string to = inv.value("svg");
    // A lone "-" sends the chart to stdout. Otherwise Write returns an empty string on success or
    // the reason for a failure.
    if (to == "-") {
      std::fwrite(svg.data(), 1, svg.size(), stdout);
    } else if (std::string why = bulletins::Write(to, svg, false); !why.empty()) {
      return s.failed(why);
    }
  } else {
    WriteText(door, p);
  }
  return kDone;
}

}  // namespace ks::cli
