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

// One pairings command at work: the list read as the run reads it, its
// names looked at, the games the area already holds, then the dry run's
// list or the run itself.
class PairingsRun {
 public:
  explicit PairingsRun(Session& s) : s_(s) {}
  int run();

 private:
  int selectArea();
  int readList();
  int lookAtNames();
  int lookAtGames();
  void printDryRun() const;
  int pair();

  Session& s_;
  bool dry_ = false, again_ = false;
  double wait_ = 0;
  Area area_;  // the area paired
  std::string id_, list_;
  std::vector<std::string> names_;  // 20 characters each, as the games get them
  long entries_ = 0;
  std::map<std::string, int> seen_;  // each name's key, how often it is listed
  long count_ = 0;                   // the rows of the game table
};

int PairingsRun::selectArea() {
  const std::string& wanted = s_.inv().args[0];
  if (int status = s_.checkHome()) return status;
  long recno = 0;
  if (int status = FindArea(s_, wanted, &recno)) return status;
  // A dry run writes nothing and so needs no lock.
  if (!dry_) {
    if (int status = s_.lockTables()) return status;
    // The door table may have changed before the lock was ours.
    if (int status = FindArea(s_, wanted, &recno)) return status;
  }
  if (!SelectArea(recno, &area_)) return s_.failed("the door table cannot be read; nothing done");
  id_ = Utf8(std::string(Unpadded(area_.id)));
  if (!drives::AreaReachable(area_, true)) return s_.failed("area " + id_ + " has no directory on this machine; nothing done");
  return CheckAreaDirectories(s_, recno);
}

// The list, read as the run reads it.
int PairingsRun::readList() {
  list_ = dos::resolve(maint::AreaFilePath(area_, "PAIR.TXT"));
  std::FILE* fp = dos::fopen(list_.c_str(), "rb");
  if (!fp) return s_.failed(FromHome(list_) + ": no pairing list there; nothing done");
  maint::PairListReader reader(fp);
  char entry[21];
  while (!reader.atEnd() && reader.read(entry)) {
    ++entries_;
    if (entry[0] != ' ') names_.emplace_back(entry, 20);
  }
  std::fclose(fp);
  if (entries_ < 2)
    return s_.failed(FromHome(list_) + ": " + Plural(entries_, "entry", "entries") + ", two are needed; nothing done");
  return 0;
}

// Names twice, names that are no player.
int PairingsRun::lookAtNames() {
  for (const std::string& n : names_) ++seen_[Key(n)];
  for (const auto& [name, times] : seen_)
    if (times > 1)
      report::Note(0, FromHome(list_).c_str(),
                   (Utf8(name) + " is listed " + std::to_string(times) + " times: it is paired against itself").c_str());
  std::set<std::string> players;
  table::DataFacts facts;
  std::string why;
  std::string playerFile = dos::resolve(std::string(CWD) + "/PLAYER.DBF");
  int rc = ScanTable(playerFile, wait_, [&](long, const char* row) {
    if (row[0] != '*') players.insert(Key(FieldOf(facts, row, fld::player::kName)));
    return 0;
  }, &facts, &why);
  if (rc == e4locked) return s_.busy("another program is writing PLAYER.DBF; nothing done, try again");
  if (rc && rc != e4open) return s_.failed(FromHome(playerFile) + ": " + why + "; nothing done");
  for (const auto& [name, times] : seen_)
    if (!players.count(name))
      report::Note(0, FromHome(list_).c_str(), (Utf8(name) + " is no player of the player table").c_str());
  return 0;
}

