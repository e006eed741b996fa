// The recalculation driver, the player reset that opens every run and the
// removal of blank-named players that closes it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "db/REPORT.h"
#include "db/RUNGUARD.h"
#include "maint/MAINT.h"
#include "maint/MAINTUTIL.h"
#include "platform/pc/dos/dos.h"

namespace ks {

using maint::assignField;
using maint::Check;
using maint::Close;
using maint::fieldText;
using maint::Opened;
using maint::Seek;

// What the recalculation uses: it rewrites the players, rbase (its names
// upper-cased) and every area's pstats; it reads the door table, the pbase
// and the game table of every area; it makes tempdata.
guard::Plan RecalcPlan() {
  using guard::Table;
  using guard::Use;
  guard::Plan p;
  p.operation = "recalc";
  p.title = "The recalculation";
  p.home = {{Table::Door, Use::Read}, {Table::Player, Use::Write}, {Table::RatingBase, Use::Write}};
  p.areas = guard::Areas::Every;
  p.area = {{Table::Pstats, Use::Write}, {Table::Pbase, Use::Read}, {Table::Game, Use::Read}};
  p.tempdata = true;
  return p;
}

int RemoveTempData() {
  for (const char* name : {"TEMPDATA.DBF", "TEMPDATA.MDX"}) {
    std::string path = dos::resolve(std::string(CWD[0] ? CWD : ".") + "/" + name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;  // not there: nothing to do
    if (S_ISDIR(st.st_mode) || ::unlink(path.c_str()) != 0) {
      report::Errorf(path.c_str(), "%s cannot be removed (%s)", name,
                     S_ISDIR(st.st_mode) ? "it is a directory" : std::strerror(errno));
      return guard::Fail(e4write, "removing tempdata");
    }
  }
  return 0;
}

RecalcResult maint::recalcTally;

int RatingCalculations(RecalcResult* result) {
  maint::recalcTally = RecalcResult{};
  guard::RunGuard run(RecalcPlan());
  if (!run.begin()) return run.end();

  report::Step("Resetting original Ratings");
  int rc = ResetPlayerMaster();
  report::StepDone();

  if (rc == 0) {
    report::Step("Recalculating Area Stats");
    dos::chdir(CWD);
    rc = CalcAreaStats();
    if (rc == 0) rc = MergInFinalStats();
    report::StepDone();
  }

  if (rc == 0) {
    report::Step("Calculating All Ratings");
    rc = CalcRatings();
    report::StepDone();
  }

  if (rc == 0) {
    dos::chdir(CWD);
    rc = RemoveTempData();
  }
  if (rc == 0) rc = RemovePlayerBlanks();
  rc = run.end();
  if (result) *result = maint::recalcTally;
  return rc;
}

int ResetPlayerMaster() {
  OpenPlayer();
  if (int rc = Opened(data, index, "opening the player table")) return rc;
  OpenRatingBase();
  if (int rc = Opened(rdata, rindex, "opening rbase")) return rc;

  long bases = d4reccount(rdata);
  long players = d4reccount(data);
  for (long row = 1; row <= bases; ++row) {
    report::Progress(row, bases + players);
    if (int rc = Check(d4go(rdata, row), "reading rbase")) return rc;
    char name[32];
    fieldText(rdata, rfield, 1, name, sizeof name);
    for (int i = 0; i < 20 && name[i]; ++i)
      if (name[i] >= 'a' && name[i] <= 'z') name[i] = static_cast<char>(name[i] - 'a' + 'A');
    assignField(rdata, rfield, 1, name);
    if (int rc = Check(d4write(rdata, row), "writing rbase")) return rc;
  }

  for (long row = 1; row <= players; ++row) {
    report::Progress(bases + row, bases + players);
    if (int rc = Check(d4go(data, row), "reading the player table")) return rc;
    char rating[8] = "1500";
    char rate_class[2] = "P";
    char name[32];
    fieldText(data, field, 1, name, sizeof name);
    int found = Seek(rdata, name, "seeking in rbase");
    if (found < 0) return found;
    if (found == r4success) {
      fieldText(rdata, rfield, 2, rating, sizeof rating);
      int value = maint::textValue(rating);
      if (value < 1000) {
        std::strcpy(rating, "1500");
        value = 1500;
      }
      rate_class[0] = maint::RatingClassLetter(value);
    }
    assignField(data, field, 2, rating);
    assignField(data, field, 3, rate_class);
    assignField(data, field, 4, "    ");
    assignField(data, field, 5, "    ");
    assignField(data, field, 6, "    ");
    assignField(data, field, 7, "     ");
    assignField(data, field, 17, "  ");
    assignField(data, field, 18, "        ");
    assignField(data, field, 19, "NOT ONLINE          ");
    if (int rc = Check(d4write(data, row), "writing the player table")) return rc;
  }

  if (int rc = Close(data, "writing the player table")) return rc;
  return Close(rdata, "writing rbase");
}

int RemovePlayerBlanks() {
  OpenPlayer();
  if (int rc = Opened(data, index, "opening the player table")) return rc;
  long players = d4reccount(data);
  for (long row = 1; row <= players; ++row) {
    if (int rc = Check(d4go(data, row), "reading the player table")) return rc;
    char name[32];
    fieldText(data, field, 1, name, sizeof name);
    if (name[0] == ' ') {
      d4delete(data);
      ++maint::recalcTally.blanksRemoved;
    }
  }
  maint::recalcTally.players = players - maint::recalcTally.blanksRemoved;
  if (int rc = Check(d4pack(data), "packing the player table")) return rc;
  return Close(data, "writing the player table");
}

}  // namespace ks
