// kssys status NAME --activate|--suspend|--delete|--update: the walk of
// "Player Game Status".
#include <cstdio>
#include <cstring>

#include "cli/CLI.h"
#include "cli/command.h"
#include "db/REPORT.h"
#include "maint/MAINT.h"

namespace ks::cli {

int RunStatus(Session& s) {
  struct Action {
    const char* option;
    std::uint16_t action;
    const char* done;
  };
  static const Action kActions[] = {
      {"activate", 0, "Activated"},
      {"suspend", 1, "Suspended"},
      {"delete", 2, "Deleted"},
      {"update", 0, "Activated"},
  };
  const Action* chosen = nullptr;
  for (const Action& a : kActions) {
    if (!s.inv().has(a.option)) continue;
    if (chosen) return s.usage("give one of --activate, --suspend, --delete, --update");
    chosen = &a;
  }
  if (!chosen) return s.usage("give one of --activate, --suspend, --delete, --update");

  const std::string& name = s.inv().args[0];
  GameStatusRecord rec{};
  if (name.find_first_not_of(' ') == std::string::npos) return s.usage("NAME is blank");
  if (name.size() >= sizeof rec.name)
    return s.usage("NAME '" + name + "' is longer than the 20 characters of a player name");
  std::memcpy(rec.name, name.c_str(), name.size() + 1);
  rec.action = chosen->action;

  if (int status = s.lockTables()) return status;
  GameStatusResult r;
  if (UpdatePlayerGameStatus(&rec, &r) != 0) {
    report::TakeErrorCount();  // the message above is the one that counts
    return s.failed("the game status change did not finish; every game table is as it was before it");
  }
  if (int status = s.finish()) return status;

  std::printf("%s the games of %s: %ld %s changed\n", chosen->done, name.c_str(), r.changed,
              r.changed == 1 ? "game" : "games");
  for (const GameStatusResult::Area& a : r.areas) {
    if (a.skipped)
      std::printf("  %-8s  skipped (no directory or no game table)\n", a.id.c_str());
    else if (!a.sameTableAs.empty())
      std::printf("  %-8s  %ld (the same game table as %s above, counted there)\n", a.id.c_str(), a.changed,
                  a.sameTableAs.c_str());
    else
      std::printf("  %-8s  %ld\n", a.id.c_str(), a.changed);
  }
  return kDone;
}

}  // namespace ks::cli
