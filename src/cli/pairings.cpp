// kssys pairings AREA: the double round robin of "Tournament Pairings".
#include <cstdio>

#include "cli/CLI.h"
#include "cli/areas.h"
#include "cli/command.h"
#include "db/REPORT.h"
#include "maint/MAINT.h"

namespace ks::cli {

int RunPairings(Session& s) {
  const std::string& wanted = s.inv().args[0];
  long recno = 0;
  // This first look turns down an unknown area before any lock is taken; its record number is
  // replaced by the second look.
  if (int status = FindArea(s, wanted, &recno)) return status;
  if (int status = s.lockTables()) return status;
  // The door table may have changed before the lock was ours.
  if (int status = FindArea(s, wanted, &recno)) return status;
  // ReadDoorPath works on the area that KSRECNO selects, so the number is set first, and DOOR_ID
  // is read only after both.
  KSRECNO = static_cast<std::int32_t>(recno);
  ReadDoorPath();
  std::string id = DOOR_ID;
  while (!id.empty() && id.back() == ' ') id.pop_back();

  PairingsResult r;
  CreatePairings(&r);
  // These three outcomes are reported before finish is called. The other outcomes go through
  // finish first, so a status from it takes precedence over their messages.
  if (r.outcome == PairingsResult::kRefused || r.outcome == PairingsResult::kFailed ||
      r.outcome == PairingsResult::kUnreachable) {
    report::TakeErrorCount();  // the message above is the one that counts
    return s.failed(r.outcome == PairingsResult::kRefused
                        ? r.list + ": its games do not fit in the game table of " + id + "; nothing done"
                    : r.outcome == PairingsResult::kUnreachable
                        ? "area " + id + " has no directory on this machine; nothing done"
                        : "the pairings did not finish; nothing of them is in the game table of " + id);
  }
  if (int status = s.finish()) return status;
  switch (r.outcome) {
    case PairingsResult::kNoList:
      return s.failed(r.list + ": no pairing list there; nothing done");
    case PairingsResult::kTooFew:
      return s.failed(r.list + ": " + std::to_string(r.entries) +
                      (r.entries == 1 ? " entry" : " entries") +
                      ", two are needed; nothing done");
    // Only kWritten gets here and goes on to the summary; the other three have returned above.
    case PairingsResult::kWritten:
    case PairingsResult::kRefused:
    case PairingsResult::kFailed:
    case PairingsResult::kUnreachable:
      break;
  }
  // A written list can still add no games, and then there is no number range to print. Otherwise
  // the last number is first + added - 1: 12 games from 101 end at 112.
  if (r.added == 0)
    std::printf("Pairings in %s: no games added (the list has no two names)\n", id.c_str());
  else
    std::printf("Pairings in %s: %ld games added, numbers %ld to %ld\n", id.c_str(), r.added,
                r.first, r.first + r.added - 1);
  return kDone;
}

}  // namespace ks::cli
