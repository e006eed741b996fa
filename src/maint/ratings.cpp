// The rating run: the collected games rated one by one in key order, then
// every player's rating class.
#include <cstdio>

#include "db/REPORT.h"
#include "maint/MAINT.h"
#include "maint/MAINTUTIL.h"

namespace ks {

using maint::assignField;
using maint::fieldText;
using maint::textValue;
using maint::Check;
using maint::Close;
using maint::Opened;
using maint::Seek;

namespace {

struct Side {
  long row;
  char rating[8];
  char rate_class[4];
  char accesses[8];
};

int readSide(const char* name, Side* side) {
  int found = Seek(data, name, "seeking in the player table");
  if (found < 0) return found;
  side->row = d4recno(data);
  fieldText(data, field, 2, side->rating, sizeof side->rating);
  fieldText(data, field, 3, side->rate_class, sizeof side->rate_class);
  fieldText(data, field, 7, side->accesses, sizeof side->accesses);
  return 0;
}

int writeSide(const Side& side, std::int16_t rating) {
  if (side.row < 1) return 0;  // no row to rate (the seek found nothing at all)
  if (int rc = Check(d4go(data, side.row), "reading a player row")) return rc;
  char text[16];
  std::snprintf(text, sizeof text, "%d", rating);
  assignField(data, field, 2, text);
  std::snprintf(text, sizeof text, "%d", textValue(side.accesses) + 1);
  assignField(data, field, 7, text);
  return Check(d4write(data, side.row), "writing a player row");
}

// The sort's memory, released however the rating run ends.
struct SortHolder {
  SORT4 sort;
  ~SortHolder() { s4free(&sort); }
};

}  // namespace

int CalcRatings() {
  OpenPlayer();
  if (int rc = Opened(data, index, "opening the player table")) return rc;
  if (int rc = Opened(tempdata, tempindex, "opening tempdata")) return rc;

  SortHolder holder;
  SORT4& sort = holder.sort;
  if (int rc = Check(s4init(&sort, &CodeBase, 9, 0), "sorting the games")) return rc;
  long games = d4reccount(tempdata);
  for (long row = 1; row <= games; ++row) {
    if (int rc = Check(d4go(tempdata, row), "reading tempdata")) return rc;
    char key[16];
    fieldText(tempdata, tempfield, 4, key, sizeof key);
    if (int rc = Check(s4put(&sort, row, key, nullptr), "sorting the games")) return rc;
  }
  s4get_init(&sort);
  maint::recalcTally.gamesRated = games;

  long rated = 0;
  long row = 0;
  void* key = nullptr;
  void* info = nullptr;
  while (s4get(&sort, &row, &key, &info) == 0) {
    report::Progress(++rated, games);
    if (int rc = Check(d4go(tempdata, row), "reading tempdata")) return rc;
    char wname[32], bname[32], outcome[4];
    fieldText(tempdata, tempfield, 1, wname, sizeof wname);
    fieldText(tempdata, tempfield, 2, bname, sizeof bname);
    fieldText(tempdata, tempfield, 3, outcome, sizeof outcome);

    Side white, black;
    if (int rc = readSide(wname, &white)) return rc;
    if (int rc = readSide(bname, &black)) return rc;
    std::int16_t wr = textValue(white.rating);
    std::int16_t br = textValue(black.rating);

    std::int16_t newWhite = wr;
    RatingMethod(outcome, white.rate_class, white.accesses, &newWhite, br, 0);
    std::int16_t newBlack = br;
    RatingMethod(outcome, black.rate_class, black.accesses, &newBlack, wr, 1);

    if (int rc = writeSide(white, newWhite)) return rc;
    if (int rc = writeSide(black, newBlack)) return rc;
  }
  if (int rc = Close(tempdata, "closing tempdata")) return rc;

  if (int rc = SetRatingClasses()) return rc;

  long players = d4reccount(data);
  for (long p = 1; p <= players; ++p) {
    if (int rc = Check(d4go(data, p), "reading a player row")) return rc;
    assignField(data, field, 7, "     ");
    if (int rc = Check(d4write(data, p), "writing a player row")) return rc;
  }
  return Close(data, "writing the player table");
}

int SetRatingClasses() {
  long players = d4reccount(data);
  for (long p = 1; p <= players; ++p) {
    if (int rc = Check(d4go(data, p), "reading a player row")) return rc;
    char text[8];
    fieldText(data, field, 2, text, sizeof text);
    int r = textValue(text);
    fieldText(data, field, 4, text, sizeof text);
    int g = textValue(text);
    fieldText(data, field, 5, text, sizeof text);
    g += textValue(text);
    fieldText(data, field, 6, text, sizeof text);
    g += textValue(text);
    char rate_class[2] = {g < 4 ? 'P' : maint::RatingClassLetter(r), '\0'};
    assignField(data, field, 3, rate_class);
    if (int rc = Check(d4write(data, p), "writing a player row")) return rc;
  }
  return 0;
}

}  // namespace ks
