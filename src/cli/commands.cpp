// The command table, the help texts, the session every command runs in and
// the start of a command-line run.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/CLI.h"
#include "cli/command.h"
#include "cli/reporter.h"
#include "door/DBASERTN.h"
#include "door/DRIVES.h"
#include "door/REPORT.h"
#include "safety/SNAPSHOT.h"
#include "platform/dos/dos.h"

#ifndef KS_VERSION
// Turns a command line into one run of a subcommand and an exit status. RunCommandLine parses the
// arguments into an Invocation, finds the entry in the command table, enters the home directory,
// starts the database and calls the entry's run function with a Session. That Session gives
// commands their shared steps: testing the home, locking the tables or watching for other runs
// while reading, and ending with a message and a status. The same table supplies the help texts
// and the limits on arguments, so an entry there serves dispatch, help and usage checks alike.
#define KS_VERSION "unknown"
#endif

namespace ks::cli {

namespace {

using Arg = OptionSpec::Arg;

}  // namespace

// Entries are filled by position in the order of the Command struct: name, synopsis, summary,
// details, least and most arguments, options, run function and, where an argument is required, the
// words for a missing one. An option is likewise name, short letter, kind, value name, help and an
// optional apply function. A changed field order in either struct must be followed here.
const std::vector<Command>& Commands() {
  // Built once, at the first call, and kept until the program ends, so the pointers FindCommand
  // gives out stay valid.
  static const std::vector<Command> commands = {
      {"recalc", "[--bulletins [--bulletin-name NAME]]",
       "recalculate every statistic, rating and rating class",
       "Recalculates the door as \"Calculate Ratings/Stats\" does after Yes: every\n"
       "player row is reset from the rating base, every area's statistics are\n"
       "rebuilt from its base statistics and completed games, the completed games\n"
       "of the rated areas are rated one by one in the order of their move files,\n"
       "every rating class is set and player rows with a blank name are removed.\n"
       "Prints the areas, games rated, players, blank rows removed and the time.\n"
       "With --bulletins, after a good run, each area's ladder is written as\n"
       "bulletins into the directory its Bulletin Path names, as kssys standings\n"
       "--bulletins writes them.\n",
       0, 0,
       {{"bulletins", 0, Arg::None, nullptr, "after a good run, write each area's ladder bulletins"},
        {"bulletin-name", 0, Arg::Required, "NAME", "the bulletins' file name (default KSLADDER: .TXT, .ANS)"}},
       RunRecalc},
      {"pairings", "AREA",
       "create the double round robin of an area from its PAIR.TXT",
       "Creates the games of a double round robin in the area whose id is AREA\n"
       "(without regard to case), from the list of names in PAIR.TXT in the\n"
       "area's directory, as \"Tournament Pairings\" does: every two names meet\n"
       "twice, once with each colour. Prints the number of games added and their\n"
       "numbers. An unknown AREA is a usage error that lists the ids.\n\n"
       "Before anything is written it warns of a name listed twice (it would be\n"
       "paired against itself), of a name that is no player, and of games between\n"
       "these players already in the area; it refuses to add a round robin that\n"
       "the area already holds in full, unless --again is given. --dry-run prints\n"
       "the games it would add and writes nothing.\n",
       1, 1,
       {{"dry-run", 0, Arg::None, nullptr, "print the games it would add; write nothing"},
        {"again", 0, Arg::None, nullptr, "add the round robin though the area holds it already"}},
       RunPairings, "the AREA whose PAIR.TXT is paired (kssys list areas lists them)"},
      {"status", "NAME --activate|--suspend|--delete|--update",
       "activate, suspend or delete every game of one player",
       "Applies one action to the games of the player NAME in every area, as\n"
       "\"Player Game Status\" does: names compare without regard to case, games\n"
       "that are completed, joining or deleted are never changed, the changed\n"
       "games get today's date on both sides. --update is the dialog's Update\n"
       "button with the action it opens with, that is --activate. Prints the\n"
       "games changed in each area. A NAME that plays no game in any area is a\n"
       "failure (status 1) and changes nothing.\n",
       1, 1,
       {{"activate", 0, Arg::None, nullptr, "mark the games active (A)"},
        {"suspend", 0, Arg::None, nullptr, "mark the games suspended (S)"},
        {"delete", 0, Arg::None, nullptr, "mark the games deleted (D)"},
        {"update", 0, Arg::None, nullptr, "the same as --activate"}},
       RunStatus, "the NAME of the player whose games change"},
      {"list", "areas|players|games AREA|stats AREA [OPTION]...",
       "list the areas, players, an area's games or its statistics",
       "Lists the rows of a table: the areas (the door table), the players, the\n"
       "games of the area AREA or its statistics (pstats). For people a table of\n"
       "the main columns; with --csv or --json every field of every row for\n"
       "programs: the record number, whether the row is marked deleted, then the\n"
       "fields under their names. Numbers are numbers, dates YYYY-MM-DD, texts\n"
       "without their padding; a value that is not what its field should hold\n"
       "stays text. --raw gives every field exactly as stored. Output is UTF-8;\n"
       "the tables hold code page 437.\n\n"
       "A listing changes nothing (it reads the rows, needs no index and says\n"
       "when an index does not match them) and runs while another run holds the\n"
       "tables. --where FIELD=VALUE keeps the rows whose field is VALUE (numbers\n"
       "by value, dates as YYYY-MM-DD, texts without regard to case; several\n"
       "must all hold), --sort FIELD[,FIELD]... orders them (--desc: the other\n"
       "way), --limit N keeps the first N, --fields FIELD[,FIELD]... chooses the\n"
       "fields. Example: list players --sort rating --desc --limit 20\n"
       "--fields name,rating,rate_class. Anything beyond: jq or csvkit.\n",
       1, 2,
       {{"csv", 0, Arg::None, nullptr, "comma-separated values with a header line"},
        {"json", 0, Arg::None, nullptr, "a JSON array of objects"},
        {"raw", 0, Arg::None, nullptr, "every field exactly as stored (with --csv or --json)"},
        {"crlf", 0, Arg::None, nullptr, "CSV lines end in CR LF (default LF)"},
        {"where", 0, Arg::Required, "FIELD=VALUE", "only rows whose FIELD is VALUE (repeatable)"},
        {"sort", 0, Arg::Required, "FIELDS", "order the rows by these fields"},
        {"desc", 0, Arg::None, nullptr, "with --sort: the highest first"},
        {"limit", 0, Arg::Required, "N", "at most N rows"},
        {"fields", 0, Arg::Required, "FIELDS", "only these fields (comma-separated)"}},
       RunList, "what to list: areas, players, games AREA or stats AREA"},
      {"reindex", "",
       "rebuild every index of the home directory and its areas",
       "Rebuilds the index (.MDX) of the door table, the player table and the\n"
       "rating base, and of every area's game table, pstats and pbase, from their\n"
       "rows. A missing table is created empty, as the full-screen program does.\n"
       "Prints the number of indexes rebuilt.\n",
       0, 0, {}, RunReindex},
      {"check", "[--repair] [--json]",
       "check every table and index of the door; --repair repairs what it can prove",
       "Reads every table and index of the home directory and of every area the\n"
       "door table names, and prints one line per finding, grouped by table, with\n"
       "the file and what is wrong: header faults (version, record count against\n"
       "the rows in the file, lengths, fields that differ from the door's, the end\n"
       "of the file), deletion flags, bytes that are not text, indexes missing,\n"
       "damaged, of another table or with keys that do not match the rows, and the\n"
       "door's own consistency (area directories missing, shared or given as DOS\n"
       "drive paths, two areas with one game table, blank or duplicate player\n"
       "names, games of unknown players, files left by an interrupted run). Then a\n"
       "summary. Exit status 0 when no error was found (warnings and notes may\n"
       "be), 1 when there are errors. Without --repair it changes nothing and\n"
       "runs while another run holds the tables.\n\n"
       "With --repair, after a backup of every file it changes (a snapshot folder,\n"
       "see kssys backups): puts back runs that did not end, sets record counts\n"
       "that disagree with the whole rows present (never dropping a whole row; a\n"
       "torn last row is cut and kept in the backup), rebuilds every index that is\n"
       "missing or does not match its rows, and removes leftovers of interrupted\n"
       "runs; it says what it did per file and checks again. It never rewrites a\n"
       "row and never guesses at a header it cannot prove: those findings are for\n"
       "the sysop. The exit status is that of the check after the repair.\n",
       0, 0,
       {{"repair", 0, Arg::None, nullptr, "repair what can be proven, after a backup"},
        {"json", 0, Arg::None, nullptr, "the findings as JSON"}},
       RunCheck},
      {"backups", "[--json]", "list the backups (snapshot folders) and what each holds",
       "Lists the snapshot folders of KSBACKUP in the home directory, oldest first:\n"
       "the copies of the tables that a batch run, a repair, a row deleted in a\n"
       "browser or a restore was about to change, made (and synced) before it\n"
       "changed anything. For each: its name (date, time and operation), its state\n"
       "and every file it holds with its size and rows. The newest 10 of runs are\n"
       "kept (--keep-backups N sets how many), and apart from them the newest 10\n"
       "of rows deleted in a browser; a run that changed nothing keeps none. One\n"
       "that a run is using, or of a run that did not end, is never removed. It\n"
       "changes nothing and runs while another run holds the tables.\n",
       0, 0, {{"json", 0, Arg::None, nullptr, "the list as JSON"}}, RunBackups},
      {"restore", "SNAPSHOT", "put back the tables of a backup",
       "Puts back every file of the backup SNAPSHOT (a name that kssys backups\n"
       "lists) as it was when the backup was made; files that were not there then\n"
       "are removed. First the present state of those files is kept as a backup of\n"
       "its own, so that the restore can be undone with kssys restore too.\n",
       1, 1, {}, RunRestore, "the SNAPSHOT to put back (kssys backups lists them)"},
      {"standings", "[AREA] [--format FORMAT] [-o FILE] [--bulletins]",
       "show the ladder: the players ranked by rating, as a bulletin, a web page or data",
       "Shows the ladder: the players ranked by rating (ties by name) with rank,\n"
       "name, rating, class, games won, lost and drawn and the day of the last\n"
       "game; for an AREA the names of its statistics with the area's wins, losses\n"
       "and draws beside their rating. It reads the tables and changes nothing.\n"
       "FORMAT: text (a 79-column bulletin in code page 437 with CR LF line ends;\n"
       "UTF-8 on a terminal), ansi (the same in colour, with a SAUCE record), html\n"
       "(one page, every area's ladder and charts of the top players' ratings),\n"
       "json or csv. --bulletins writes each area's ladder as NAME.TXT and NAME.ANS\n"
       "into the directory its Bulletin Path names, never over a file that kssys\n"
       "did not write. The ratings are those the tables hold; when the games give\n"
       "other ratings now (games changed since the last recalculation), standard\n"
       "error says so.\n",
       0, 1,
       {{"format", 0, Arg::Required, "FORMAT", "text, ansi, html, json or csv (default text)"},
        {"output", 'o', Arg::Required, "FILE", "write to FILE (with --history: a folder); - is standard output",
         ApplyOutputPath},
        {"min-games", 0, Arg::Required, "N", "only players with at least N games won, lost or drawn"},
        {"established", 0, Arg::None, nullptr, "no provisional players (class P)"},
        {"limit", 0, Arg::Required, "N", "only the first N"},
        {"bulletins", 0, Arg::None, nullptr, "write each area's bulletins into its Bulletin Path"},
        {"bulletin-name", 0, Arg::Required, "NAME", "the bulletins' file name (default KSLADDER)"},
        {"history", 0, Arg::None, nullptr, "html: every player's chart as a page of its own (-o DIR)"},
        {"crlf", 0, Arg::None, nullptr, "csv: lines end in CR LF"}},
       RunStandings},
      {"history", "NAME [--json|--csv|--svg FILE]",
       "show every rated game of a player and the rating before and after",
       "Shows every rated game of the player NAME (as stored, else without regard\n"
       "to case) in the order the recalculation rates them: the order key's date\n"
       "and time (the move file's last write), the area, game number and row, the\n"
       "colour, the opponent and the opponent's rating, the result, the rating\n"
       "before and after, and how it was reached (K and the expected score, or\n"
       "the provisional rule). It runs the recalculation's rating engine on the\n"
       "tables as they are and writes nothing; its last rating is what kssys recalc\n"
       "stores. When the stored rating differs from it, standard error says so.\n"
       "--svg draws the rating over the games into FILE (- for standard output).\n",
       1, 1,
       {{"json", 0, Arg::None, nullptr, "a JSON array of the games"},
        {"csv", 0, Arg::None, nullptr, "comma-separated values with a header line"},
        {"svg", 0, Arg::Required, "FILE", "the chart of the rating as SVG", ApplyOutputPath},
        {"crlf", 0, Arg::None, nullptr, "csv: lines end in CR LF"}},
       RunHistory, "the NAME of a player"},
      {"help", "[COMMAND]", "show the help of kssys or of one command",
       "Shows the list of commands, or the help of COMMAND.\n", 0, 1, {}, RunHelp},
  };
  return commands;
}

// Compares names exactly, with regard to case. An empty or unknown name gives null, which callers
// must test before using the result.
const Command* FindCommand(const std::string& name) {
  for (const Command& c : Commands())
    if (name == c.name) return &c;
  return nullptr;
}

namespace {

constexpr std::size_t kColumns = 80;  // what the help fits in

// text wrapped at kColumns: the first line after a left part of width
// indent (already written), the others indented by it.
std::string Wrapped(const std::string& text, std::size_t indent) {
  std::string out, line;
  // One column is left free at the right: an indent of 26 leaves 80 - 1 - 26 = 53 characters for
  // text. The subtraction is unsigned, so indent must stay below kColumns.
  std::size_t room = kColumns - 1 - indent;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t sp = text.find(' ', at);
    // The last word has no space after it; the end of the text closes it, and the step past it
    // then ends the loop.
    if (sp == std::string::npos) sp = text.size();
    std::string word = text.substr(at, sp - at);
    at = sp + 1;
    // The 1 is the space between line and word. With room 53, a line of 50 takes a word of 2 but
    // not one of 3. A word longer than the room is not broken; it gets a line of its own and
    // sticks out.
    if (!line.empty() && line.size() + 1 + word.size() > room) {
      out += line + "\n" + std::string(indent, ' ');
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  // The last line is still in line, not in out, when the loop ends; an empty text gives just a
  // line end.
  return out + line + "\n";
}

// Prints each option in two columns, the option itself at the left and its help wrapped from
// column kLeft on. It serves the global options and those of one command alike.
void PrintOptions(std::FILE* to, const std::vector<OptionSpec>& options) {
  constexpr std::size_t kLeft = 26;
  for (const OptionSpec& o : options) {
    // The four blanks are as wide as "-o, ", so the long names stand under one another whether or
    // not an option has a short letter.
    std::string left = o.shortName ? std::string("-") + o.shortName + ", " : "    ";
    left += std::string("--") + o.name;
    // A required value is shown after a space and an optional one as [=VALUE], because an optional
    // value has to be joined to its option with "=".
    if (o.arg == Arg::Required && o.valueName) left += std::string(" ") + o.valueName;
    if (o.arg == Arg::Optional && o.valueName) left += std::string("[=") + o.valueName + "]";
    left = "  " + left;
    // At least one blank must part the columns. "--where FIELD=VALUE" with its margin is 25 wide
    // and just fits; "--bulletin-name NAME" comes to 26, so its help starts on the next line.
    if (left.size() + 1 > kLeft)
      std::fprintf(to, "%s\n%s", left.c_str(), std::string(kLeft, ' ').c_str());
    else
      std::fprintf(to, "%-*s", static_cast<int>(kLeft), left.c_str());
    std::fputs(Wrapped(o.help, kLeft).c_str(), to);
  }
}

// Joins the names with commas in table order, for the message RunHelp gives about an unknown
// command.
std::string CommandNames() {
  std::string names;
  for (const Command& c : Commands()) names += (names.empty() ? "" : ", ") + std::string(c.name);
  return names;
}

}  // namespace

void PrintHelp(std::FILE* to) {
  std::fprintf(to,
               "Usage: kssys                     the full-screen data base manager\n"
               "   or: kssys [OPTION]... COMMAND [ARGUMENT]...\n"
               "The Kestrova data base manager. Without arguments it is the full-screen\n"
               "program on the tables of the current directory; with a command it runs\n"
               "that job without the screen, for timed events, SSH and scripts.\n\n"
               "Commands:\n");
  for (const Command& c : Commands()) {
    std::string left = std::string(c.name) + (c.synopsis[0] ? " " : "") + c.synopsis;
    // The left column is 2 blanks, 24 for the text and 2 blanks, 28 in all, which must agree with
    // the indent given to Wrapped. "pairings AREA" fits in it; the synopsis of status does not, so
    // its summary moves to the next line.
    if (left.size() > 24)
      std::fprintf(to, "  %s\n%s", left.c_str(), std::string(28, ' ').c_str());
    else
      std::fprintf(to, "  %-24s  ", left.c_str());
    std::fputs(Wrapped(c.summary, 28).c_str(), to);
  }
  std::fprintf(to, "\nOptions (before or after the command):\n");
  PrintOptions(to, GlobalOptions());
  std::fprintf(to,
               "\nExit status: 0 done, 1 the work failed (the message says which file and\n"
               "what happened), 2 wrong usage (nothing was changed), 75 another run or the\n"
               "door holds the tables (nothing was done; try again later, or --wait).\n"
               "The home directory: -C DIR, else $KESTROVA_HOME, else the current one.\n"
               "'kssys help COMMAND' shows the help of a command; 'man kssys' the manual.\n");
}

void PrintCommandHelp(std::FILE* to, const Command& c) {
  // Wrapped with an indent of 7, the width of "Usage: ", so that continuation lines start under
  // the text after it. The details already carry their own line breaks and are printed as they
  // stand.
  std::string usage = std::string("Usage: kssys [OPTION]... ") + c.name + (c.synopsis[0] ? " " : "") + c.synopsis;
  std::fprintf(to, "%s\n%s", Wrapped(usage, 7).c_str(), c.details);
  if (!c.options.empty()) {
    std::fprintf(to, "\nOptions of %s:\n", c.name);
    PrintOptions(to, c.options);
  }
  std::fprintf(to, "\nGlobal options:\n");
  PrintOptions(to, GlobalOptions());
}

void PrintVersion(std::FILE* to) {
  std::fprintf(to, "kssys (Kestrova data base manager) %s\n", KS_VERSION);
}

// Runs before any home directory is entered or the database started, so help works anywhere. The
// table allows this command at most one argument, hence only args[0] is looked at.
int RunHelp(Session& s) {
  if (s.inv().args.empty()) {
    PrintHelp(stdout);
    return kDone;
  }
  const Command* c = FindCommand(s.inv().args[0]);
  // An unknown name is a usage error that lists the valid commands, not a fall back to the general
  // help.
  if (!c) {
    SayLine(s.name() + ": no command '" + s.inv().args[0] + "'; the commands are: " + CommandNames());
    SayLine("Try '" + s.inv().program + " --help' for more information.");
    return kUsage;
  }
  PrintCommandHelp(stdout, *c);
  return kDone;
}

// ---- the session ---------------------------------------------------------------

std::string Session::name() const {
  return inv_.program + (inv_.command.empty() ? "" : " " + inv_.command);
}

int Session::usage(const std::string& message) {
  SayLine(name() + ": " + message);
  // "help COMMAND" is suggested only for a command that exists in the table; for an unknown one
  // that hint would lead to another error.
  if (inv_.command.empty() || !FindCommand(inv_.command))
    SayLine("Try '" + inv_.program + " --help' for more information.");
  else
    SayLine("Try '" + inv_.program + " help " + inv_.command + "' for more information.");
  return kUsage;
}

int Session::failed(const std::string& message) {
  SayLine(name() + ": " + message);
  return kFailed;
}

int Session::busy(const std::string& message) {
  SayLine(name() + ": " + message);
  return kBusy;
}

int Session::failedWith(int code) {
  report::TakeErrorCount();  // said where it happened
  // A caller that gets e4locked back can try again later, so it is told apart from other failures
  // by the status.
  return code == e4locked ? kBusy : kFailed;
}

// One of the two files is enough to pass. With --create-missing the test is skipped altogether,
// because a new door has neither yet. A failure goes through usage, so the caller gets a nonzero
// status and must stop before it touches tables.
int Session::checkHome() {
  if (inv_.createMissing) return kDone;
  // An empty CWD is taken as the current directory, so the path built below does not begin at the
  // root.
  std::string home = CWD[0] ? CWD : ".";
  for (const char* name : {"KSDOOR.DBF", "PLAYER.DBF"})
    if (dos::entryStatus(dos::resolve(home + "/" + name))) return kDone;
  return usage(home + " is not a Kestrova home directory (it holds neither KSDOOR.DBF nor PLAYER.DBF); "
               "nothing done (--create-missing makes a new door there)");
}

namespace {

// The callback given to HomeLock::take receives the holder and nothing else, so the session that
// is waiting is passed through this pointer. It is set only for the length of that call in
// lockTables.
Session* g_waiting = nullptr;

// Passed to the lock as its callback for waiting; says nothing under --quiet or when no session is
// set.
void TellWaiting(const lock::Holder& h) {
  if (!g_waiting || g_waiting->inv().quiet) return;
  SayLine(g_waiting->name() + ": the tables are in use by " + h.describe() + "; waiting");
}

}  // namespace

int Session::lockTables() {
  // What this run tells the lock about itself is the command with its arguments, such as "kssys
  // pairings CLUB"; options are left out.
  std::string what = name();
  for (const std::string& a : inv_.args) what += " " + a;
  // Must be set before take, which may call TellWaiting, and is cleared right after it so that no
  // pointer to this session stays behind.
  g_waiting = this;
  lock::HomeLock::Result r = lock_.take(CWD, what, inv_.waitSeconds, TellWaiting);
  g_waiting = nullptr;
  // Taken and Busy return from inside the switch; Unavailable leaves it and ends in the failure
  // below. The busy message depends on --wait: a nonzero value means that waiting was tried, and
  // zero gets the hint that it can be.
  switch (r) {
    case lock::HomeLock::Result::Taken:
      return kDone;
    case lock::HomeLock::Result::Busy:
      return busy("the tables are in use by " + lock_.holder().describe() +
                  (inv_.waitSeconds != 0 ? "; waited long enough, nothing done"
                                         : "; nothing done (--wait waits for it)"));
    case lock::HomeLock::Result::Unavailable:
      break;
  }
  return failed(lock_.error() + "; nothing done");
}

namespace {

// The backup folders of runs that change the tables as a whole: marked
// while such a run is at work (and held), or left marked by one that did
// not end.
std::vector<snapshot::Info> MarkedRuns() {
  // Lists the folders anew at each call, which is what lets readTables see a run end while it
  // polls.
  std::vector<snapshot::Info> out;
  for (snapshot::Info& snap : snapshot::List(CWD))
    if (snap.marked) out.push_back(std::move(snap));
  return out;
}

// Gives the operation and, if known, the start time; a blank start leaves out the ", started"
// part. Used in the messages of both readTables and readTablesDone.
std::string RunNamed(const snapshot::Info& snap) {
  return "a run (" + snap.operation + (snap.started.empty() ? "" : ", started " + snap.started) + ")";
}

}  // namespace

// Polls until no marked run is left. Each pass ends in one of four ways: a run that did not end
// fails at once, no run lets the reading begin, an expired or absent wait gives busy, and
// otherwise it sleeps and looks again. A command that reads this way calls readTablesDone on the
// same session afterwards.
int Session::readTables() {
  using Clock = std::chrono::steady_clock;
  // Measured on the steady clock, so setting the system time does not stretch or cut the wait.
  // --wait=2.5 gives 2500 ms; a negative value, which means for ever, is made 0 here and the
  // deadline is then not consulted.
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<long long>(
                         (inv_.waitSeconds > 0 ? inv_.waitSeconds : 0) * 1000.0));
  // Keeps the waiting message to one line, however many passes follow.
  bool told = false;
  for (;;) {
    std::vector<snapshot::Info> runs = MarkedRuns();
    const snapshot::Info* atWork = nullptr;
    // A marked run that is not live ends the search with a failure even when another one is live:
    // waiting cannot finish it, and reading would show half-changed tables.
    for (const snapshot::Info& snap : runs) {
      if (!snap.live)
        return failed(RunNamed(snap) +
                      " did not end, and its tables are not yet put back: any command that changes the tables "
                      "(kssys check --repair, kssys recalc) or the full-screen program puts them back first; "
                      "nothing shown");
      atWork = &snap;
    }
    // Remembers the name of every folder, marked or not, as the state before the read.
    // readTablesDone compares against this list, so it has to be filled before the first table is
    // opened.
    if (!atWork) {
      for (const snapshot::Info& snap : snapshot::List(CWD)) folders_.push_back(snap.name);
      return kDone;
    }
    // Zero gives up at the first pass, a positive wait once the deadline is reached, and a
    // negative one does not give up.
    if (inv_.waitSeconds == 0 || (inv_.waitSeconds > 0 && Clock::now() >= deadline))
      return busy(RunNamed(*atWork) + " is changing the tables" +
                  (inv_.waitSeconds != 0 ? "; waited long enough, nothing done"
                                         : "; nothing done (--wait waits for it)"));
    if (!told && !inv_.quiet) SayLine(name() + ": " + RunNamed(*atWork) + " is changing the tables; waiting");
    told = true;
    // The deadline is tested between sleeps, so a wait can run over by up to about one sleep:
    // --wait=0.25 looks at roughly 0, 100, 200 and 300 ms and gives up at the last.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Reports busy if a folder is marked now or was not there before the read; the second case catches
// a run that began and ended in between. Folders that have disappeared do not matter. Without an
// earlier readTables the remembered list is empty, and any folder at all would count as new.
int Session::readTablesDone() {
  for (const snapshot::Info& snap : snapshot::List(CWD))
    if (snap.marked || std::find(folders_.begin(), folders_.end(), snap.name) == folders_.end())
      return busy(RunNamed(snap) +
                  " changed the tables while they were read, so what was read may be partly from before it "
                  "and partly from after it; nothing written, try again");
  return kDone;
}

int Session::finish() {
  // Errors reported along the way do not stop a command by themselves; here they turn its status
  // into a failure. A single one reads "finished, but 1 error was reported above".
  long errors = report::TakeErrorCount();
  if (errors == 0) return kDone;
  return failed(std::string("finished, but ") + std::to_string(errors) +
                (errors == 1 ? " error was" : " errors were") + " reported above: what it names was not done");
}

// ---- the start --------------------------------------------------------------------

namespace {

// Standard output at the end of a run: what could not be written makes the
// run fail (after its work; the tables are whole), as ls and jq do.
int CheckOutput(const std::string& name, int status) {
  // Buffered output may fail only when it is flushed, while ferror remembers a write that failed
  // earlier; either one makes the output incomplete.
  bool bad = std::fflush(stdout) != 0 || std::ferror(stdout);
  // Copied at once, before building the message can change errno.
  int err = errno;
  if (!bad) return status;
  SayLine(name + ": standard output: " + (err ? std::strerror(err) : "write error") +
          (status == kDone ? "; what was written there is incomplete" : ""));
  // Only a status of success is replaced. A run that was already busy or failed keeps its own
  // status, which says more than the output error.
  return status == kDone ? kFailed : status;
}

// Timestamps on the messages when standard error is not a terminal, unless
// --no-timestamps is given before any "--".
bool TimestampsWanted(int argc, char** argv) {
  // Looks through argv itself because it is needed before Parse runs: the message of a usage error
  // found there already has to follow the setting.
  bool stamps = !::isatty(STDERR_FILENO);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--no-timestamps") == 0) stamps = false;
  }
  return stamps;
}

// What is wrong with the number of arguments given to the command; "" when
// nothing is.
std::string ArgumentCountProblem(const Command& command, const Invocation& inv) {
  int given = static_cast<int>(inv.args.size());
  // The table's needs text completes the sentence, as in "missing the NAME of a player"; a command
  // without one gets "an argument".
  if (given < command.minArgs) return std::string("missing ") + (command.needs ? command.needs : "an argument");
  if (given <= command.maxArgs) return "";
  // Indexes count from 0, so args[maxArgs] is the first one too many: with at most 1 allowed and 2
  // given it is args[1].
  const std::string& extra = inv.args[command.maxArgs];
  // In "kssys recalc --wait 5" the 5 is not taken as the value of --wait but as an argument, and
  // recalc takes none. The message then says to write --wait=5.
  for (const auto& [option, value] : inv.afterOptional)
    if (value == extra)
      return "unexpected argument '" + extra + "' (a value of --" + option + " is written --" + option + "=" +
             extra + ")";
  return "unexpected argument '" + extra + "'";
}

// Enters the home directory: -C's, or else KESTROVA_HOME's when it names a
// directory. What went wrong; "" when nothing did.
std::string EnterHome(Invocation& inv) {
  // The variable is consulted only when -C gave no directory, and a variable set to nothing counts
  // as not set.
  if (inv.home.empty())
    if (const char* env = std::getenv("KESTROVA_HOME"); env && *env) {
      // Tested here, ahead of the common chdir, so that the message can name the variable as the
      // source of the wrong path and tell a missing directory from something that is no directory.
      dos::Status st = dos::targetStatus(env);
      if (!st || !st.isDirectory())
        return std::string("KESTROVA_HOME=") + env + ": " + (st ? "not a directory" : std::strerror(st.err));
      // From here on the variable's directory is handled just like one given with -C.
      inv.home = env;
    }
  // With neither source given no change of directory takes place and the run stays where it was
  // started.
  if (!inv.home.empty() && dos::chdir(inv.home.c_str()) != 0) return "-C " + inv.home + ": cannot enter it";
  return "";
}

// --keep-backups: how many older backups the run removed.
void NotePruned(int keep) {
  // A negative count gives no note, but zero does: the user who asked for a limit reads that 0
  // older backups were removed.
  if (int removed = snapshot::TakePruned(); removed >= 0) {
    std::string text = "--keep-backups " + std::to_string(keep) + ": " + std::to_string(removed) +
                       (removed == 1 ? " older backup" : " older backups") + " of runs removed";
    report::Note(0, "", text.c_str());
  }
}

}  // namespace

// Carries a command line from argv to the exit status. The order of the steps matters: everything
// that can be refused as wrong usage comes before the command's run function, and help and version
// are answered before the home directory is needed.
int RunCommandLine(int argc, char** argv) {
  // A reader of the output that goes away (kssys recalc | head -n1) must
  // not end a run midway: writes then fail, and the run says so at its end.
  std::signal(SIGPIPE, SIG_IGN);
  // Declared before the session, which holds a reference to it and must not outlive it.
  Invocation inv;
  Session session(inv);
  SetTimestamps(TimestampsWanted(argc, argv));
  // The drive mappings of the environment first: --drive has the last word.
  std::string driveWhy;
  // A bad mapping in the environment is only remembered here and reported further down, so that
  // --help and --version still answer.
  if (const char* env = std::getenv(drives::kVariable)) driveWhy = drives::SetMappings(env, drives::kVariable).message();
  std::string why = Parse(argc, argv, inv);
  // Comes before the help test, so a command line that does not parse is an error even if it holds
  // --help.
  if (!why.empty()) return session.usage(why);

  const Command* command = FindCommand(inv.command);
  // "kssys recalc --help" shows that command's help; with no known command, or with the help
  // command itself, the general list is shown.
  if (inv.help) {
    if (command && command->run != RunHelp)
      PrintCommandHelp(stdout, *command);
    else
      PrintHelp(stdout);
    return CheckOutput(session.name(), kDone);
  }
  if (inv.version) {
    PrintVersion(stdout);
    return CheckOutput(session.name(), kDone);
  }
  if (!command) return session.usage("no command given");
  if (!driveWhy.empty()) return session.usage(std::string(drives::kVariable) + ": " + driveWhy);
  if (std::string problem = ArgumentCountProblem(*command, inv); !problem.empty()) return session.usage(problem);
  // Help is run here, ahead of the rest, because what follows needs a home directory that can be
  // entered.
  if (command->run == RunHelp) return CheckOutput(session.name(), command->run(session));

  // Set before the command runs, since that is when backups are made and older ones removed.
  if (inv.keepBackups >= 0) snapshot::SetKeep(inv.keepBackups);
  // The directory must be entered before InitDatabase; CWD is tested right after that call, and an
  // empty one is reported as a path that is too long.
  if (std::string problem = EnterHome(inv); !problem.empty()) return session.usage(problem);
  ks::InitDatabase();
  if (!CWD[0]) return session.usage("the path of the home directory is too long");
  // Stays alive until this function returns, so it is in place for the command's messages and for
  // the note about removed backups.
  Reporter reporter(session.name(), inv.quiet);
  int status = command->run(session);
  if (inv.keepBackups >= 0) NotePruned(inv.keepBackups);
  ReporterPause();
  // The command's own status passes through here last, and becomes a failure if its standard
  // output could not be written in full.
  return CheckOutput(session.name(), status);
}

}  // namespace ks::cli
