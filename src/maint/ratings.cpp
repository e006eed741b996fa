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

namespace {

struct Side {
  long row;
  char rating[8];
  char rate_class[4];
  char accesses[8];
};

void readSide(const char* name, Side* side) {
  d4seek(data, name);
  side->row = d4recno(data);
  fieldText(data, field, 2, side->rating, sizeof side->rating);
  fieldText(data, field, 3, side->rate_class, sizeof side->rate_class);
  fieldText(data, field, 7, side->accesses, sizeof side->accesses);
}

void writeSide(const Side& side, std::int16_t rating) {
  if (side.row < 1) return;  // no row to rate (the seek found nothing at all)
  d4go(data, side.row);
  char text[16];
  std::snprintf(text, sizeof text, "%d", rating);
  assignField(data, field, 2, text);
  std::snprintf(text, sizeof text, "%d", textValue(side.accesses) + 1);
  assignField(data, field, 7, text);
  d4write(data, side.row);
}

}  // namespace

int CalcRatings() {
  OpenPlayer();

  SORT4 sort;
  s4init(&sort, &CodeBase, 9, 0);
  long games = d4reccount(tempdata);
  for (long row = 1; row <= games; ++row) {
    d4go(tempdata, row);
    char key[16];
    fieldText(tempdata, tempfield, 4, key, sizeof key);
    s4put(&sort, row, key, nullptr);
  }
  s4get_init(&sort);
  maint::recalcTally.gamesRated = games;

  long rated = 0;
  long row = 0;
  void* key = nullptr;
  void* info = nullptr;
  while (s4get(&sort, &row, &key, &info) == 0) {
    report::Progress(++rated, games);
    d4go(tempdata, row);
    char wname[32], bname[32], outcome[4];
    fieldText(tempdata, tempfield, 1, wname, sizeof wname);
    fieldText(tempdata, tempfield, 2, bname, sizeof bname);
    fieldText(tempdata, tempfield, 3, outcome, sizeof outcome);

    Side white, black;
    readSide(wname, &white);
    readSide(bname, &black);
    std::int16_t wr = textValue(white.rating);
    std::int16_t br = textValue(black.rating);

    std::int16_t newWhite = wr;
    RatingMethod(outcome, white.rate_class, white.accesses, &newWhite, br, 0);
    std::int16_t newBlack = br;
    RatingMethod(outcome, black.rate_class, black.accesses, &newBlack, wr, 1);

    writeSide(white, newWhite);
    writeSide(black, newBlack);
  }
  s4free(&sort);
  d4close(tempdata);

  SetRatingClasses();

  long players = d4reccount(data);
  for (long p = 1; p <= players; ++p) {
    d4go(data, p);
    assignField(data, field, 7, "     ");
    d4write(data, p);
  }
  d4close(data);
  return 0;
}

void SetRatingClasses() {
  long players = d4reccount(data);
  for (long p = 1; p <= players; ++p) {
    d4go(data, p);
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
    d4write(data, p);
  }
}

}  // namespace ks
