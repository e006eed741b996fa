// The field module: reading and writing the door's fields as text, numbers
// and codes, for the record modules of DBASERTN, the maintenance runs, the
// command line and the tools. Fields are named by the numbers of
// CATALOGUE.h.
//
// Every field is text. A number is the value atol reads from it (leading
// blanks skipped, an optional sign, the digits up to the first other
// character; a blank field is 0), kept in 16 bits where the door keeps it
// so; a number is written as its decimal text. A code is a letter of a
// field that stands for a value of the dialogs (a game's status letter, a
// player's rating class).
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/CATALOGUE.h"
#include "door/DBASERTN.h"
#include "platform/table/table.h"

namespace ks::fields {

// ---- text ----------------------------------------------------------------------

// The value of a text as atol reads it: at most n bytes, ending at a NUL
// byte; a value that does not fit gives LONG_MAX or LONG_MIN, as strtol
// gives it. A null text is 0.
inline long NumberOf(const char* text, std::size_t n = static_cast<std::size_t>(-1)) {
  if (!text) return 0;
  std::size_t i = 0;
  // (A NUL ends the text: it is neither a blank, a sign nor a digit.)
  while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool neg = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
  const unsigned long limit = neg ? static_cast<unsigned long>(LONG_MAX) + 1 : static_cast<unsigned long>(LONG_MAX);
  unsigned long v = 0;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    unsigned long d = static_cast<unsigned long>(text[i] - '0');
    if (v > (limit - d) / 10) return neg ? LONG_MIN : LONG_MAX;
    v = v * 10 + d;
  }
  if (!neg) return static_cast<long>(v);
  return v == 0 ? 0 : -static_cast<long>(v - 1) - 1;
}

// The same kept in a signed 16-bit integer (the low bits, as the door's
// integers keep them).
inline std::int16_t Int16Of(const char* text, std::size_t n = static_cast<std::size_t>(-1)) {
  return static_cast<std::int16_t>(NumberOf(text, n));
}

// ASCII upper case (other bytes as they are).
constexpr char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
// At most n characters of s, up to its NUL, in upper case.
inline void Upper(char* s, std::size_t n) {
  for (std::size_t i = 0; i < n && s[i]; ++i) s[i] = Upper(s[i]);
}
inline std::string Upper(std::string s) {
  for (char& c : s) c = Upper(c);
  return s;
}

// A code letter's value: its place in letters, or otherwise when it is not
// one of them (a NUL is none).
inline int CodeIndex(const char* letters, char c, int otherwise) {
  if (c == '\0') return otherwise;
  for (int i = 0; letters[i]; ++i)
    if (letters[i] == c) return i;
  return otherwise;
}
// The letter of a value: letters[value], or otherwise past the letters.
inline char CodeLetter(const char* letters, unsigned value, char otherwise) {
  for (unsigned i = 0; letters[i]; ++i)
    if (i == value) return letters[i];
  return otherwise;
}

// Copies src into dst (size n), cut, always terminated.
void CopyText(char* dst, std::size_t n, const char* src);

// ---- fields of an open table -------------------------------------------------------

// Field j of table t (null for a null table), also left in the global
// `field` when t is `data`, so a null `data` leaves `field` null.
FIELD4* Field(DATA4* t, int j);

// Field j of `data` without trailing blanks into dst (size n), as the
// record modules read their texts: selected into `field`, through
// SetCbaseData.
void ReadText(int j, char* dst, std::size_t n);
// The field's text without trailing blanks into dst (size n with the
// terminator), cut when it does not fit.
void CopyTrimmed(FIELD4* f, char* dst, std::size_t n);
// The field's full text (blank padded) into dst, cut to n - 1.
void CopyStored(FIELD4* f, char* dst, std::size_t n);
// The field's text read as a number (NumberOf); a null field is 0.
long Number(FIELD4* f);
// Assigns text: padded with blanks, cut to the width. A null field: nothing.
void Assign(FIELD4* f, const char* text);
// Assigns the decimal text of v (signed 16-bit, as the door's itoa gives it).
void AssignInt(FIELD4* f, std::int16_t v);
// Assigns a one-character text.
void AssignChar(FIELD4* f, char c);

// ---- rows ------------------------------------------------------------------------------

// Clamps *recno to 1..reccount (0 when the table is empty); true when it
// names a row.
bool Clamp(DATA4* t, std::int32_t* recno);
// True when rec names a row of t.
bool IsRow(DATA4* t, long rec);

// The row a record routine of kind read (or appended) last: row recno of
// table t (named by the file it was opened from), as its record buffer
// holds it now.
void NoteRow(catalogue::Id kind, DATA4* t, long recno);
// Before a write of row recno of t (just read from the disk with d4go):
// false when the row noted for kind is that row and the disk holds
// something else now (another program changed it). A row noted for another
// table or number, or none, does not stop the write.
bool RowAsNoted(catalogue::Id kind, DATA4* t, long recno);
// Takes the locks of the open table t for a change that reads before it
// writes (d4lock: the door, when it locks, waits meanwhile). False when t
// is null or the locks could not be had (the library said so: "the door is
// writing ...; nothing was done, try again"); nothing may then be written.
bool LockForChange(DATA4* t);

}  // namespace ks::fields
