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
#define KS_VERSION "unknown"
#endif

namespace ks::cli {

namespace {

// A count given to an option: "" or the usage error.
std::string Count(const Invocation& inv, const char* option, long* out) {
  if (!inv.has(option)) return "";
  std::string v = inv.value(option);
  char* end = nullptr;
  errno = 0;
  long n = v.empty() ? -1 : std::strtol(v.c_str(), &end, 10);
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
  req.wait = s.inv().waitSeconds != 0 ? s.inv().waitSeconds : kTableWait;
  int rc = trace::Read(req, door);
  long errors = report::TakeErrorCount();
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
    std::string shown = terminalText && ::isatty(STDOUT_FILENO) ? ladder::ForTerminal(out) : out;
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    return kDone;
  }
  std::string why = bulletins::Write(to, out, false);
  return why.empty() ? kDone : s.failed(why);
}

int RunStandings(Session& s) {
  Invocation& inv = s.inv();
  std::string format = inv.has("format") ? inv.value("format") : "text";
  if (format != "text" && format != "ansi" && format != "html" && format != "json" && format != "csv")
    return s.usage("--format: '" + format + "' is not text, ansi, html, json or csv");
  ladder::Filter filter;
  for (auto [option, value] : {std::pair<const char*, long*>{"min-games", &filter.minGames}, {"limit", &filter.limit}})
    if (std::string why = Count(inv, option, value); !why.empty()) return s.usage(why);
  filter.established = inv.has("established");
  bool bulletin = inv.has("bulletins");
  bool history = inv.has("history");
  std::string name = "KSLADDER";
  if (inv.has("bulletin-name")) {
    if (!bulletin) return s.usage("--bulletin-name goes with --bulletins");
    if (std::string why = bulletins::CheckName(inv.value("bulletin-name"), &name); !why.empty()) return s.usage(why);
  }
  if (bulletin && (inv.has("format") || inv.has("output") || history))
    return s.usage("--bulletins writes the bulletins into the areas' Bulletin Paths: no --format, -o or --history with it");
  if (history && format != "html") return s.usage("--history goes with --format html");
  if (history && (!inv.has("output") || inv.value("output") == "-"))
    return s.usage("--history writes a folder of pages: give it with -o DIR");
  if (inv.has("crlf") && format != "csv") return s.usage("--crlf goes with --format csv");

  if (int status = s.checkHome()) return status;
  long recno = 0;
  bool oneArea = !inv.args.empty();
  if (oneArea)
    if (int status = FindArea(s, inv.args[0], &recno)) return status;

  trace::Request req;
  req.stats = oneArea || bulletin || format == "html";
  req.charts = format == "html";
  int area = oneArea ? static_cast<int>(recno - 1) : -1;
  page::Options o;
  // The page's charts: the first ladder's top players (with --history
  // every player's).
  if (req.charts && !history)
    req.chartsOf = [&](const trace::Door& d) {
      ladder::Ladder first = area >= 0 ? ladder::OfArea(d, area, filter) : ladder::Overall(d, filter);
      std::vector<long> top;
      for (const ladder::Row& r : first.rows)
        if (r.player >= 0 && static_cast<int>(top.size()) < o.charts) top.push_back(r.player);
      return top;
    };
  trace::Door door;
  if (int status = ReadDoor(s, req, &door)) return status;
  if (area >= static_cast<int>(door.areas.size())) return s.failed("the door table changed while it was read; nothing done");
  if (area >= 0 && door.areas[static_cast<std::size_t>(area)].leftOut)
    return s.failed("area " + Utf8(door.areas[static_cast<std::size_t>(area)].id) +
                    " has no directory on this machine; nothing shown");
  if (std::string note = ladder::StaleNote(door); !note.empty())
    std::fprintf(stderr, "%s: %s\n", s.name().c_str(), note.c_str());

  std::string bbs = ReadBbsName();
  std::string when = ladder::Now();
  if (bulletin) {
    bulletins::Settings set;
    set.name = name;
    set.filter = filter;
    set.bbs = bbs;
    set.when = when;
    set.day = ladder::Today();
    set.area = area;
    int failed = bulletins::WriteAll(door, set, s.name());
    std::fflush(stdout);
    if (failed) return s.failed(std::to_string(failed) + (failed == 1 ? " area's bulletins were" : " areas' bulletins were") +
                                " not written (see above)");
    return kDone;
  }

  ladder::Ladder l = area >= 0 ? ladder::OfArea(door, area, filter) : ladder::Overall(door, filter);
  ladder::Heading h = ladder::HeadingOf(door, l, bbs, when);
  if (format == "text") return Emit(s, ladder::Text(l, h), true);
  if (format == "ansi") return Emit(s, ladder::Ansi(l, h, ladder::Today()), true);
  if (format == "json") return Emit(s, typed::Json(ladder::Records(l)), false);
  if (format == "csv") return Emit(s, typed::Csv(ladder::FieldNames(), ladder::Records(l), inv.has("crlf")), false);

  // html: the ladder, then (for the whole door) every area's.
  std::vector<ladder::Ladder> ladders = {l};
  if (area < 0)
    for (std::size_t a = 0; a < door.areas.size(); ++a)
      if (!door.areas[a].leftOut) ladders.push_back(ladder::OfArea(door, static_cast<int>(a), filter));
  o.bbs = bbs;
  o.when = when;
  o.version = KS_VERSION;
  if (!history) return Emit(s, page::Page(door, ladders, o), false);

  // A folder: the page as index.html, and a page for every player on it.
  std::string dir = inv.value("output");
  dos::Status st = dos::entryStatus(dir);
  if (!st && ::mkdir(dir.c_str(), 0777) != 0)
    return s.failed("the folder " + dir + " cannot be made (" + std::strerror(errno) + ")");
  if (st && !st.isDirectory()) return s.failed(dir + " is not a folder; nothing written");
  for (const ladder::Ladder& one : ladders)
    for (const ladder::Row& r : one.rows)
      if (r.player >= 0 && !o.pages.count(r.player))
        o.pages[r.player] = page::PageName(door.players[static_cast<std::size_t>(r.player)], r.player);
  for (const auto& [player, file] : o.pages)
    if (std::string why = bulletins::Write(dir + "/" + file, page::PlayerPage(door, player, o), false); !why.empty())
      return s.failed(why);
  if (std::string why = bulletins::Write(dir + "/index.html", page::Page(door, ladders, o), false); !why.empty())
    return s.failed(why);
  std::printf("Pages written in %s: index.html and %zu %s\n", dir.c_str(), o.pages.size(),
              o.pages.size() == 1 ? "player's page" : "players' pages");
  return kDone;
}

}  // namespace ks::cli
