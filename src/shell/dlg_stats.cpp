// The statistics dialog: one row of an area's pstats (which 0) or pbase
// (which 1); pbase rows can also be added.
#include <cstring>

#include "db/DBASERTN.h"
#include "shell/KSSYS.h"
#include "shell/dialog_util.h"

namespace ks {

namespace {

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
  const bool adding = which == 1 && DoWhat == 1;
  if (adding) {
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

  for (;;) {
    myval = static_cast<std::int16_t>(deskTop->execView(d));
    if (myval == cmCancel) break;
    if (myval == cmOK) {
      if (IsItOk("Save") == 0) {
        d->getData(&rec);
        std::int16_t written;
        if (which == 0) {
          written = WritePlayerStats(&rec);
        } else {
          if (DoWhat == 1) AddPlayerBaseRecord();
          written = WritePlayerBase(&rec);
        }
        if (written == kRowChanged) {
          if (overwriteChangedRow()) {
            ForgetRowRead(which == 0 ? RowKind::Pstats : RowKind::Pbase);
            if (which == 0)
              WritePlayerStats(&rec);
            else
              WritePlayerBase(&rec);
          } else {
            readRow(which, &rec, 0);
          }
        }
      }
    } else if (myval == cmNo || myval == cmYes) {
      if (DoWhat == 0) readRow(which, &rec, myval == cmNo ? 1 : -1);
    }
    d->setData(&rec);
  }
  TObject::destroy(d);
}
