// kssys backups: the snapshot folders kept as backups, with what each
// holds. kssys restore SNAPSHOT: puts its tables back.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/CLI.h"
#include "cli/command.h"
#include "cli/output.h"
#include "door/DBASERTN.h"
#include "door/REPORT.h"
#include "platform/dos/dos.h"
#include "safety/RUNGUARD.h"
#include "safety/SNAPSHOT.h"

namespace ks::cli {

namespace {

// The state of a snapshot, its copies checked against its manifest.
std::string StateOf(const snapshot::Info& s) {
  // The order of the tests decides the answer. A live snapshot is reported before its copies are
  // looked at, since its run is still at work.
  if (s.live) return "at work now";
  // The copies are checked only for a snapshot that is complete or was refused. An incomplete one
  // with no refusal leaves why empty and falls through to the tests below.
  std::string why = s.complete || !s.refused.empty() ? snapshot::Check(Home(), s, guard::DoorPlaces(&s)) : "";
  if (!why.empty()) return "cannot be trusted (" + why + "): it is never put back";
  // Tested before completeness, so a marked snapshot is reported as put back at the next start
  // whether or not it is complete.
  if (s.marked) return "did not end: put back at the next start";
  if (!s.complete) return "incomplete";
  return "kept";
}

std::string KindName(snapshot::Entry::Kind k) {
  switch (k) {
    case snapshot::Entry::Kind::File: return "file";
    case snapshot::Entry::Kind::Absent: return "absent";
    case snapshot::Entry::Kind::Dir: return "dir";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new kind is not handled.
  return "";
}

}  // namespace

// Reads the snapshot folders only: runs while another run holds the tables.
int RunBackups(Session& s) {
  if (int status = s.checkHome()) return status;
  bool json = s.inv().has("json");
  std::vector<snapshot::Info> all = snapshot::List(Home());
  if (json) {
    std::string out = "[";
    for (std::size_t i = 0; i < all.size(); ++i) {
      const snapshot::Info& b = all[i];
      // The separator goes before each element but the first. It is made a std::string so that the
      // plus signs join text instead of adding to a pointer.
      out += std::string(i ? ", " : "") + "{\"name\": " + JsonString(Utf8(b.name)) +
             ", \"operation\": " + JsonString(Utf8(b.operation)) + ", \"started\": " + JsonString(b.started) +
             ", \"state\": " + JsonString(Utf8(StateOf(b))) + ", \"files\": [";
      for (std::size_t j = 0; j < b.entries.size(); ++j) {
        const snapshot::Entry& e = b.entries[j];
        out += std::string(j ? ", " : "") + "{\"path\": " + JsonString(Utf8(e.path)) + ", \"kind\": \"" +
               KindName(e.kind) + "\"";
        // Only files carry a size. A negative record count means that no row count is known, and
        // the key is then left out rather than written as -1.
        if (e.kind == snapshot::Entry::Kind::File)
          out += ", \"size\": " + std::to_string(e.size) +
                 (e.records >= 0 ? ", \"records\": " + std::to_string(e.records) : std::string());
        out += "}";
      }
      out += "]}";
    }
    std::printf("%s]\n", out.c_str());
    return kDone;
  }
  // The JSON form has already returned by now, so with no backups it prints an empty array and not
  // this sentence.
  if (all.empty()) {
    std::printf("No backups in %s.\n", snapshot::kFolder);
    return kDone;
  }
  for (const snapshot::Info& b : all) {
    std::printf("%s  %s, started %s; %s\n", Shown(b.name).c_str(), Shown(b.operation).c_str(),
                b.started.empty() ? "?" : Shown(b.started).c_str(), Shown(StateOf(b)).c_str());
    for (const snapshot::Entry& e : b.entries) {
      switch (e.kind) {
        case snapshot::Entry::Kind::File:
          if (e.records >= 0)
            std::printf("    %-28s %10lld bytes, %ld %s\n", Shown(e.path).c_str(), e.size, e.records,
                        e.records == 1 ? "row" : "rows");
          else
            std::printf("    %-28s %10lld bytes\n", Shown(e.path).c_str(), e.size);
          break;
        case snapshot::Entry::Kind::Absent:
          std::printf("    %-28s (was not there: a restore removes it)\n", Shown(e.path).c_str());
          break;
        case snapshot::Entry::Kind::Dir:
          std::printf("    %-28s (a directory the operation made)\n", Shown(e.path).c_str());
          break;
      }
    }
  }
  return kDone;
}

// The order matters: the tables are locked before anything is changed, and interrupted runs are
// put back before the snapshot is loaded, so info describes the folder as the recovery left it.
int RunRestore(Session& s) {
  if (int status = s.checkHome()) return status;
  if (int status = s.lockTables()) return status;
  const std::string& name = s.inv().args[0];
  std::string home = Home();
  guard::RecoverInterruptedRuns();  // as every batch run does first
  snapshot::Info info;
  if (!snapshot::Load(home, name, &info)) {
    std::string known;
    for (const snapshot::Info& b : snapshot::List(home)) known += "\n  " + b.name;
    return s.usage("no backup '" + name + "' in " + snapshot::kFolder +
                   (known.empty() ? " (there are none)" : "; the backups are:" + known));
  }
  std::string kept, failed, why;
  bool unfinished = false;
  // The result is an errno value, with 0 for success. Whether kept is empty matters as much: it is
  // filled once the present state has been saved, so the tests below use it to tell a restore that
  // changed nothing from one that failed part way.
  int e = snapshot::Restore(home, name, guard::DoorPlaces(&info), &kept, &failed, &why, &unfinished);
  // Takes the count of errors met by the recovery and the restore, as the outcome is told from e
  // below.
  report::TakeErrorCount();
  auto shown = [&](const std::string& p) { return dos::relativeTo(home, p); };
  // EBUSY with kept already set is another case: it goes on to the last failure message, which
  // names the file that could not be put back.
  if (e == EBUSY && kept.empty()) return s.busy(name + " is the snapshot of a run at work now; nothing done");
  if (e == EBADMSG)
    return s.failed(Shown(name) + " cannot be trusted: " + Shown(why) + "; nothing was restored");
  if (e == EINVAL)
    return s.failed(name + (info.marked ? " belongs to a run that did not end, which is put back instead"
                                        : " is not complete: it cannot be restored") + "; nothing done");
  // Must come after the tests for particular codes, since those failures can also leave kept empty
  // and would get this less exact message.
  if (e && kept.empty())
    return s.failed(Utf8(shown(failed)) + ": the present state could not be kept (" + std::strerror(e) +
                    "); nothing was restored");
  if (e)
    return s.failed(Utf8(shown(failed)) + " could not be put back (" + snapshot::PutBackWhy(e) + "): " + Utf8(why));
  long files = 0;
  // Counts files put back and files removed again, but not directories. Two File entries, one
  // Absent and one Dir give 3.
  for (const snapshot::Entry& en : info.entries) files += en.kind != snapshot::Entry::Kind::Dir;
  std::printf("Restored %s (%s, started %s): %ld %s put back as %s.\n", Shown(name).c_str(),
              Shown(info.operation).c_str(), Shown(info.started).c_str(), files, files == 1 ? "file" : "files",
              files == 1 ? "it was" : "they were");
  // The name to restore is the last part of the kept path: the text after the final slash, or the
  // whole string if there is none, since npos + 1 wraps to 0.
  std::printf("What was there before is kept in %s (kssys restore %s undoes this).\n", Utf8(shown(kept)).c_str(),
              Utf8(kept.substr(kept.rfind('/') + 1)).c_str());
  return kDone;
}

}  // namespace ks::cli
