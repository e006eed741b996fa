/*
 * Reads the areas from the ksdoor table under CWD and checks that their directories and tables are
 * in place before a command works on them. The row number ties the functions together: ReadAreas
 * collects it with each id, FindArea turns a typed id into it, and SelectArea loads the full area
 * from it. CheckAreaDirectories goes through these rows and asks AreaTableFile where an area's
 * tables lie. The door table is opened and closed within a single call, so no handle is shared.
 */
#include "cli/areas.h"

#include <strings.h>

#include "cli/CLI.h"
#include "cli/output.h"
#include "door/DBASERTN.h"
#include "platform/dos/dos.h"

namespace ks::cli {

bool ReadAreas(std::vector<AreaRow>& out) {
  out.clear();
  std::string path = std::string(CWD) + "/ksdoor";
  std::string dbf = dos::resolve(path + ".dbf");
  if (!dos::exists(dbf.c_str())) return true;  // no door table yet: no areas
  DATA4* d = d4open(&CodeBase, path.c_str());
  if (!d) {
    // The library keeps its last error in the shared CodeBase, so it is cleared here or later
    // calls would still see this failed open.
    CodeBase.error_code = 0;
    return false;
  }
  long n = d4reccount(d);
  // Record numbers in a DBF start at 1, so the loop runs from 1 through n. The number kept is the
  // physical row, which SelectArea can go to directly.
  for (long r = 1; r <= n; ++r) {
    if (d4go(d, r) != 0) continue;
    // Copied at once into a string, because f4str returns a buffer that the library uses again on
    // its next call.
    std::string id = f4str(d4field_j(d, fld::door::kDoorId));
    while (!id.empty() && id.back() == ' ') id.pop_back();
    out.push_back({r, id});
  }
  d4close(d);
  return true;
}

bool SelectArea(long recno, Area* area) {
  std::string path = std::string(CWD) + "/ksdoor";
  DATA4* d = d4open(&CodeBase, path.c_str());
  if (!d) {
    CodeBase.error_code = 0;
    return false;
  }
  *area = ReadArea(d, static_cast<std::int32_t>(recno));
  d4close(d);
  return true;
}

std::string AreaTableFile(const Area& area, catalogue::Id id) {
  char dir[256];
  if (!AreaDirectory(area, dir, sizeof dir, false)) return "";
  std::string base = catalogue::Of(id).file;
  // The game table is named after the area itself, so the catalogue's fixed name is replaced here.
  if (id == catalogue::kGame) {
    char name[16];
    if (!GameTableName(area, name, sizeof name)) return "";
    base = name;
  }
  return dos::resolve(std::string(dir) + "/" + base + ".DBF");
}

int CheckAreaDirectories(Session& s, long only) {
  if (s.inv().createMissing) return kDone;
  std::vector<AreaRow> areas;
  if (!ReadAreas(areas)) return s.failed("the door table cannot be read; nothing done");
  for (const AreaRow& a : areas) {
    // Rows start at 1, so 0 is free to mean that no single row was asked for.
    if (only && a.recno != only) continue;
    Area area;
    if (!SelectArea(a.recno, &area)) return s.failed("the door table cannot be read; nothing done");
    char dir[256];
    if (!AreaDirectory(area, dir, sizeof dir, false)) continue;  // the run says why
    std::string real = dos::resolve(dir);
    std::string shown = Utf8(area.dir[0] ? area.dir : ".");
    std::string id = Utf8(a.id.empty() ? "(no id)" : a.id);
    dos::Status st = dos::targetStatus(real);
    if (!st.isDirectory())
      return s.failed("area " + id + ": its directory " + shown + " is " +
                      (st ? "not a directory" : "not there (moved, or on a file system not mounted?)") +
                      "; nothing done (--create-missing makes it anew, empty, as the menus do)");
    // An area kept in the home directory itself (a blank path) is no
    // mount point: its tables are made there as they always were.
    if (dos::targetStatus(real).identity() == dos::targetStatus(CWD).identity()) continue;
    bool any = false;
    // One table present is enough to pass. An empty path, as for an area without a game
    // identifier, counts as not there.
    for (catalogue::Id t : {catalogue::kGame, catalogue::kPstats, catalogue::kPbase}) {
      std::string f = AreaTableFile(area, t);
      any = any || (!f.empty() && dos::entryStatus(f));
    }
    if (!any)
      return s.failed("area " + id + ": its directory " + shown +
                      " holds none of the area's tables (a file system not mounted there?); nothing done "
                      "(--create-missing makes them anew, empty, as the menus do)");
  }
  return kDone;
}

int FindArea(Session& s, const std::string& wanted, long* recno) {
  std::vector<AreaRow> areas;
  if (!ReadAreas(areas)) return s.failed("the door table cannot be read; nothing done");
  std::string w = wanted;
  while (!w.empty() && w.back() == ' ') w.pop_back();
  std::vector<const AreaRow*> found;
  // The trailing blanks are cut as ReadAreas cut them from the stored ids, so both sides compare
  // alike. A wanted id of blanks alone ends up empty and matches nothing, which keeps rows without
  // an id from being picked by accident.
  if (!w.empty())
    for (const AreaRow& a : areas)
      if (::strcasecmp(a.id.c_str(), w.c_str()) == 0) found.push_back(&a);
  if (found.empty()) {
    std::string ids;
    for (const AreaRow& a : areas)
      if (!a.id.empty()) ids += (ids.empty() ? "" : ", ") + Utf8(a.id);
    return s.usage("no area '" + wanted + "'; " +
                   (ids.empty() ? std::string("the door table holds no areas")
                                : "the areas are: " + ids));
  }
  // Ids that differ only in case, such as Alpha and ALPHA, both match. The command stops rather
  // than take the first.
  if (found.size() > 1) {
    std::string rows;
    for (const AreaRow* a : found) rows += (rows.empty() ? "" : ", ") + std::to_string(a->recno);
    return s.usage("the id '" + wanted + "' names more than one area (rows " + rows +
                   " of the door table)");
  }
  *recno = found[0]->recno;
  return kDone;
}

}  // namespace ks::cli
