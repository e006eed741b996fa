/*
 * Reads table files without opening them through the table library. ScanTable locks the file, has
 * the rows walked and hands each to the caller's function, which cuts fields out with FieldOf
 * using the same facts.
 */
#include "cli/readonly.h"

#include "door/DBASERTN.h"
#include "platform/dos/dos.h"
#include "platform/table/fileio.h"

namespace ks::cli {

namespace io = ks::table::io;

int ScanTable(const std::string& dbf, double wait, const std::function<int(long rec, const char* row)>& fn,
              table::DataFacts* facts, std::string* why) {
  io::File f;
  if (io::Error e = f.open(dbf)) {
    *why = e.text();
    return e.code();
  }
  if (io::Error e = f.lock(false, wait)) {
    *why = e.code() == e4locked ? "another program is writing it" : e.text();
    return e.code();
  }
  int rc = table::inspectTable(dbf, "", "", [&](long rec, const char* row, bool past) {
    return past ? 1 : fn(rec, row);
  }, facts, nullptr);
  // What is wrong with the file itself counts before the result of the walk, so the caller gets
  // the table's own code and text.
  if (facts->code != 0) {
    *why = facts->what;
    return facts->code;
  }
  if (rc) *why = "a read failed";
  return rc;
}

std::string_view FieldOf(const table::DataFacts& facts, const char* row, int j) {
  // j counts from 1: with 12 fields, 0 and 13 both give "". The view points into row and lives no
  // longer than it.
  if (j < 1 || j > static_cast<int>(facts.header.fields.size())) return "";
  const table::FieldDef& f = facts.header.fields[static_cast<std::size_t>(j - 1)];
  return std::string_view(row + f.offset, static_cast<std::size_t>(f.width));
}

std::string FromHome(const std::string& path) {
  return dos::relativeTo(CWD, path);
}

}  // namespace ks::cli
