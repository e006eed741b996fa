// kssys list areas|players|games AREA|stats AREA [--csv|--json]: the rows
// of a table, for people or for programs.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CLI.h"
#include "cli/areas.h"
#include "cli/command.h"
#include "cli/output.h"
#include "db/DBASERTN.h"
#include "db/DRIVES.h"
#include "db/REPORT.h"
#include "maint/MAINT.h"

namespace ks::cli {

namespace {

// A column of the table for people: the field and its heading.
struct PeopleColumn {
  int field;
  const char* heading;
  bool right;  // numbers
};

struct Listing {
  const char* what;
  bool needsArea;
  std::vector<PeopleColumn> columns;
};

const Listing* FindListing(const std::string& what) {
  using namespace fld;
  static const std::vector<Listing> listings = {
      {"areas", false,
       {{door::kDoorId, "ID", false}, {door::kDoorDesc, "DESCRIPTION", false},
        {door::kDoorPath, "DIRECTORY", false}, {door::kRateStyle, "STYLE", false},
        {door::kMaxGame, "MAX GAMES", true}}},
      {"players", false,
       {{player::kName, "NAME", false}, {player::kRating, "RATING", true},
        {player::kRateClass, "CLASS", false}, {player::kWins, "WINS", true},
        {player::kLosses, "LOSSES", true}, {player::kDraws, "DRAWS", true},
        {player::kLastDate, "LAST DATE", false}}},
      {"games", true,
       {{game::kGameNumbr, "GAME", true}, {game::kWhiteName, "WHITE", false},
        {game::kBlackName, "BLACK", false}, {game::kStatus, "STATUS", false},
        {game::kStatusGme, "RESULT", true}, {game::kMoveNumbr, "MOVE", true},
        {game::kWhiteDate, "WHITE DATE", false}, {game::kBlackDate, "BLACK DATE", false}}},
      {"stats", true,
       {{pstats::kName, "NAME", false}, {pstats::kWins, "WINS", true},
        {pstats::kLosses, "LOSSES", true}, {pstats::kDraws, "DRAWS", true}}},
  };
  for (const Listing& l : listings)
    if (what == l.what) return &l;
  return nullptr;
}

std::string Trimmed(const char* s) {
  std::string t = s ? s : "";
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// The style letter of an area as the area dialog names it.
std::string StyleName(const std::string& letter) {
  if (letter == "R") return "Rated";
  if (letter == "C") return "Unrated";
  if (letter == "T") return "Tournament";
  return letter;
}

// Every row of the open table t, written as they are read.
void WriteRows(DATA4* t, const Listing& l, catalogue::Id id, Format format, bool raw, bool crlf) {
  const catalogue::Table& cat = catalogue::Of(id);
  int fields = d4num_fields(t);
  std::vector<Column> columns;
  for (int j = 1; j <= fields; ++j) {
    std::string name = f4name(d4field_j(t, j));
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    Kind kind = j <= cat.fieldCount && name == cat.fields[j - 1].name ? catalogue::KindOf(cat.fields, j) : Kind::Text;
    columns.push_back({name, kind});
  }
  std::vector<std::string> headings = {"#"};
  std::vector<bool> right = {true};
  for (const PeopleColumn& c : l.columns) {
    headings.push_back(c.heading);
    right.push_back(c.right);
  }
  RowWriter programs(stdout, format, columns, raw, crlf);
  TableWriter people(stdout, headings, right);
  long n = d4reccount(t);
  auto cells = [&]() {
    std::vector<std::string> line = {std::to_string(d4recno(t)) + (d4deleted(t) ? "*" : "")};
    for (const PeopleColumn& c : l.columns) {
      std::string v = c.field <= fields ? Trimmed(f4str(d4field_j(t, c.field))) : "";
      if (std::strcmp(l.what, "areas") == 0 && c.field == fld::door::kRateStyle) v = StyleName(v);
      line.push_back(Utf8(v));
    }
    return line;
  };
  if (format == Format::Table) {
    for (long r = 1; r <= n; ++r)
      if (d4go(t, r) == 0) people.measure(cells());
    people.heading();
  }
  for (long r = 1; r <= n; ++r) {
    if (d4go(t, r) != 0) continue;
    if (format == Format::Table) {
      people.row(cells());
      continue;
    }
    std::vector<std::string> stored;
    for (int j = 1; j <= fields; ++j) stored.push_back(f4str(d4field_j(t, j)));
    std::vector<std::string_view> views(stored.begin(), stored.end());
    programs.row(r, d4deleted(t) != 0, views);
  }
  if (format == Format::Table && n == 0) std::fputs("(no rows)\n", stdout);
  programs.end();
}

}  // namespace

int RunList(Session& s) {
  const std::vector<std::string>& args = s.inv().args;
  const Listing* l = FindListing(args[0]);
  if (!l) return s.usage("no listing '" + args[0] + "'; give areas, players, games AREA or stats AREA");
  if (l->needsArea && args.size() < 2) return s.usage(std::string("list ") + l->what + " needs an AREA");
  if (!l->needsArea && args.size() > 1) return s.usage("unexpected argument '" + args[1] + "'");
  if (s.inv().has("csv") && s.inv().has("json")) return s.usage("give --csv or --json, not both");
  Format format = s.inv().has("csv") ? Format::Csv : s.inv().has("json") ? Format::Json : Format::Table;

  long recno = 0;
  if (l->needsArea)
    if (int status = FindArea(s, args[1], &recno)) return status;
  if (int status = s.lockTables()) return status;
  if (l->needsArea) {
    if (int status = FindArea(s, args[1], &recno)) return status;
    KSRECNO = static_cast<std::int32_t>(recno);
    ReadDoorPath();
    // An area on a DOS drive that has no directory here: its message, and
    // nothing listed.
    if (!drives::AreaReachable(true)) {
      report::TakeErrorCount();
      return s.failed("area " + args[1] + " has no directory on this machine; nothing listed");
    }
  }

  bool raw = s.inv().has("raw"), crlf = s.inv().has("crlf");
  const std::string what = l->what;
  if (what == "areas") {
    OpenDoor();
    if (data) WriteRows(data, *l, catalogue::kDoor, format, raw, crlf);
    d4close(data);
  } else if (what == "players") {
    OpenPlayer();
    if (data) WriteRows(data, *l, catalogue::kPlayer, format, raw, crlf);
    d4close(data);
  } else if (what == "games") {
    OpenGame();
    if (data) WriteRows(data, *l, catalogue::kGame, format, raw, crlf);
    d4close(data);
  } else {
    OpenPstats();
    if (psdata) WriteRows(psdata, *l, catalogue::kPstats, format, raw, crlf);
    d4close(psdata);
  }
  return s.finish();
}

}  // namespace ks::cli
