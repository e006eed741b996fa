// Field helpers shared by the record modules of DBASERTN (not part of the
// module's interface).
#pragma once

#include <cstddef>
#include <cstdint>

#include "db/DBASERTN.h"
#include "platform/table/table.h"

namespace ks::dbf {

// Field j of table t (null for a null table), also left in the global
// `field` when t is `data`, so a null `data` leaves `field` null.
FIELD4* Field(DATA4* t, int j);

// The field's text without trailing blanks into dst (size n with the
// terminator), cut when it does not fit.
void CopyTrimmed(FIELD4* f, char* dst, std::size_t n);
// The field's full text (blank padded) into dst, cut to n - 1.
void CopyStored(FIELD4* f, char* dst, std::size_t n);
// The field's text read as atol reads it (leading blanks skipped, stops at
// the first non-digit; blank gives 0).
long Number(FIELD4* f);
// Assigns the decimal text of v (signed 16-bit, as the door's itoa gives it).
void AssignInt(FIELD4* f, std::int16_t v);
// Assigns a one-character text.
void AssignChar(FIELD4* f, char c);

// Clamps *recno to 1..reccount (0 when the table is empty); true when it
// names a row.
bool Clamp(DATA4* t, std::int32_t* recno);
// True when rec names a row of t.
bool IsRow(DATA4* t, long rec);

// Copies src into dst (size n), cut, always terminated.
void CopyText(char* dst, std::size_t n, const char* src);

// The row a record routine of kind read (or appended) last: row recno of
// table t, opened from path, as its record buffer holds it now.
void NoteRow(RowKind kind, const char* path, DATA4* t, long recno);
// Before a write of row recno of t (just read from the disk with d4go):
// false when the row noted for kind is that row and the disk holds
// something else now (another program changed it). A row noted for another
// table or number, or none, does not stop the write.
bool RowAsNoted(RowKind kind, const char* path, DATA4* t, long recno);

}  // namespace ks::dbf
