// The statistics dialog: one row of an area's pstats (which 0) or pbase
// (which 1); pbase rows can also be added.
#include <cstring>

#include "door/DBASERTN.h"
#include "shell/KSSYS.h"
#include "shell/dialog_util.h"

namespace ks {

namespace {

// Both tables share StatsRecord and PSRECNO, so which is the only thing that tells their rows
// apart. A step of 0 is used for the first read and for reading a changed row again.
void readRow(int which, StatsRecord* rec, long step) {
  if (which == 0)
    ReadPlayerStats(rec, step);
  else
    ReadPlayerBase(rec, step);
}

}  // namespace

}  // namespace ks

void TMyApp::PlayerStatsDialog(int which) {
  using namespace ks;
  StatsRecord rec{};
  // Only pbase can add: with which 0 a row is read even if DoWhat is 1.
  const bool adding = which == 1 && DoWhat == 1;
  if (adding) {
    // Fills the 21-byte name field with 20 blanks and its terminator.
    std::memset(rec.name, ' ', 20);
    rec.name[20] = '\0';
    std::strcpy(rec.wins, " ");
    std::strcpy(rec.losses, " ");
    std::strcpy(rec.draws, " ");
  } else {
    readRow(which, &rec, 0);
    if (PSRECNO < 1) {
      noRowsMessage(which == 0 ? "This area has no statistics rows yet."
                               : "This area has no base statistics rows yet.");
      return;
    }
  }

  TDialog* d = new TDialog(TRect(4, 2, 60, 10), which == 0 ? "Player Area Stats" : "Player Area Base Maint");
  if (!validView(d)) return;

  // The inserts follow the order of StatsRecord's fields, 21 + 5 + 5 + 5 bytes.
  inputWithLabel(d, TRect(2, 1, 23, 2), "Player Name", TRect(2, 2, 24, 3), 21);
  inputWithLabel(d, TRect(25, 1, 32, 2), "Wins", TRect(25, 2, 32, 3), 5);
  inputWithLabel(d, TRect(34, 1, 41, 2), "Losses", TRect(34, 2, 41, 3), 5);
  inputWithLabel(d, TRect(43, 1, 50, 2), "Draws", TRect(43, 2, 50, 3), 5);
  d->insert(new TButton(TRect(2, 5, 12, 7), "~M~enu", cmCancel, bfDefault));
  d->insert(new TButton(TRect(14, 5, 24, 7), "~S~ave", cmOK, bfNormal));
  d->insert(new TButton(TRect(26, 5, 36, 7), "~N~ext", cmNo, bfNormal));
  d->insert(new TButton(TRect(38, 5, 48, 7), "~P~rev", cmYes, bfNormal));

  d->helpCtx = hcStatsDialog;
  d->selectNext(False);
  d->setData(&rec);

  DialogLoop loop;
  loop.confirm = [this] { return IsItOk("Save") == 0; };
  loop.show = [&] { d->setData(&rec); };
  loop.save = [&] {
    d->getData(&rec);
    // The new row must exist before the write below fills it from rec.
    if (which == 1 && DoWhat == 1) AddPlayerBaseRecord();
    // The writer, the catalogue id and the reader must name the same table, as the id selects
    // whose remembered row is forgotten before an overwrite.
    writeOrShowNew([&] { return which == 0 ? WritePlayerStats(&rec) : WritePlayerBase(&rec); },
                   which == 0 ? catalogue::kPstats : catalogue::kPbase, [&] { readRow(which, &rec, 0); });
    return Then::Show;
  };
  loop.step = [&](long by) {
    // Next and Prev are on the dialog while adding too; there they only show rec again, dropping
    // unsaved typing.
    if (DoWhat == 0) readRow(which, &rec, by);
    return Then::Show;
  };
  loop.declined = loop.other = Then::Show;
  runDialog(d, loop);
  TObject::destroy(d);
}
