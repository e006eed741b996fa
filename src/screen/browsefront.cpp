// BROWSE: the browse front-ends of the door's tables. Each sets
// ALLOW_DELETE, opens its table, lets the operator browse it and closes it
// again.
//
// A row removed after Del (which renumbers the rows after it) is first
// backed up: the table's files are copied into a snapshot folder (a
// backup kept with the others, SNAPSHOT.h); when that cannot be made the
// row is not removed. The rows before the one removed are not changed by
// it: the copy of a big table leaves them out (a "part" copy).
#include <cstring>
#include <string>

#include "door/DBASERTN.h"
#include "door/REPORT.h"
#include "platform/dos/dos.h"
#include "safety/RUNGUARD.h"
#include "safety/SNAPSHOT.h"
#include "safety/lastwrite.h"
#include "platform/table/core.h"
#include "screen/BROWSE.h"

namespace ks {

namespace {

DATA4* g_browsed = nullptr;
snapshot::Snapshot* g_backup = nullptr;
// Where the delete's own writes to the table end, so that a delete put
// back after a crash carries what the door appended after it.
snapshot::WriteRecord* g_record = nullptr;
bool changing = false;  // BeginChange said yes; EndChange is owed

void EndDeleteChange() {
  if (changing && EndChange) EndChange();
  changing = false;
}

bool BackUpBeforeDelete() {
  ks::table::Table* t = ks::table::tableOf(g_browsed);
  if (!t) return true;
  if (BeginChange && !BeginChange()) return false;
  changing = true;
  // What the table holds is on disk before it is copied.
  t->flush();
  std::string home = CWD[0] ? CWD : ".";
  static snapshot::Snapshot snap;
  std::string failed;
  int e = snap.begin(home, "delete");
  if (e == 0) {
    long long rows = t->dbf().headerLength();
    long long removed = rows + static_cast<long long>(TRECNO - 1) * t->dbf().recordLength();
    e = snap.addPart(t->dbf().path(), rows, removed);
    if (e) failed = t->dbf().path();
    if (e == 0 && t->hasIndex()) {
      e = snap.addCopy(t->mdx().path());
      if (e) failed = t->mdx().path();
    }
    if (e == 0) {
      e = snap.seal();
      if (e) failed = snap.info().folder;
    }
  } else {
    failed = home + "/" + snapshot::kFolder;
  }
  if (e) {
    snap.discard();
    report::Errorf(failed.c_str(), "The row was not deleted: no backup of the table could be made (%s).",
                   std::strerror(e));
    EndDeleteChange();
    return false;
  }
  g_backup = &snap;
  static snapshot::WriteRecord record;
  record.remove();  // (an earlier delete's, long gone with its folder's files)
  record.addDataFiles(snap.info(), home);
  record.start();
  g_record = &record;
  return true;
}

void KeepBackupAfterDelete(bool) {
  if (g_record) g_record->remove();
  g_record = nullptr;
  if (g_backup) g_backup->keep();
  g_backup = nullptr;
  EndDeleteChange();
}

void BrowseTable(DATA4*& table, INDEX4*& tags, FIELD4*& field) {
  if (table) {
    g_browsed = table;
    beforeDelete = BackUpBeforeDelete;
    afterDelete = KeepBackupAfterDelete;
    Browse(table);
    beforeDelete = nullptr;
    afterDelete = nullptr;
    g_browsed = nullptr;
  } else {
    TRECNO = 0;  // a table that cannot be opened is left as with Esc
  }
  CloseTable(table, tags, field);
}

}  // namespace

void EndWithoutPstats() {
  // A batch run at work takes the failure as its own (it stops and puts
  // its tables back); anything else ends the program.
  if (guard::AtWork()) return;
  dos::clearScreen();
  dos::fatalExit(1, "1");
}

bool (*BeginChange)() = nullptr;
void (*EndChange)() = nullptr;

void BrowseArea() {
  ALLOW_DELETE = 1;
  OpenDoor();
  BrowseTable(data, index, field);
}

void BrowsePlayer() {
  ALLOW_DELETE = 1;
  OpenPlayer();
  BrowseTable(data, index, field);
}

void BrowseGame() {
  ALLOW_DELETE = 0;
  OpenGame();
  BrowseTable(data, index, field);
}

void BrowsePstats() {
  ALLOW_DELETE = 1;
  OpenPstats();
  BrowseTable(psdata, psindex, psfield);
}

void BrowsePlayerBase() {
  ALLOW_DELETE = 1;
  OpenPlayerBase();
  BrowseTable(pbdata, pbindex, pbfield);
}

}  // namespace ks
