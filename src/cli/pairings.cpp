// kssys pairings AREA: the double round robin of "Tournament Pairings".
//
// Before the run the command line reads the list and the tables as they
// are (changing nothing) and warns of what the menu takes without a word: a
// name listed twice (it would be paired against itself), a name that is no
// player, games between these players already in the area. A round robin
// that the area already holds in full is refused unless --again is given;
// --dry-run prints the games that would be added and writes nothing.
#include <strings.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/CLI.h"
#include "cli/areas.h"
#include "cli/command.h"
#include "cli/output.h"
#include "cli/readonly.h"
#include "door/DRIVES.h"
#include "door/REPORT.h"
#include "maint/MAINT.h"
#include "maint/MAINTUTIL.h"
#include "platform/dos/dos.h"

namespace ks::cli {

namespace {

// A name as compared here: without padding, upper case.
std::string Key(std::string_view v) {
  std::string k(Unpadded(v));
  for (char& c : k)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return k;
}

std::string Plural(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int RunPairings(Session& s) {
  const std::string& wanted = s.inv().args[0];
  bool dry = s.inv().has("dry-run"), again = s.inv().has("again");
  if (int status = s.checkHome()) return status;
  long recno = 0;
  if (int status = FindArea(s, wanted, &recno)) return status;
  // A dry run writes nothing and so needs no lock.
  if (!dry) {
    if (int status = s.lockTables()) return status;
    // The door table may have changed before the lock was ours.
    if (int status = FindArea(s, wanted, &recno)) return status;
  }
  if (!SelectArea(recno)) return s.failed("the door table cannot be read; nothing done");
  std::string id(Unpadded(DOOR_ID));
  id = Utf8(id);
  if (!drives::AreaReachable(true)) return s.failed("area " + id + " has no directory on this machine; nothing done");
  if (int status = CheckAreaDirectories(s, recno)) return status;

  // The list, read as the run reads it.
  std::string list = dos::resolve(maint::AreaFilePath("PAIR.TXT"));
  std::vector<std::string> names;  // 20 characters each, as the games get them
  long entries = 0;
  if (std::FILE* fp = dos::fopen(list.c_str(), "rb")) {
    maint::PairListReader reader(fp);
    char entry[21];
    while (!reader.atEnd() && reader.read(entry)) {
      ++entries;
      if (entry[0] != ' ') names.emplace_back(entry, 20);
    }
    std::fclose(fp);
  } else {
    return s.failed(FromHome(list) + ": no pairing list there; nothing done");
  }
  if (entries < 2)
    return s.failed(FromHome(list) + ": " + Plural(entries, "entry", "entries") + ", two are needed; nothing done");

  // Names twice, names that are no player.
  std::map<std::string, int> seen;
  for (const std::string& n : names) ++seen[Key(n)];
  for (const auto& [name, times] : seen)
    if (times > 1)
      report::Note(0, FromHome(list).c_str(),
                   (Utf8(name) + " is listed " + std::to_string(times) + " times: it is paired against itself").c_str());
  double wait = s.inv().waitSeconds != 0 ? s.inv().waitSeconds : kTableWait;
  std::set<std::string> players;
  table::DataFacts facts;
  std::string why;
  std::string playerFile = dos::resolve(std::string(CWD) + "/PLAYER.DBF");
  int rc = ScanTable(playerFile, wait, [&](long, const char* row) {
    if (row[0] != '*') players.insert(Key(FieldOf(facts, row, fld::player::kName)));
    return 0;
  }, &facts, &why);
  if (rc == e4locked) return s.busy("another program is writing PLAYER.DBF; nothing done, try again");
  if (rc && rc != e4open) return s.failed(FromHome(playerFile) + ": " + why + "; nothing done");
  for (const auto& [name, times] : seen)
    if (!players.count(name))
      report::Note(0, FromHome(list).c_str(), (Utf8(name) + " is no player of the player table").c_str());

  // Games between these players already in the area (not deleted).
  std::set<std::pair<std::string, std::string>> held;
  long already = 0, count = 0;
  std::string games = AreaTableFile(catalogue::kGame);
  table::DataFacts gameFacts;
  rc = games.empty() ? e4open : ScanTable(games, wait, [&](long, const char* row) {
    if (row[0] == '*' || Unpadded(FieldOf(gameFacts, row, fld::game::kStatus)) == "D") return 0;
    std::string w = Key(FieldOf(gameFacts, row, fld::game::kWhiteName));
    std::string b = Key(FieldOf(gameFacts, row, fld::game::kBlackName));
    if (seen.count(w) && seen.count(b)) {
      ++already;
      held.insert({w, b});
    }
    return 0;
  }, &gameFacts, &why);
  if (rc == e4locked) return s.busy("another program is writing " + FromHome(games) + "; nothing done, try again");
  if (rc && rc != e4open) return s.failed(FromHome(games) + ": " + why + "; nothing done");
  if (rc == 0) count = static_cast<long>(gameFacts.header.count);
  bool full = seen.size() >= 2;
  for (const auto& [w, n1] : seen)
    for (const auto& [b, n2] : seen)
      if (w != b && !held.count({w, b})) full = false;
  if (already > 0) {
    std::string what = "area " + id + " already holds " + Plural(already, "game", "games") + " between these players";
    if (full && !again)
      return s.failed(what + ": the whole double round robin of these " + std::to_string(seen.size()) +
                      " names; nothing done (--again adds it once more)");
    report::Note(0, "", (what + (full ? ", the whole round robin; it is added again (--again)" : "")).c_str());
  }

  if (dry) {
    long paired = static_cast<long>(names.size()), number = count + 1;
    long total = paired * (paired - 1);
    std::printf("Pairings in %s (a dry run: nothing written): %s %s\n", id.c_str(),
                Plural(total, "game", "games").c_str(),
                total ? ("would be added, numbers " + std::to_string(number) + " to " +
                         std::to_string(number + total - 1)).c_str()
                      : "would be added");
    for (std::size_t i = 0; i < names.size(); ++i)
      for (std::size_t j = i + 1; j < names.size(); ++j) {
        std::string a = Utf8(Unpadded(names[i])), b = Utf8(Unpadded(names[j]));
        std::printf("  %7ld  %-20s - %s\n", number++, a.c_str(), b.c_str());
        std::printf("  %7ld  %-20s - %s\n", number++, b.c_str(), a.c_str());
      }
    return s.finish();
  }

  PairingsResult r;
  int code = CreatePairings(&r);
  switch (r.outcome) {
    case PairingsResult::kRefused:
      report::TakeErrorCount();  // the message above says why
      return s.failed(FromHome(r.list) + ": its games do not fit in the game table of " + id + "; nothing done");
    case PairingsResult::kFailed:
      return s.failedWith(code);  // the run guard said what failed and what became of the table
    case PairingsResult::kUnreachable:
      report::TakeErrorCount();
      return s.failed("area " + id + " has no directory on this machine; nothing done");
    case PairingsResult::kNoList:
      return s.failed(FromHome(list) + ": no pairing list there; nothing done");
    case PairingsResult::kTooFew:
      return s.failed(FromHome(list) + ": " + Plural(r.entries, "entry", "entries") + ", two are needed; nothing done");
    case PairingsResult::kWritten:
      break;
  }
  if (int status = s.finish()) return status;
  if (r.added == 0)
    std::printf("Pairings in %s: no games added (the list has no two names)\n", id.c_str());
  else
    std::printf("Pairings in %s: %ld games added, numbers %ld to %ld\n", id.c_str(), r.added, r.first,
                r.first + r.added - 1);
  return kDone;
}

}  // namespace ks::cli
