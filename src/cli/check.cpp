// kssys check [--repair] [--json]: the check of a whole door, and its
// repair (db/CHECK.h does both; this is what the sysop reads).
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CLI.h"
#include "cli/command.h"
#include "cli/output.h"
#include "check/CHECK.h"
#include "door/REPORT.h"

namespace ks::cli {

namespace {

using check::Severity;

// Checks the door and prints what was found as grouped text or one JSON object; with --repair it
// also repairs and checks a second time. RunCheck drives it: the home is tested, the tables are
// locked if a repair was asked for, and one check result then feeds PrintFindings and Summary, or
// JsonCheck. A repair works from the first result, and a fresh check supplies the second report
// and the exit status. Texts go through Utf8 before they are printed or quoted for JSON.
std::string Count(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "clean", or the findings by severity.
std::string Summary(const check::Result& r) {
  // With three errors, two of them repairable, and one warning the line ends "3 errors (2 that
  // --repair repairs), 1 warning."
  std::string s = "Checked " + Count(r.tables, "table", "tables") + ", " + Count(r.rows, "row", "rows") + ": ";
  long errors = r.count(Severity::Error), warnings = r.count(Severity::Warning), notes = r.count(Severity::Note);
  // The word "clean" needs zero notes as well; the exit status does not look at this text but at
  // r.clean().
  if (errors + warnings + notes == 0) return s + "clean.";
  long fixable = 0;
  // Adds 1 for an error with a repair text and 0 otherwise, so a repairable warning or note is not
  // counted.
  for (const check::Finding& f : r.findings) fixable += f.severity == Severity::Error && !f.repair.empty();
  if (errors == 0) s += "no errors";
  else s += Count(errors, "error", "errors") + " (" + std::to_string(fixable) + " that --repair repairs)";
  if (warnings) s += ", " + Count(warnings, "warning", "warnings");
  if (notes) s += ", " + Count(notes, "note", "notes");
  return s + ".";
}

void PrintFindings(const check::Result& r) {
  // Grouped by table, in the order the tables were read.
  std::vector<std::string> order;
  // Collects each title once, at its first appearance, so findings of one table are printed
  // together even when others lie between them in the list.
  for (const check::Finding& f : r.findings) {
    bool known = false;
    for (const std::string& t : order) known = known || t == f.title;
    if (!known) order.push_back(f.title);
  }
  for (const std::string& t : order) {
    std::printf("%s\n", Utf8(t == "the door" ? std::string("The door") : t).c_str());
    for (const check::Finding& f : r.findings) {
      if (f.title != t) continue;
      std::printf("  %s: %s: %s", Utf8(f.file).c_str(), check::SeverityName(f.severity), Utf8(f.what).c_str());
      if (!f.repair.empty()) std::printf(" [--repair %s]", Utf8(f.repair).c_str());
      std::printf("\n");
    }
  }
}

std::string JsonCheck(const check::Result& r) {
  std::string s = "{\"tables\": " + std::to_string(r.tables) + ", \"rows\": " + std::to_string(r.rows) +
                  ", \"errors\": " + std::to_string(r.count(Severity::Error)) +
                  ", \"warnings\": " + std::to_string(r.count(Severity::Warning)) +
                  ", \"notes\": " + std::to_string(r.count(Severity::Note)) +
                  ", \"clean\": " + (r.clean() ? "true" : "false") + ", \"findings\": [";
  // The separator goes before every element but the first, so an empty list gives a valid "[]".
  for (std::size_t i = 0; i < r.findings.size(); ++i) {
    const check::Finding& f = r.findings[i];
    s += std::string(i ? ", " : "") + "{\"table\": " + JsonString(Utf8(f.table)) +
         ", \"file\": " + JsonString(Utf8(f.file)) + ", \"severity\": \"" + check::SeverityName(f.severity) +
         "\", \"what\": " + JsonString(Utf8(f.what)) + ", \"repair\": " +
         (f.repair.empty() ? std::string("null") : JsonString(Utf8(f.repair))) + "}";
  }
  return s + "]}";
}

}  // namespace

int RunCheck(Session& s) {
  bool json = s.inv().has("json"), repair = s.inv().has("repair");
  // The home is tested before the lock is asked for, so a wrong directory ends as a usage error
  // without a lock attempt.
  if (int status = s.checkHome()) return status;
  // The check alone changes nothing and runs while another run holds the
  // tables; a repair takes them.
  if (repair)
    if (int status = s.lockTables()) return status;
  report::Step("Checking the door");
  check::Result before = check::CheckDoor();
  report::StepDone();
  if (!repair) {
    if (json) {
      std::printf("%s\n", JsonCheck(before).c_str());
    } else {
      PrintFindings(before);
      std::printf("%s\n", Summary(before).c_str());
    }
    // The exit status rests on the findings, so the count of reported errors is taken here and not
    // used.
    report::TakeErrorCount();
    return before.clean() ? kDone : kFailed;
  }

  report::Step("Repairing the door");
  std::vector<check::Done> done;
  std::string backup;
  // Repair returns true or nonzero on failure, hence the negation; ok is kept because a failed
  // repair must fail the run even if the second check is clean.
  bool ok = !check::Repair(before, &done, &backup);
  report::StepDone();
  report::Step("Checking the door again");
  check::Result after = check::CheckDoor();
  report::StepDone();
  report::TakeErrorCount();
  if (json) {
    std::string d;
    for (std::size_t i = 0; i < done.size(); ++i)
      d += std::string(i ? ", " : "") + "{\"file\": " + JsonString(Utf8(done[i].file)) +
           ", \"done\": " + JsonString(Utf8(done[i].what)) + ", \"ok\": " + (done[i].ok ? "true" : "false") + "}";
    std::string b = JsonCheck(before);
    // Drops the closing brace of the first check's object so that "repair" and "after" can be
    // added as further members; this relies on JsonCheck ending in "}".
    b.pop_back();
    std::printf("%s, \"repair\": {\"backup\": %s, \"done\": [%s]}, \"after\": %s}\n", b.c_str(),
                backup.empty() ? "null" : JsonString(Utf8(backup)).c_str(), d.c_str(), JsonCheck(after).c_str());
  } else {
    PrintFindings(before);
    std::printf("%s\n\n", Summary(before).c_str());
    if (done.empty()) {
      std::printf("Nothing that --repair repairs.\n");
    } else {
      if (!backup.empty()) std::printf("Backup of the files repaired: %s\n", Utf8(backup).c_str());
      for (const check::Done& d : done)
        std::printf("  %s: %s%s\n", Utf8(d.file).c_str(), d.ok ? "" : "FAILED: ", Utf8(d.what).c_str());
    }
    std::printf("\nAfter the repair:\n");
    PrintFindings(after);
    std::printf("%s\n", Summary(after).c_str());
  }
  // Both are needed: every repair went through, and the door as it is now has no errors left.
  return ok && after.clean() ? kDone : kFailed;
}

}  // namespace ks::cli
