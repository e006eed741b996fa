// The field module (FIELDS.h): fields of the door's tables as text,
// numbers and codes, and the rows the record routines read last.
#include "door/FIELDS.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/table/core.h"

namespace ks {

namespace fields {

// ---- text ----------------------------------------------------------------------

void CopyText(char* dst, std::size_t n, const char* src) {
  if (n == 0) return;
  std::size_t len = src ? std::strlen(src) : 0;
  if (len > n - 1) len = n - 1;
  if (len) std::memcpy(dst, src, len);
  dst[len] = '\0';
}

// ---- fields of an open table -------------------------------------------------------

FIELD4* Field(DATA4* t, int j) {
  FIELD4* f = t ? d4field_j(t, j) : nullptr;
  // With data null (its table could not be opened) field becomes null too:
  // the field it held belongs to a table closed since.
  if (t == data) ks::field = f;
  return f;
}

void ReadText(int j, char* dst, std::size_t n) {
  // As SetCbaseData gives it (the field's text without trailing blanks, at
  // most 85 characters), with nothing to allocate.
  char text[86] = "";
  if (FIELD4* f = Field(data, j)) CopyTrimmed(f, text, sizeof text);
  CopyText(dst, n, text);
}

void CopyStored(FIELD4* f, char* dst, std::size_t n) {
  CopyText(dst, n, f ? f4str(f) : "");
}

void CopyTrimmed(FIELD4* f, char* dst, std::size_t n) {
  CopyStored(f, dst, n);
  std::size_t len = std::strlen(dst);
  while (len > 0 && dst[len - 1] == ' ') --len;
  dst[len] = '\0';
}

long Number(FIELD4* f) { return f ? NumberOf(f4str(f)) : 0; }

void Assign(FIELD4* f, const char* text) {
  if (f) f4assign(f, text);
}

void AssignInt(FIELD4* f, std::int16_t v) {
  if (!f) return;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%d", static_cast<int>(v));
  f4assign(f, buf);
}

void AssignChar(FIELD4* f, char c) {
  if (!f) return;
  char buf[2] = {c, '\0'};
  f4assign(f, buf);
}

// ---- rows ------------------------------------------------------------------------------

bool Clamp(DATA4* t, std::int32_t* recno) {
  long count = t ? d4reccount(t) : 0;
  if (count < 0) count = 0;
  if (*recno < 1) *recno = 1;
  if (*recno > count) *recno = static_cast<std::int32_t>(count);
  return *recno >= 1;
}

bool IsRow(DATA4* t, long rec) { return t && rec >= 1 && rec <= d4reccount(t); }

namespace {

struct Noted {
  std::string path;
  long recno = 0;
  std::string bytes;
};
Noted g_noted[catalogue::kTableCount];

Noted& NotedOf(catalogue::Id kind) { return g_noted[kind]; }

// The file the table was opened from.
std::string PathOf(DATA4* t) {
  table::Table* open = table::tableOf(t);
  return open ? open->dbf().path() : std::string();
}

std::string RowBytes(DATA4* t) { return std::string(d4record(t), static_cast<std::size_t>(d4record_width(t))); }

}  // namespace

void NoteRow(catalogue::Id kind, DATA4* t, long recno) {
  Noted& n = NotedOf(kind);
  if (!t || !IsRow(t, recno)) {
    n = Noted{};
    return;
  }
  n.path = PathOf(t);
  n.recno = recno;
  n.bytes = RowBytes(t);
}

bool RowAsNoted(catalogue::Id kind, DATA4* t, long recno) {
  const Noted& n = NotedOf(kind);
  if (n.bytes.empty() || n.recno != recno || n.path != PathOf(t)) return true;
  return RowBytes(t) == n.bytes;
}

bool LockForChange(DATA4* t) { return t && d4lock(t) == 0; }

}  // namespace fields

void ForgetRowRead(catalogue::Id kind) { fields::NotedOf(kind) = fields::Noted{}; }

}  // namespace ks
