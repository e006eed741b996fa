// DBASERTN: the browse front-ends. Each sets ALLOW_DELETE, opens its table,
// lets the operator browse it and closes it again.
#include "db/DBASERTN.h"
#include "screen/BROWSE.h"

namespace ks {

namespace {

void BrowseTable(DATA4* table) {
  if (table)
    Browse(table);
  else
    TRECNO = 0;  // a table that cannot be opened is left as with Esc
  d4close(table);
}

}  // namespace

void BrowseArea() {
  ALLOW_DELETE = 1;
  OpenDoor();
  BrowseTable(data);
}

void BrowsePlayer() {
  ALLOW_DELETE = 1;
  OpenPlayer();
  BrowseTable(data);
}

void BrowseGame() {
  ALLOW_DELETE = 0;
  OpenGame();
  BrowseTable(data);
}

void BrowsePstats() {
  ALLOW_DELETE = 1;
  OpenPstats();
  BrowseTable(psdata);
}

void BrowsePlayerBase() {
  ALLOW_DELETE = 1;
  OpenPlayerBase();
  BrowseTable(pbdata);
}

}  // namespace ks
