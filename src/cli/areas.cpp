/*
 * Reads the door table into a list of rows and ids, and matches an area typed by the user against
 * it. FindArea has ReadAreas build a new list on each call, then yields a row number or a status
 * with its message. A failed open clears the error code in the shared CodeBase before returning.
 */
#include "cli/areas.h"

#include <strings.h>

#include "cli/CLI.h"
#include "db/DBASERTN.h"
#include "platform/pc/dos/dos.h"

namespace ks::cli {

bool ReadAreas(std::vector<AreaRow>& out) {
  out.clear();
  std::string path = std::string(CWD) + "/ksdoor";
  std::string dbf = dos::resolve(path + ".dbf");
  if (!dos::exists(dbf.c_str())) return true;  // no door table yet: no areas
  DATA4* d = d4open(&CodeBase, path.c_str());
  if (!d) {
    CodeBase.error_code = 0;
    return false;
  }
  long n = d4reccount(d);
  for (long r = 1; r <= n; ++r) {
    // A row that cannot be read is left out, and the rest are still listed.
    if (d4go(d, r) != 0) continue;
    std::string id = f4str(d4field_j(d, fld::door::kDoorId));
    while (!id.empty() && id.back() == ' ') id.pop_back();
    out.push_back({r, id});
  }
  d4close(d);
  return true;
}

int FindArea(Session& s, const std::string& wanted, long* recno) {
  std::vector<AreaRow> areas;
  if (!ReadAreas(areas)) return s.failed("the door table cannot be read; nothing done");
  std::string w = wanted;
  while (!w.empty() && w.back() == ' ') w.pop_back();
  std::vector<const AreaRow*> found;
  // A blank argument is never compared, so it cannot match rows whose id is empty.
  if (!w.empty())
    for (const AreaRow& a : areas)
      if (::strcasecmp(a.id.c_str(), w.c_str()) == 0) found.push_back(&a);
  if (found.empty()) {
    std::string ids;
    for (const AreaRow& a : areas)
      if (!a.id.empty()) ids += (ids.empty() ? "" : ", ") + a.id;
    return s.usage("no area '" + wanted + "'; " +
                   (ids.empty() ? std::string("the door table holds no areas")
                                : "the areas are: " + ids));
  }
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
