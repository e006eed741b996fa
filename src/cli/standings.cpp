// kssys standings [AREA] [--format text|ansi|html|json|csv] [-o FILE]
// [--min-games N] [--established] [--limit N] [--bulletins] [--history]:
// the ladder, read from the tables without changing them.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/CLI.h"
#include "cli/areas.h"
#include "cli/bulletins.h"
#include "cli/command.h"
#include "cli/ladder.h"
#include "cli/output.h"
#include "cli/page.h"
#include "cli/reporter.h"
#include "cli/typed.h"
#include "door/DBASERTN.h"
#include "door/OPTIONS.h"
#include "door/REPORT.h"
#include "maint/TRACE.h"
#include "platform/dos/dos.h"

#ifndef KS_VERSION
// The build may set the version from outside; this value only lets the program compile without
// one.
#define KS_VERSION "unknown"
#endif

namespace ks::cli {

namespace {

// A count given to an option: "" or the usage error.
std::string Count(const Invocation& inv, const char* option, long* out) {
  // An option not given leaves *out as it was, so the caller's default stands.
  if (!inv.has(option)) return "";
  std::string v = inv.value(option);
  char* end = nullptr;
  errno = 0;
  // An empty value never reaches strtol and leaves end null. The test below asks v.empty() first,
  // so *end is not read through that null pointer.
  long n = v.empty() ? -1 : std::strtol(v.c_str(), &end, 10);
  // errno tells of a number too large for long, *end of anything after the digits: "12x" stops at
  // the x and is refused, and so is "-1". The largest count taken is 100000000.
  if (v.empty() || errno || *end || n < 0 || n > 100000000)
    return std::string("--") + option + ": '" + v + "' is not a number of 0 or more";
  *out = n;
  return "";
}

}  // namespace

// The reading both read-only commands do, with their notes: the areas left
// out, on standard error. kDone, or the status (the failure said).
int ReadDoor(Session& s, trace::Request req, trace::Door* door) {
  if (int status = s.readTables()) return status;
  // A waitSeconds of 0 stands for the usual wait, kTableWait; other values go through as given.
  req.wait = s.inv().waitSeconds != 0 ? s.inv().waitSeconds : kTableWait;
  int rc = trace::Read(req, door);
  // Errors reported during the read fail the command even when Read returned 0, so no ladder is
  // made from tables read in part.
  long errors = report::TakeErrorCount();
  // Tested before the general failure, which would otherwise answer for a locked table too: here
  // trying again can help.
  if (rc == e4locked) return s.busy("the tables could not all be read (see above); nothing written, try again");
  if (rc != 0 || errors > 0)
    return s.failed("the tables could not all be read (see above); nothing written (kssys check shows what is wrong)");
  if (int status = s.readTablesDone()) return status;
  ReporterPause();
  for (const trace::Area& a : door->areas)
    if (a.leftOut)
      std::fprintf(stderr, "%s: area %s left out: %s\n", s.name().c_str(), Utf8(a.id).c_str(), a.why.c_str());
  return kDone;
}

// Writes out to -o's file (or standard output).
int Emit(Session& s, const std::string& out, bool terminalText) {
  std::string to = s.inv().value("output");
  if (to.empty() || to == "-") {
    // ForTerminal is applied only when standard output is a terminal. Into a pipe or a redirected
    // file the bytes go out unchanged.
    std::string shown = terminalText && ::isatty(STDOUT_FILENO) ? ladder::ForTerminal(out) : out;
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    return kDone;
  }
  std::string why = bulletins::Write(to, out, false);
  return why.empty() ? kDone : s.failed(why);
}

namespace {

// What the command line asks of the standings.
struct Asked {
  std::string format = "text";
  ladder::Filter filter;
  bool bulletin = false;
  bool history = false;
  std::string name = "KSLADDER";  // the bulletins' file name
};

// The options read and checked against each other: "" or the usage error.
std::string ReadAsked(const Invocation& inv, Asked* a) {
  if (inv.has("format")) a->format = inv.value("format");
  const std::string& format = a->format;
  if (format != "text" && format != "ansi" && format != "html" && format != "json" && format != "csv")
    return "--format: '" + format + "' is not text, ansi, html, json or csv";
  // The counts go straight into the filter, and the first bad one ends the loop with its message.
  for (auto [option, value] : {std::pair<const char*, long*>{"min-games", &a->filter.minGames}, {"limit", &a->filter.limit}})
    if (std::string why = Count(inv, option, value); !why.empty()) return why;
  a->filter.established = inv.has("established");
  a->bulletin = inv.has("bulletins");
  a->history = inv.has("history");
  if (inv.has("bulletin-name")) {
    if (!a->bulletin) return "--bulletin-name goes with --bulletins";
    // CheckName is handed a->name to fill; without the option the bulletins keep KSLADDER.
    if (std::string why = bulletins::CheckName(inv.value("bulletin-name"), &a->name); !why.empty()) return why;
  }
  // has() is asked, not the value, so even --format text, the default, is refused beside
  // --bulletins.
  if (a->bulletin && (inv.has("format") || inv.has("output") || a->history))
    return "--bulletins writes the bulletins into the areas' Bulletin Paths: no --format, -o or --history with it";
  // The format starts as text, so --history alone ends here: --format html must be given with it.
  if (a->history && format != "html") return "--history goes with --format html";
  // Emit takes "-" as standard output, which cannot hold a folder of pages.
  if (a->history && (!inv.has("output") || inv.value("output") == "-"))
    return "--history writes a folder of pages: give it with -o DIR";
  if (inv.has("crlf") && format != "csv") return "--crlf goes with --format csv";
  return "";
}

// Each area's bulletins (area: only that one, -1 every area).
int WriteBulletins(Session& s, const trace::Door& door, const Asked& a, int area, const std::string& bbs,
                   const std::string& when) {
  bulletins::Settings set;
  set.name = a.name;
  set.filter = a.filter;
  set.bbs = bbs;
  set.when = when;
  set.day = ladder::Today();
  set.area = area;
  int failed = bulletins::WriteAll(door, set, s.name());
  // Whatever still waits in the buffer of standard output goes out before a failure is said.
  std::fflush(stdout);
  if (failed)
    return s.failed(std::to_string(failed) + (failed == 1 ? " area's bulletins were" : " areas' bulletins were") +
                    " not written (see above)");
  return kDone;
}

// --history: a folder, the page as index.html and a page for every player
// on the ladders.
int WriteHistory(Session& s, const trace::Door& door, const std::vector<ladder::Ladder>& ladders, page::Options& o) {
  std::string dir = s.inv().value("output");
  dos::Status st = dos::entryStatus(dir);
  // mkdir makes the last part of the path only: for a/b, the folder a must be there already.
  if (!st && ::mkdir(dir.c_str(), 0777) != 0)
    return s.failed("the folder " + dir + " cannot be made (" + std::strerror(errno) + ")");
  if (st && !st.isDirectory()) return s.failed(dir + " is not a folder; nothing written");
  // The whole of o.pages is filled before the first page is made, since every page is given o and
  // should see the same set. A player on several ladders gets one entry; a row with a negative
  // player has no place in door.players and gets no page.
  for (const ladder::Ladder& one : ladders)
    for (const ladder::Row& r : one.rows)
      if (r.player >= 0 && !o.pages.count(r.player))
        o.pages[r.player] = page::PageName(door.players[static_cast<std::size_t>(r.player)], r.player);
  // The players' pages come before index.html, so a failure among them leaves no new index naming
  // pages that were not written. Pages written up to then stay.
  for (const auto& [player, file] : o.pages)
    if (std::string why = bulletins::Write(dir + "/" + file, page::PlayerPage(door, player, o), false); !why.empty())
      return s.failed(why);
  if (std::string why = bulletins::Write(dir + "/index.html", page::Page(door, ladders, o), false); !why.empty())
    return s.failed(why);
  std::printf("Pages written in %s: index.html and %zu %s\n", dir.c_str(), o.pages.size(),
              o.pages.size() == 1 ? "player's page" : "players' pages");
  return kDone;
}

// The ladder l in the format asked, written out.
int EmitLadder(Session& s, const trace::Door& door, const ladder::Ladder& l, const Asked& a, int area,
               page::Options& o) {
  const std::string& format = a.format;
  ladder::Heading h = ladder::HeadingOf(door, l, o.bbs, o.when);
  if (format == "text") return Emit(s, ladder::Text(l, h), true);
  if (format == "ansi") return Emit(s, ladder::Ansi(l, h, ladder::Today()), true);
  if (format == "json") return Emit(s, typed::Json(ladder::Records(l)), false);
  if (format == "csv") return Emit(s, typed::Csv(ladder::FieldNames(), ladder::Records(l), s.inv().has("crlf")), false);

  // html: the ladder, then (for the whole door) every area's.
  std::vector<ladder::Ladder> ladders = {l};
  // With one area, l is the only ladder. For the whole door l comes first and the areas follow in
  // the door's order: three areas with one left out give three ladders, l and two more.
  if (area < 0)
    for (std::size_t i = 0; i < door.areas.size(); ++i)
      if (!door.areas[i].leftOut) ladders.push_back(ladder::OfArea(door, static_cast<int>(i), a.filter));
  o.version = KS_VERSION;
  if (!a.history) return Emit(s, page::Page(door, ladders, o), false);
  return WriteHistory(s, door, ladders, o);
}

}  // namespace

// The options are checked before the home directory is looked at, and the tables are read once.
// Every output is then made from the door in memory, so bulletins, pages and listings all rest on
// the same reading.
int RunStandings(Session& s) {
  Invocation& inv = s.inv();
  Asked a;
  if (std::string why = ReadAsked(inv, &a); !why.empty()) return s.usage(why);

  if (int status = s.checkHome()) return status;
  long recno = 0;
  bool oneArea = !inv.args.empty();
  if (oneArea)
    if (int status = FindArea(s, inv.args[0], &recno)) return status;

  trace::Request req;
  // The overall ladder as text, ansi, json or csv is made without asking for the statistics; one
  // area's ladder, the bulletins and the html page ask for them.
  req.stats = oneArea || a.bulletin || a.format == "html";
  req.charts = a.format == "html";
  // Record numbers start at 1 and door.areas at 0, so record 3 is area 2. -1 stands for the whole
  // door.
  int area = oneArea ? static_cast<int>(recno - 1) : -1;
  // Declared before the read because the chartsOf function below holds o by reference, along with
  // a and area; all three must outlive ReadDoor.
  page::Options o;
  // The page's charts: the first ladder's top players (with --history
  // every player's).
  if (req.charts && !a.history)
    req.chartsOf = [&](const trace::Door& d) {
      // The same choice of ladder and filter as for l further down. If the two differ, the charts
      // belong to other players than those heading the page.
      ladder::Ladder first = area >= 0 ? ladder::OfArea(d, area, a.filter) : ladder::Overall(d, a.filter);
      std::vector<long> top;
      // Rows with a negative player are passed over and take none of the o.charts places.
      for (const ladder::Row& r : first.rows)
        if (r.player >= 0 && static_cast<int>(top.size()) < o.charts) top.push_back(r.player);
      return top;
    };
  trace::Door door;
  if (int status = ReadDoor(s, req, &door)) return status;
  // recno comes from an earlier look at the door table. If that has fewer rows by now, the index
  // would lie past the end of door.areas; -1 passes this test.
  if (area >= static_cast<int>(door.areas.size())) return s.failed("the door table changed while it was read; nothing done");
  // ReadDoor only notes an area left out, which is enough for the whole door. When it is the one
  // area asked for, there is nothing to show and the command fails.
  if (area >= 0 && door.areas[static_cast<std::size_t>(area)].leftOut)
    return s.failed("area " + Utf8(door.areas[static_cast<std::size_t>(area)].id) +
                    " has no directory on this machine; nothing shown");
  // The note goes to standard error, so that json or csv on standard output stays readable by a
  // program.
  if (std::string note = ladder::StaleNote(door); !note.empty())
    std::fprintf(stderr, "%s: %s\n", s.name().c_str(), note.c_str());

  o.bbs = ReadBbsName();
  // Taken once, so all bulletins or pages of a run bear the same time.
  o.when = ladder::Now();
  if (a.bulletin) return WriteBulletins(s, door, a, area, o.bbs, o.when);
  ladder::Ladder l = area >= 0 ? ladder::OfArea(door, area, a.filter) : ladder::Overall(door, a.filter);
  return EmitLadder(s, door, l, a, area, o);
}

}  // namespace ks::cli
