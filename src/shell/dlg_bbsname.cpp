// The BBS name dialog: the name kept in the configuration file.
#include <cstring>

#include "shell/KSSYS.h"
#include "door/OPTIONS.h"
#include "shell/dialog_util.h"

void TMyApp::BBSnameDialog() {
  using namespace ks;
  char rec[31];
  std::memcpy(rec, BBSNAME, sizeof rec);
  rec[30] = '\0';

  TDialog* d = new TDialog(TRect(4, 2, 41, 10), "BBS Name");
  if (!validView(d)) return;
  d->helpCtx = hcBBSName;

  TInputLine* il = new TInputLine(TRect(2, 2, 24, 3), 31);
  d->insert(new TLabel(TRect(2, 1, 23, 2), "BBS Name", il));
  d->insert(il);
  d->insert(new TButton(TRect(2, 5, 12, 7), "~M~enu", cmCancel, bfDefault));
  d->insert(new TButton(TRect(14, 5, 24, 7), "~S~ave", cmOK, bfNormal));

  d->selectNext(False);
  d->setData(rec);

  DialogLoop loop;
  loop.confirm = [this] { return IsItOk("Save") == 0; };
  loop.show = [&] { d->setData(rec); };
  loop.save = [&] {
    char before[31];
    std::memcpy(before, BBSNAME, sizeof before);
    d->getData(rec);
    rec[30] = '\0';
    std::memcpy(BBSNAME, rec, sizeof rec);
    if (ConfigFile(1)) {
      // Not saved (the message said why): the dialog shows, and the
      // program keeps, the name as it was.
      std::memcpy(BBSNAME, before, sizeof before);
      std::memcpy(rec, before, sizeof rec);
    }
    return Then::Show;
  };
  loop.declined = loop.other = Then::Show;
  runDialog(d, loop);
  TObject::destroy(d);
}
