// Fuzzes the index reader: any bytes as the .MDX of a fixed, sound table
// (12 rows, NAME C20 first). Opening must check and, when needed, rebuild
// it (the plain open when it can still read the key, the open routines'
// call always); seeking, walking and changing rows afterwards must hold.
#include "fuzz_common.h"
#include "names_dbf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::clearKept();
  fuzz::put("FUZZ.DBF", names_dbf, names_dbf_len);
  fuzz::put("FUZZ.MDX", data, size);
  CODE4 cb;
  d4init(&cb);
  cb.auto_open = cb.open_error = cb.create_error = 0;
  DATA4* d = d4open(&cb, fuzz::path("FUZZ").c_str());
  if (!d) abort();  // the table itself is sound
  INDEX4* i = i4open(d, fuzz::path("FUZZ").c_str());
  if (!i) {
    static const TAG4INFO tag[2] = {{"NAME", "NAME", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
    i = i4open_build(d, fuzz::path("FUZZ").c_str(), tag);
    if (!i) abort();  // it can always be rebuilt here
  }
  if (i) {
    static const char* keys[] = {"", "Anand Viswanathan", "Kasparov Garry", "zz", "A", "karpov anatoly"};
    for (const char* k : keys) d4seek(d, k);
    for (int n = 0; n < 60; ++n) {
      d4append_blank(d);
      char name[24];
      std::snprintf(name, sizeof name, "Name %d", (n * 37) % 23);
      f4assign(d4field_j(d, 1), name);
      d4write(d, d4recno(d));
    }
    d4go(d, 3);
    f4assign(d4field_j(d, 1), "Changed");
    d4write(d, 3);
    d4seek(d, "Changed");
    d4zap(d, 5, 9);
    d4seek(d, "Name 4");
    i4reindex(i);
  }
  d4close(d);
  return 0;
}
