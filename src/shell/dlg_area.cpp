// The area dialog: add game areas, or walk the door table and edit its rows.
#include <string>

#include "door/DBASERTN.h"
#include "door/DRIVES.h"
#include "door/REPORT.h"
#include "shell/KSSYS.h"
#include "shell/dialog_util.h"

namespace ks {

namespace {

// The area's fields: its id, description and paths, the limits and
// defaults, and its style and switches.
void insertAreaFields(TDialog* d) {
  inputWithLabel(d, TRect(2, 1, 10, 2), "Area ID", TRect(2, 2, 13, 3), 9);
  inputWithLabel(d, TRect(14, 1, 31, 2), "Area Description", TRect(14, 2, 34, 3), 21);
  inputWithLabel(d, TRect(36, 1, 46, 2), "Area Path", TRect(36, 2, 66, 3), 61);
  inputWithLabel(d, TRect(2, 4, 27, 5), "Maximum Games: In Area", TRect(17, 5, 27, 6), 8);
  inputWithLabel(d, TRect(27, 4, 39, 5), "Per Player", TRect(31, 5, 37, 6), 3);
  inputWithLabel(d, TRect(40, 4, 57, 5), "Defaults: Moves", TRect(51, 5, 56, 6), 3);
  inputWithLabel(d, TRect(58, 4, 63, 5), "Days", TRect(59, 5, 63, 6), 3);
  inputWithLabel(d, TRect(2, 7, 13, 8), "Twit Path", TRect(2, 8, 32, 9), 61);
  inputWithLabel(d, TRect(34, 7, 49, 8), "Bulletin Path", TRect(34, 8, 64, 9), 61);

  clusterWithLabel(d, TRect(2, 11, 18, 14),
                   new TSItem("~R~ated", new TSItem("~U~nrated", new TSItem("~T~ournament", 0))),
                   TRect(1, 10, 14, 11), "Rating Style");
  clusterWithLabel(d, TRect(20, 11, 36, 13),
                   new TSItem("~Y~es", new TSItem("~N~o", 0)),
                   TRect(19, 10, 37, 11), "Suspend Activity");
  clusterWithLabel(d, TRect(38, 11, 51, 13),
                   new TSItem("~Y~es", new TSItem("~N~o", 0)),
                   TRect(37, 10, 59, 11), "Computer Play");
  clusterWithLabel(d, TRect(53, 11, 66, 13),
                   new TSItem("~Y~es", new TSItem("~N~o", 0)),
                   TRect(52, 10, 65, 11), "Team Play");
}

// Menu and Save; Next, Prev and Find when walking the door table.
void insertAreaButtons(TDialog* d, bool walking) {
  d->insert(new TButton(TRect(2, 15, 12, 17), "~M~enu", cmCancel, bfNormal));
  d->insert(new TButton(TRect(13, 15, 23, 17), "~S~ave", cmOK, bfNormal));
  if (walking) {
    d->insert(new TButton(TRect(25, 15, 35, 17), "~N~ext", cmNo, bfNormal));
    d->insert(new TButton(TRect(36, 15, 46, 17), "~P~rev", cmYes, bfNormal));
    d->insert(new TButton(TRect(48, 15, 58, 17), "~F~ind", cmFindArea, bfNormal));
  }
}

// A new area gets its directory and tables, unless its path is on a DOS
// drive that has no directory here: then nothing is made for it, and one
// message says why (the row keeps the path as typed).
void makeNewAreasTables() {
  if (drives::AreaReachable(false)) {
    CreateGameMaster();
    CreateStatsMaster();
  } else {
    std::string why = drives::AreaProblem("Its row is saved; no directory or table was made for it.");
    report::Error(0, "", why.c_str());
  }
}

}  // namespace

}  // namespace ks

void TMyApp::AddAreaDialog() {
  using namespace ks;
  DoorRecord rec{};
  const bool adding = DoWhat == 1;
  if (adding) {
    InitDoorData(&rec);
  } else {
    ReadDoorRecord(&rec, 0);
    if (KSRECNO < 1) {
      noRowsMessage("There are no areas to maintain yet.\nUse Add an Area first.");
      return;
    }
  }

  TDialog* d = new TDialog(TRect(4, 2, 75, 20), adding ? " Area Additions " : "Area Maintenance");
  if (!validView(d)) return;

  insertAreaFields(d);
  insertAreaButtons(d, !adding);

  d->selectNext(False);
  d->setData(&rec);
  d->helpCtx = hcAreaDialog;

  DialogLoop loop;
  loop.confirm = [this] { return IsItOk("Save") == 0; };
  loop.show = [&] { d->setData(&rec); };
  loop.save = [&] {
    d->getData(&rec);
    if (adding) AddDoorRecord();
    if (!writeOrShowNew([&] { return WriteDoorRecord(&rec); }, catalogue::kDoor, [&] { ReadDoorRecord(&rec, 0); }))
      return Then::Show;
    if (adding) makeNewAreasTables();
    return Then::Keep;
  };
  if (!adding)
    loop.step = [&](long by) {
      ReadDoorRecord(&rec, by);
      d->selectNext(True);
      d->selectNext(False);
      return Then::Show;
    };
  runDialog(d, loop);
  TObject::destroy(d);
}
