// The player game status dialog: activate, suspend or delete every game of
// one player in every area.
#include "door/DBASERTN.h"
#include "maint/MAINT.h"
#include "shell/KSSYS.h"
#include "shell/dialog_util.h"

void TMyApp::PlayerGameStatus() {
  using namespace ks;
  GameStatusRecord rec{};
  ReadPlayerNameGS(&rec);

  TDialog* d = new TDialog(TRect(0, 0, 80, 10), "Player's Game Status");
  if (!validView(d)) return;

  TInputLine* il = new TInputLine(TRect(2, 2, 26, 3), 21);
  d->insert(new TLabel(TRect(2, 1, 26, 2), "Player Name", il));
  d->insert(il);
  TRadioButtons* rb = new TRadioButtons(
      TRect(30, 2, 45, 5), new TSItem("~A~ctivate", new TSItem("~S~uspend", new TSItem("~D~elete", 0))));
  d->insert(rb);
  d->insert(new TLabel(TRect(30, 1, 45, 2), "Action", rb));
  d->insert(new TButton(TRect(67, 2, 78, 4), "~M~enu", cmCancel, bfDefault));
  d->insert(new TButton(TRect(67, 5, 78, 7), "~U~pdate", cmOK, bfNormal));

  d->helpCtx = hcGameStatusDialog;
  d->selectNext(False);
  d->setData(&rec);

  // Update works at once, without a question.
  DialogLoop loop;
  loop.show = [&] { d->setData(&rec); };
  loop.save = [&] {
    d->getData(&rec);
    UpdatePlayerGameStatus(&rec);
    return Then::Show;
  };
  loop.other = Then::Show;
  runDialog(d, loop);
  TObject::destroy(d);
}
