// Fuzzes the data-file reader: any bytes as a .DBF, then reading, changing,
// zapping and packing it must neither crash nor read out of bounds.
#include <cstdio>

#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::clearKept();
  std::remove(fuzz::path("FUZZ.MDX").c_str());
  fuzz::put("FUZZ.DBF", data, size);
  CODE4 cb;
  d4init(&cb);
  cb.auto_open = 1;  // a production flag in the input opens FUZZ.MDX (absent)
  cb.open_error = cb.create_error = 0;
  DATA4* d = d4open(&cb, fuzz::path("FUZZ").c_str());
  if (!d) return 0;
  fuzz::readAll(d);
  if (d4num_fields(d) > 0 && d4reccount(d) < 2000) {
    // An index on the first field, built from the rows, then kept current.
    TAG4INFO tag[2] = {{"T", f4name(d4field_j(d, 1)), "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
    i4create(d, fuzz::path("FUZZ").c_str(), tag);
    d4append_blank(d);
    f4assign(d4field_j(d, 1), "fuzz");
    d4write(d, d4recno(d));
    d4go(d, 1);
    d4delete(d);
    d4seek(d, "fuzz");
    if (d4reccount(d) > 2) d4zap(d, 2, 2);
    d4pack(d);
    fuzz::readAll(d);
  }
  d4close(d);
  return 0;
}