// Games between these players already in the area (not deleted): a whole
// double round robin of them is refused unless --again is given.
int PairingsRun::lookAtGames() {
  std::set<std::pair<std::string, std::string>> held;
  long already = 0;
  std::string games = AreaTableFile(area_, catalogue::kGame), why;
  table::DataFacts facts;
  int rc = games.empty() ? e4open : ScanTable(games, wait_, [&](long, const char* row) {
    if (row[0] == '*' || Unpadded(FieldOf(facts, row, fld::game::kStatus)) == "D") return 0;
    std::string w = Key(FieldOf(facts, row, fld::game::kWhiteName));
    std::string b = Key(FieldOf(facts, row, fld::game::kBlackName));
    if (seen_.count(w) && seen_.count(b)) {
      ++already;
      held.insert({w, b});
    }
    return 0;
  }, &facts, &why);
  if (rc == e4locked) return s_.busy("another program is writing " + FromHome(games) + "; nothing done, try again");
  if (rc && rc != e4open) return s_.failed(FromHome(games) + ": " + why + "; nothing done");
  if (rc == 0) count_ = static_cast<long>(facts.header.count);
  if (already == 0) return 0;
  bool full = seen_.size() >= 2;
  for (const auto& [w, n1] : seen_)
    for (const auto& [b, n2] : seen_)
      if (w != b && !held.count({w, b})) full = false;
  std::string what = "area " + id_ + " already holds " + Plural(already, "game", "games") + " between these players";
  if (full && !again_)
    return s_.failed(what + ": the whole double round robin of these " + std::to_string(seen_.size()) +
                     " names; nothing done (--again adds it once more)");
  report::Note(0, "", (what + (full ? ", the whole round robin; it is added again (--again)" : "")).c_str());
  return 0;
}

void PairingsRun::printDryRun() const {
  long paired = static_cast<long>(names_.size()), number = count_ + 1;
  long total = paired * (paired - 1);
  std::printf("Pairings in %s (a dry run: nothing written): %s %s\n", id_.c_str(),
              Plural(total, "game", "games").c_str(),
              total ? ("would be added, numbers " + std::to_string(number) + " to " +
                       std::to_string(number + total - 1)).c_str()
                    : "would be added");
  for (std::size_t i = 0; i < names_.size(); ++i)
    for (std::size_t j = i + 1; j < names_.size(); ++j) {
      std::string a = Utf8(Unpadded(names_[i])), b = Utf8(Unpadded(names_[j]));
      std::printf("  %7ld  %-20s - %s\n", number++, a.c_str(), b.c_str());
      std::printf("  %7ld  %-20s - %s\n", number++, b.c_str(), a.c_str());
    }
}

// The run itself, and what became of it.
int PairingsRun::pair() {
  PairingsResult r;
  int code = CreatePairings(area_, &r);
  switch (r.outcome) {
    case PairingsResult::kRefused:
      report::TakeErrorCount();  // the message above says why
      return s_.failed(FromHome(r.list) + ": its games do not fit in the game table of " + id_ + "; nothing done");
    case PairingsResult::kFailed:
      return s_.failedWith(code);  // the run guard said what failed and what became of the table
    case PairingsResult::kUnreachable:
      report::TakeErrorCount();
      return s_.failed("area " + id_ + " has no directory on this machine; nothing done");
    case PairingsResult::kNoList:
      return s_.failed(FromHome(list_) + ": no pairing list there; nothing done");
    case PairingsResult::kNoMemory:
      return s_.failed(FromHome(list_) + ": no memory is left for the pairing list; nothing done");
    case PairingsResult::kTooFew:
      return s_.failed(FromHome(list_) + ": " + Plural(r.entries, "entry", "entries") + ", two are needed; nothing done");
    case PairingsResult::kWritten:
      break;
  }
  if (int status = s_.finish()) return status;
  if (r.added == 0)
    std::printf("Pairings in %s: no games added (the list has no two names)\n", id_.c_str());
  else
    std::printf("Pairings in %s: %ld games added, numbers %ld to %ld\n", id_.c_str(), r.added, r.first,
                r.first + r.added - 1);
  return kDone;
}

int PairingsRun::run() {
  dry_ = s_.inv().has("dry-run");
  again_ = s_.inv().has("again");
  wait_ = s_.inv().waitSeconds != 0 ? s_.inv().waitSeconds : kTableWait;
  if (int status = selectArea()) return status;
  if (int status = readList()) return status;
  if (int status = lookAtNames()) return status;
  if (int status = lookAtGames()) return status;
  if (!dry_) return pair();
  printDryRun();
  return s_.finish();
}

}  // namespace

int RunPairings(Session& s) { return PairingsRun(s).run(); }

}  // namespace ks::cli
