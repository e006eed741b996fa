// CHECK: the repair of what the check found (see CHECK.h).

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "check/CHECK.h"
#include "door/DBASERTN.h"
#include "door/REPORT.h"
#include "safety/RUNGUARD.h"
#include "safety/SNAPSHOT.h"
#include "safety/lastwrite.h"
#include "check/checktables.h"
#include "platform/dos/dos.h"
#include "platform/table/fileio.h"
#include "platform/table/inspect.h"

namespace ks::check {

namespace io = ks::table::io;

namespace {

// What the library reports while one action works: the action's failure
// when it fails, else nothing to show.
class Collect : public report::Listener {
 public:
  void step(const char*) override {}
  void stepDone() override {}
  void notice(const char*) override {}
  void error(int code, const char*, const char* what) override {
    if (code != e4index && what) last = what;  // the rebuild's own report is expected
  }
  std::string last;
};

bool Exists(const std::string& p) {
  return bool(dos::entryStatus(p));
}

Done RebuildIndex(const Action& a) {
  const DoorTable& ts = catalogue::Of(static_cast<catalogue::Id>(a.tags));
  Done d{Shown(a.file), "", true};
  CodeBase.error_code = 0;
  DATA4* t = d4open(&CodeBase, a.table.c_str());
  if (!t) {
    d.ok = false;
    d.what = "not rebuilt: its table cannot be opened";
    return d;
  }
  // An index file that is there is built again from the rows where it is
  // (its copy is in the backup; the door may have it open, so it is never
  // removed or replaced, not even for a moment); a link is left to the
  // library, which keeps it aside as a link.
  dos::Status st = dos::entryStatus(a.file);
  bool had = bool(st);
  CodeBase.error_code = 0;
  INDEX4* i = i4rebuild(t, a.file.c_str(), ts.tags);
  int rc = CodeBase.error_code;
  int closed = d4close(t);
  if (!i || closed) {
    d.ok = false;
    d.what = "could not be rebuilt (table error " + std::to_string(i ? closed : rc) + ")";
    return d;
  }
  d.what = had ? "rebuilt from the rows" : "built from the rows";
  return d;
}


Done SetCount(const Action& a, const std::string& libraryWhy) {
  Done d{Shown(a.file), "", true};
  d.ok = ks::table::setRowCount(a.file, a.rows) == 0;
  if (!d.ok) {
    d.what = "not repaired: " + (libraryWhy.empty() ? std::string("the file changed since the check") : libraryWhy);
    return d;
  }
  std::vector<std::string> parts;
  if (a.was != a.rows)
    parts.push_back("the record count set from " + std::to_string(a.was) + " to " + std::to_string(a.rows) +
                    ", the whole rows present");
  if (a.cut > 0)
    parts.push_back(std::to_string(a.cut) + (a.cut == 1 ? " byte" : " bytes") +
                    " of a torn row cut after the last row, kept in the backup");
  else if (a.eof)
    parts.push_back("the end-of-file byte written after the last row");
  for (const std::string& p : parts) d.what += (d.what.empty() ? "" : "; ") + p;
  return d;
}

Done Remove(const Action& a) {
  Done d{Shown(a.file), "removed", true};
  if (dos::entryStatus(a.file).isDirectory()) {
    d.ok = false;
    d.what = "not removed: it is a directory";
  } else if (io::Error err = Exists(a.file) ? io::removeFile(a.file) : io::Error()) {
    d.ok = false;
    d.what = "could not be removed (" + err.text() + ")";
  }
  return d;
}

// A repair's failure: what failed, as *done tells it.
Status FailureOf(const Done& d) { return Status(e4write, d.file + ": " + d.what); }

// Runs that did not end are put back first, as any start would (with their
// own snapshot of what they had left); what the check found before that is
// then out of date, so the door is checked again and the repair planned
// from what is there now (*fresh). False when a run could still not be put
// back: nothing else is repaired.
bool PutBackFirst(const Result& checked, int recovered, Result* fresh, bool* again, std::vector<Done>* done) {
  bool putBack = recovered > 0;
  for (const Action& a : checked.actions) putBack = putBack || a.kind == Action::Kind::PutBackRun;
  *again = putBack;
  if (!putBack) return true;
  done->push_back({snapshot::kFolder, "put back the tables of " + std::to_string(recovered) +
                                          (recovered == 1 ? " run that did not end" : " runs that did not end"),
                   true});
  *fresh = CheckDoor();
  report::TakeErrorCount();  // what the second check met is in its findings
  for (const Action& a : fresh->actions)
    if (a.kind == Action::Kind::PutBackRun) {
      done->push_back({snapshot::kFolder, "a run that did not end could not be put back: nothing else was repaired",
                       false});
      return false;
    }
  return true;
}

// Every file an action changes, each once.
std::vector<std::string> FilesChanged(const Result& r) {
  std::vector<std::string> files;
  std::set<std::string> seen;
  auto want = [&](const std::string& p) {
    if (!p.empty() && seen.insert(p).second) files.push_back(p);
  };
  for (const Action& a : r.actions) {
    switch (a.kind) {
      case Action::Kind::PutBackRun: break;
      case Action::Kind::SetCount: want(a.file); want(a.table); break;
      case Action::Kind::RebuildIndex: want(a.file); break;
      case Action::Kind::Remove: want(a.file); break;
    }
  }
  return files;
}

// The actions, each reported in *done; what the library reports while one
// works is its failure's reason.
void Act(const Result& r, std::vector<Done>* done) {
  Collect collect;
  report::Listener* previous = report::setListener(&collect);
  for (const Action& a : r.actions) {
    collect.last.clear();
    Done d;
    switch (a.kind) {
      case Action::Kind::PutBackRun: continue;
      case Action::Kind::SetCount: d = SetCount(a, collect.last); break;
      case Action::Kind::RebuildIndex:
        d = RebuildIndex(a);
        if (!d.ok && !collect.last.empty()) d.what += ": " + collect.last;
        break;
      case Action::Kind::Remove: d = Remove(a); break;
    }
    done->push_back(d);
  }
  report::setListener(previous);
  report::TakeErrorCount();  // what the actions reported is in *done
}

}  // namespace

Status Repair(const Result& checked, std::vector<Done>* done, std::string* backup) {
  done->clear();
  backup->clear();
  // (As at any start, what a program killed while it began or removed a
  // snapshot left goes first, even when nothing else is to be done.)
  int n = guard::RecoverInterruptedRuns();
  if (checked.actions.empty() && n == 0) return Status();
  Result fresh;
  bool again = false;
  if (!PutBackFirst(checked, n, &fresh, &again, done)) return FailureOf(done->back());
  const Result& r = again ? fresh : checked;
  // The backup: every file an action changes, copied before any is.
  std::vector<std::string> files = FilesChanged(r);
  if (files.empty()) return Status();
  std::string home = Home();
  snapshot::Snapshot snap;
  std::string failed;
  int e = snap.begin(home, "repair");
  if (e == 0) e = snap.addFiles(files, &failed);
  else failed = home + "/" + snapshot::kFolder;
  if (e) {
    snap.discard();
    done->push_back({Shown(failed), std::string("no backup could be made (") + std::strerror(e) + "): nothing was repaired",
                     false});
    return FailureOf(done->back());
  }
  *backup = Shown(snap.info().folder);
  // Where the repair's own writes end: a repair put back after a crash
  // carries the rows the door appended after them.
  snapshot::WriteRecord record;
  record.addDataFiles(snap.info(), home);
  record.start();
  Act(r, done);
  record.remove();
  snap.keep();
  for (const Done& d : *done)
    if (!d.ok) return FailureOf(d);
  return Status();
}

}  // namespace ks::check
