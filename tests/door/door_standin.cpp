// A stand-in for the door on one of its nodes: another program that writes
// the door's tables while the program under test has them open. It uses
// the same table library as a dBASE IV program of its own would use one:
// it opens the table (and its index, kept current), changes it, closes it.
//
//   ks_door_standin append TABLE COUNT TEXT    appends COUNT rows; in each,
//                                              field 1 is TEXT and the row's
//                                              number (from 1 in this call),
//                                              every other field TEXT cut to
//                                              its width
//   ks_door_standin rewrite TABLE ROW FIELD TEXT   sets one field of one row
//   ks_door_standin zap TABLE FIRST LAST           removes rows (the file is
//                                                  replaced by a new one)
//
// TABLE is the .DBF's path. Prints the numbers of the rows it wrote, one a
// line. Exit status 0, or 1 when anything failed (the message on stderr).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/table/table.h"

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "ks_door_standin: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Fail("usage: append|rewrite|zap TABLE ...");
  std::string op = argv[1];
  CODE4 cb;
  d4init(&cb);
  d4locking(0);  // a door that opens and closes its tables takes no locks
  cb.auto_open = 0;
  DATA4* d = d4open(&cb, argv[2]);
  if (!d) return Fail("the table cannot be opened");
  std::string mdx = argv[2];
  if (mdx.size() > 4) mdx.replace(mdx.size() - 4, 4, ".MDX");
  cb.open_error = 0;
  i4open(d, mdx.c_str());  // a table without an index is written without one
  int rc = 0;
  if (op == "append" && argc == 5) {
    long count = std::atol(argv[3]);
    for (long i = 1; rc == 0 && i <= count; ++i) {
      rc = d4append_blank(d);
      for (int j = 1; rc == 0 && j <= d4num_fields(d); ++j) {
        std::string text = argv[4];
        if (j == 1) text += " " + std::to_string(i);
        f4assign(d4field_j(d, j), text.c_str());
      }
      if (rc == 0) rc = d4write(d, d4recno(d));
      if (rc == 0) std::printf("%ld\n", d4recno(d));
    }
  } else if (op == "rewrite" && argc == 6) {
    long row = std::atol(argv[3]);
    rc = d4go(d, row);
    if (rc == 0) f4assign(d4field_j(d, std::atoi(argv[4])), argv[5]);
    if (rc == 0) rc = d4write(d, row);
    if (rc == 0) std::printf("%ld\n", row);
  } else if (op == "zap" && argc == 5) {
    rc = d4zap(d, std::atol(argv[3]), std::atol(argv[4]));
  } else {
    d4close(d);
    return Fail("unknown operation or wrong arguments");
  }
  int closed = d4close(d);
  if (rc || closed) return Fail("a table call failed");
  return 0;
}
