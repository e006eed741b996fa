// The recalculation driver, the player reset that opens every run and the
// removal of blank-named players that closes it.
#include <cstring>

#include "db/REPORT.h"
#include "maint/MAINT.h"
#include "maint/MAINTUTIL.h"
#include "platform/pc/dos/dos.h"

namespace ks {

using maint::assignField;
using maint::fieldText;

RecalcResult maint::recalcTally;

void RatingCalculations(RecalcResult* result) {
  maint::recalcTally = RecalcResult{};
  report::Step("Resetting original Ratings");
  ResetPlayerMaster();
  report::StepDone();

  report::Step("Recalculating Area Stats");
  dos::chdir(CWD);
  CalcAreaStats();
  MergInFinalStats();
  report::StepDone();

  report::Step("Calculating All Ratings");
  CalcRatings();
  report::StepDone();

  dos::chdir(CWD);
  dos::remove("tempdata.dbf");
  dos::remove("tempdata.mdx");

  RemovePlayerBlanks();
  if (result) *result = maint::recalcTally;
}

int ResetPlayerMaster() {
  OpenPlayer();
  OpenRatingBase();

  long bases = d4reccount(rdata);
  long players = d4reccount(data);
  for (long row = 1; row <= bases; ++row) {
    report::Progress(row, bases + players);
    d4go(rdata, row);
    char name[32];
    fieldText(rdata, rfield, 1, name, sizeof name);
    for (int i = 0; i < 20 && name[i]; ++i)
      if (name[i] >= 'a' && name[i] <= 'z') name[i] = static_cast<char>(name[i] - 'a' + 'A');
    assignField(rdata, rfield, 1, name);
    d4write(rdata, row);
  }

  for (long row = 1; row <= players; ++row) {
    report::Progress(bases + row, bases + players);
    d4go(data, row);
    char rating[8] = "1500";
    char rate_class[2] = "P";
    char name[32];
    fieldText(data, field, 1, name, sizeof name);
    if (d4seek(rdata, name) == r4success) {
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
    d4write(data, row);
  }

  d4close(data);
  d4close(rdata);
  return 0;
}

int RemovePlayerBlanks() {
  OpenPlayer();
  long players = d4reccount(data);
  for (long row = 1; row <= players; ++row) {
    d4go(data, row);
    char name[32];
    fieldText(data, field, 1, name, sizeof name);
    if (name[0] == ' ') {
      d4delete(data);
      ++maint::recalcTally.blanksRemoved;
    }
  }
  maint::recalcTally.players = players - maint::recalcTally.blanksRemoved;
  d4pack(data);
  d4close(data);
  return 0;
}

}  // namespace ks
