// The same work through Xbase64 (Debian's libxbase64-dev), its .NDX index
// standing in for the .MDX. Kept in its own file: its headers stay here.
#include <fcntl.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <xbase64/xbase64.h>

#include "bench.h"

// Debian's libxbase64 3.1.2 reads a 4-byte little-endian number into an
// 8-byte local and returns it with its upper half uninitialised on LP64
// machines, so record counts come out as garbage and every append fails
// with a seek error. These two definitions take the place of the library's
// (the library calls them through the PLT) so that the comparison runs.
xbLong xbXBase::GetLong(const char* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
xbULong xbXBase::GetULong(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

namespace bench {

namespace {
long peakKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

bool build(xbXBase& x, xbDbf& dbf, xbNdx& ndx, const char* name, const char* ndxName, const Work& w,
           long rows) {
  (void)x;
  xbSchema schema[20];
  for (int j = 0; j < 19; ++j) {
    std::snprintf(schema[j].FieldName, sizeof schema[j].FieldName, "%s", kPlayer[j].name);
    schema[j].Type = 'C';
    schema[j].FieldLen = static_cast<unsigned char>(kPlayer[j].width);
    schema[j].NoOfDecs = 0;
  }
  schema[19] = xbSchema{};
  if (xbShort rc = dbf.CreateDatabase(name, schema, XB_OVERLAY); rc != XB_NO_ERROR) {
    std::fprintf(stderr, "xbase64: CreateDatabase: %d\n", rc);
    return false;
  }
  dbf.AutoLockOff();
  if (xbShort rc = ndx.CreateIndex(ndxName, "NAME", XB_NOT_UNIQUE, XB_OVERLAY); rc != XB_NO_ERROR) {
    std::fprintf(stderr, "xbase64: CreateIndex: %d\n", rc);
    return false;
  }
  char num[32];
  for (long i = 0; i < rows; ++i) {
    dbf.BlankRecord();
    w.name(i, num);
    dbf.PutField(static_cast<xbShort>(0), num);
    std::snprintf(num, sizeof num, "%ld", 1000 + i % 1800);
    dbf.PutField(static_cast<xbShort>(1), num);
    dbf.PutField(static_cast<xbShort>(2), "C");
    dbf.PutField(static_cast<xbShort>(7), "12/20/26");
    dbf.PutField(static_cast<xbShort>(18), "A benchmark player");
    if (xbShort rc = dbf.AppendRecord(); rc != XB_NO_ERROR) {
      std::fprintf(stderr, "xbase64: AppendRecord: %d\n", rc);
      return false;
    }
  }
  return true;
}
}  // namespace

Result runXbase64(const Work& w, const std::string& dir) {
  (void)dir;
  Result r;
  xbXBase x;
  {
    xbDbf dbf(&x);
    xbNdx ndx(&dbf);
    double t = now();
    if (!build(x, dbf, ndx, "XB.DBF", "XB.NDX", w, w.rows)) {
      r.failures = -1;
      return r;
    }
    ndx.CloseIndex();
    dbf.CloseDatabase();
    r.append = now() - t;
  }
  {
    xbDbf dbf(&x);
    xbNdx ndx(&dbf);
    dbf.OpenDatabase("XB.DBF");
    dbf.AutoLockOff();
    ndx.OpenIndex("XB.NDX");
    double t = now();
    char name[32];
    for (long k = 0; k < w.rows; ++k) {
      long rec = w.seekRec(k);
      w.name(rec - 1, name);
      if (ndx.FindKey(name) != XB_FOUND || dbf.GetCurRecNo() != rec) ++r.failures;
    }
    r.seek = now() - t;
    t = now();
    unsigned long sum = 0;
    char buf[64];
    for (long rec = 1; rec <= w.rows; ++rec) {
      dbf.GetRecord(static_cast<xbULong>(rec));
      for (int j = 0; j < 19; ++j) {
        dbf.GetField(static_cast<xbShort>(j), buf);
        sum += static_cast<unsigned char>(buf[0]);
      }
    }
    r.scan = now() - t;
    if (sum == 0) ++r.failures;
    ndx.CloseIndex();
    dbf.CloseDatabase();
  }
  {
    // Its reindex takes time quadratic in the rows (16 s for 20,000), so it
    // runs on a smaller table; the comparison is by rows per second.
    xbDbf dbf(&x);
    xbNdx ndx(&dbf);
    r.reindexRows = w.rows < 20000 ? w.rows : 20000;
    if (!build(x, dbf, ndx, "XBRIX.DBF", "XBRIX.NDX", w, r.reindexRows)) {
      r.failures = -1;
      return r;
    }
    double t = now();
    if (ndx.ReIndex() != XB_NO_ERROR) ++r.failures;
    r.reindex = now() - t;
    ndx.CloseIndex();
    dbf.CloseDatabase();
  }
  {
    xbDbf dbf(&x);
    xbNdx ndx(&dbf);
    if (!build(x, dbf, ndx, "XBZAP.DBF", "XBZAP.NDX", w, w.zapRows)) {
      r.failures = -1;
      return r;
    }
    double t = now();
    dbf.GetRecord(static_cast<xbULong>(w.zapRows / 2));
    dbf.DeleteRecord();
    if (dbf.PackDatabase(F_SETLKW) != XB_NO_ERROR) ++r.failures;
    r.zap = now() - t;
    ndx.CloseIndex();
    dbf.CloseDatabase();
  }
  r.peakKiB = peakKiB();
  return r;
}

}  // namespace bench
