// RUNGUARD: a batch run (the recalculation, the pairings, the player game
// status walk) changes the door's tables as a whole, or leaves them as they
// were: never a mixture of old and new.
//
//   guard::RunGuard run(plan);
//   if (!run.begin()) return ...;        // reported; nothing was changed
//   ... every table call checked: at the first failure
//       return guard::Fail(code, "what it was doing");
//   return run.end();                     // 0, or the failure's code
//
// begin(), before the run changes anything:
//   1. Puts back the tables of a run that was killed or crashed (its
//      snapshot is still marked running: RecoverInterruptedRuns), and
//      refuses while another program's run is at work on this door.
//   2. Checks every table the plan names: each that is there opens
//      through its open routine with a working index (one that is there
//      but cannot be used is a failure, reported with its file and
//      reason); a missing one, which its open routine makes when the run
//      opens it, can be made where it belongs (nothing is made here); each
//      table the run writes, and its directory, can be written; tempdata's
//      place is free (a directory, or a file that cannot be removed, at
//      TEMPDATA.DBF or .MDX is a failure).
//   3. Copies the files of the tables it writes into a snapshot folder of
//      the home directory (SNAPSHOT.h), synced, and notes the files and
//      directories it made or will make (so that putting back removes
//      them). A copy that cannot be made (a full disk) ends it there.
//
// While the run works, the table library's own syncs wait: end() syncs
// every file the run wrote, and their directories, at once, before the
// snapshot is let go (a crash before then is put back from the snapshot,
// which was synced before the run began).
//
// end(): a good run's snapshot is kept as a backup, with the newest
// snapshot::Keep() runs of the home directory (older ones are removed);
// a run that changed nothing (every file it copied as it was, nothing
// made) keeps none. A run
// that failed (guard::Fail) has its open tables closed and every file of the
// snapshot put back, each as a whole, tempdata and the files it made
// removed. A pstats that can be neither opened nor created, which ends
// the program outside a run, is the run's failure inside one. A run that
// ends the program through its fatal exits (dos::fatalExit: no memory
// left, the terminal gone) is put back on the way out, before anything is
// destroyed (while the screen is still there its message shows as any
// other, else it goes to standard error). At any other exit (std::exit from
// code that knows nothing of the run), and when the run is killed, its
// snapshot stays marked (standard error says so at an exit): the next
// start of the program, or of any batch run, puts it back.
//
// Messages: errors reported while a guard is at work are held. A good run
// shows them at its end, as they were. A run that does not start, or stops,
// shows one message: the failure (its file and what happened) and what
// became of the tables. Steps and notices pass at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "door/CATALOGUE.h"
#include "door/DBASERTN.h"
#include "safety/SNAPSHOT.h"

namespace ks::guard {

enum class Use { Read, Write };
struct Need {
  catalogue::Id table;  // one of the door's tables (not tempdata)
  Use use;
};
enum class Areas { None, Current, Every };

struct Plan {
  const char* operation;  // the snapshot folder's last part: "recalc"
  const char* title;      // the run in messages: "The recalculation"
  std::vector<Need> home;  // tables of the home directory
  Areas areas = Areas::None;
  Area current;  // Areas::Current: the area the run works on
  std::vector<Need> area;  // tables of each area
  // The status walk passes over an area whose directory cannot be entered.
  bool passOverUnentered = false;
  // With Areas::Every, when set: the areas (by door row) whose tables the
  // run may use; the others are neither checked nor copied, and the run
  // leaves them alone (AreaCheck::State::Untouched, never said).
  std::function<bool(std::int32_t row)> areaUsed;
  bool tempdata = false;  // the run makes tempdata in the home directory
};

// What the check found for one area of the run.
struct AreaCheck {
  enum class State { Used, PassedOver, LeftOut, Untouched };
  std::int32_t row = 0;  // its door row (for Areas::Current: Plan::current's)
  std::string id;        // door_id, trailing blanks removed
  std::string dir;       // its directory
  State state = State::Used;
  std::string why;  // LeftOut: why; said at the end of the run
  bool made = false;  // its directory was not there: the run makes it (named at its end)
};

class RunGuard {
 public:
  explicit RunGuard(Plan plan);
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;
  // A run that began and has not ended is ended here, as failed when it
  // recorded a failure.
  ~RunGuard();

  // Steps 1 to 3 above. False: the failure was reported, nothing was
  // changed, and the run must not start.
  bool begin();
  // The run has come to its end (or stopped after guard::Fail): 0, or the
  // code of the failure that stopped it (the tables were put back).
  int end();

  const std::vector<AreaCheck>& areas() const { return areas_; }
  const Plan& plan() const { return plan_; }

  struct Impl;  // the state of a guard at work (runguard.cpp)

 private:
  Plan plan_;
  std::vector<AreaCheck> areas_;
  Impl* impl_ = nullptr;
  friend int Fail(int code, const char* doing);
};

// Records the failure of the run at work (only the first one counts) and
// returns code; a run then stops and calls end(). doing says what the call
// was for ("writing a player row"); the table library's own report of the
// failure, when it made one, is the message. Without a run at work it only
// returns code.
int Fail(int code, const char* doing);
// Whether the run at work has failed.
bool Failed();
// Whether a run is at work now (begun and not yet ended).
bool AtWork();
// Whether the run at work leaves door row `row` out (its directory could
// not be resolved); such areas are named at the end of the run.
bool LeftOut(std::int32_t row);

// Puts back the tables of every run whose snapshot is still marked running
// while no program holds it (it was killed, or crashed): first a snapshot of
// their present state (kept, so that even this can be undone), then each
// file from the run's snapshot; one message for each. A snapshot left
// before its copies were complete (nothing had been changed) is removed.
// A restore of a kept backup (kssys restore) that was interrupted is
// finished: the backup's files are put back. Called at the start of the
// program and by begin(). Returns the number of runs put back.
int RecoverInterruptedRuns();

// Where the door's own files are (snapshot::Places): the home directory's
// tables, and each area's directory as the door table names it (and, for
// a snapshot that holds a whole copy of the door table, as that copy names
// it too), resolved as the runs resolve them.
snapshot::Places DoorPlaces(const snapshot::Info* snap = nullptr);

}  // namespace ks::guard
