// The game dialog: edit the games of the current area one row at a time.
#include <cstdio>

#include "door/DBASERTN.h"
#include "shell/KSSYS.h"
#include "shell/dialog_util.h"

namespace ks {

namespace {

TSItem* noYes() { return new TSItem("~N~o", new TSItem("~Y~es", 0)); }

// "[ Game# %7u ]" with the low 16 bits of the row number.
void insertGameNumber(TDialog* d) {
  char text[32];
  std::snprintf(text, sizeof text, "[ Game# %7u ]", static_cast<unsigned>(static_cast<std::uint16_t>(GMRECNO)));
  d->insert(new TStaticText(TRect(2, 0, 19, 1), text));
}

}  // namespace

}  // namespace ks

void TMyApp::AddGameDialog() {
  using namespace ks;
  GameRecord rec{};
  ReadGameRecord(&rec, 0);
  if (GMRECNO < 1) {
    noRowsMessage("This area has no games.");
    return;
  }

  TDialog* d = new TDialog(TRect(0, 0, 80, 21), "Game Maintenance");
  if (!validView(d)) return;

  {
    TInputLine* il = new TInputLine(TRect(2, 2, 24, 3), 21);
    d->insert(new TLabel(TRect(2, 1, 16, 2), "White Player", il));
    d->insert(il);
  }
  insertGameNumber(d);
  inputWithLabel(d, TRect(26, 1, 33, 2), "Rating", TRect(26, 2, 33, 3), 5);
  inputWithLabel(d, TRect(35, 1, 49, 2), "Black Player", TRect(35, 2, 57, 3), 21);
  inputWithLabel(d, TRect(59, 1, 66, 2), "Rating", TRect(59, 2, 66, 3), 5);
  clusterWithLabel(d, TRect(2, 5, 17, 10),
                   new TSItem("~A~ctive", new TSItem("~C~ompleted", new TSItem("~J~oin",
                   new TSItem("~D~eleted", new TSItem("~S~uspend", 0))))),
                   TRect(2, 4, 14, 5), "Disposition");
  clusterWithLabel(d, TRect(2, 11, 17, 13), new TSItem("~W~hite", new TSItem("~B~lack", 0)),
                   TRect(2, 10, 13, 11), "Who Moves");
  clusterWithLabel(d, TRect(18, 5, 41, 13),
                   new TSItem("~0~ Active", new TSItem("~1~ Black is Mated",
                   new TSItem("~2~ White is Mated", new TSItem("~3~ Drawn Game",
                   new TSItem("~4~ White Resigned", new TSItem("~5~ Black Resigned",
                   new TSItem("~6~ White Defaulted", new TSItem("~7~ Black Defaulted", 0)))))))),
                   TRect(18, 4, 30, 5), "Game Status");
  clusterWithLabel(d, TRect(42, 5, 57, 7), noYes(), TRect(42, 4, 56, 5), "Notify White");
  clusterWithLabel(d, TRect(42, 8, 57, 10), noYes(), TRect(42, 7, 56, 8), "Notify Black");
  clusterWithLabel(d, TRect(42, 11, 57, 13), new TSItem("~0~ Offline", new TSItem("~1~ Online", 0)),
                   TRect(42, 10, 56, 11), "Online Play");
  clusterWithLabel(d, TRect(58, 5, 69, 7), noYes(), TRect(58, 4, 69, 5), "Stats Upd");
  clusterWithLabel(d, TRect(58, 8, 69, 11),
                   new TSItem("~N~one", new TSItem("~W~hite", new TSItem("~B~lack", 0))),
                   TRect(58, 7, 69, 8), "Short MSG");
  inputWithLabel(d, TRect(2, 14, 8, 15), "Move#", TRect(2, 15, 8, 16), 4);
  inputWithLabel(d, TRect(10, 14, 21, 15), "Last Move", TRect(10, 15, 21, 16), 6);
  {
    TInputLine* il = new TInputLine(TRect(10, 17, 21, 18), 9);
    d->insert(new TLabel(TRect(10, 16, 21, 17), "Move Date", il));
    d->insert(new TLabel(TRect(2, 17, 9, 18), "White:", il));
    d->insert(il);
  }
  inputWithLabel(d, TRect(23, 16, 34, 17), "Clock", TRect(23, 17, 34, 18), 9);
  inputWithLabel(d, TRect(36, 16, 41, 17), "Hrs", TRect(36, 17, 41, 18), 3);
  inputWithLabel(d, TRect(43, 16, 48, 17), "Min", TRect(43, 17, 48, 18), 3);
  inputWithLabel(d, TRect(50, 16, 55, 17), "Sec", TRect(50, 17, 55, 18), 3);
  {
    TInputLine* il = new TInputLine(TRect(10, 19, 21, 20), 9);
    d->insert(new TLabel(TRect(10, 18, 21, 19), "Move Date", il));
    d->insert(new TLabel(TRect(2, 19, 9, 20), "Black:", il));
    d->insert(il);
  }
  inputWithLabel(d, TRect(23, 18, 34, 19), "Clock", TRect(23, 19, 34, 20), 9);
  inputWithLabel(d, TRect(36, 18, 41, 19), "Hrs", TRect(36, 19, 41, 20), 3);
  inputWithLabel(d, TRect(43, 18, 48, 19), "Min", TRect(43, 19, 48, 20), 3);
  inputWithLabel(d, TRect(50, 18, 55, 19), "Sec", TRect(50, 19, 55, 20), 3);

  d->insert(new TButton(TRect(69, 2, 78, 4), "~M~enu", cmCancel, bfDefault));
  d->insert(new TButton(TRect(69, 5, 78, 7), "~S~ave", cmOK, bfNormal));
  d->insert(new TButton(TRect(69, 8, 78, 10), "~N~ext", cmNo, bfNormal));
  d->insert(new TButton(TRect(69, 11, 78, 13), "~P~rev", cmYes, bfNormal));

  d->helpCtx = hcGameDialog;
  d->selectNext(False);
  d->setData(&rec);

  // After Save (confirmed or not), Next and Prev the game number is written
  // again above the fields.
  DialogLoop loop;
  loop.confirm = [this] { return IsItOk("Save") == 0; };
  loop.show = [&] {
    insertGameNumber(d);
    d->setData(&rec);
  };
  loop.save = [&] {
    d->getData(&rec);
    writeOrShowNew([&] { return WriteGameRecord(&rec); }, catalogue::kGame, [&] { ReadGameRecord(&rec, 0); });
    return Then::Show;
  };
  loop.step = [&](long by) {
    if (DoWhat == 0) ReadGameRecord(&rec, by);
    return Then::Show;
  };
  loop.declined = Then::Show;
  runDialog(d, loop);
  TObject::destroy(d);
}
