/*
 * Carries out the rectangle, key code, palette and row buffer operations that views build on. Key
 * translation works both ways from one letter table and one run of digit codes, so the two
 * directions agree. Drawing calls fill a TDrawBuffer cell by cell, with the character in the low
 * byte and the attribute in the high byte, and clip at both ends of the row.
 */
#include "platform/tv/ttypes.h"

#include <algorithm>
#include <cctype>
#include <cstring>

TRect& TRect::intersect(const TRect& r) {
  a.x = std::max(a.x, r.a.x);
  a.y = std::max(a.y, r.a.y);
  b.x = std::min(b.x, r.b.x);
  b.y = std::min(b.y, r.b.y);
  return *this;
}

// Empty operands count too: a default TRect joined with (5,5,8,8) gives (0,0,8,8).
TRect& TRect::Union(const TRect& r) {
  a.x = std::min(a.x, r.a.x);
  a.y = std::min(a.y, r.a.y);
  b.x = std::max(b.x, r.b.x);
  b.y = std::max(b.y, r.b.y);
  return *this;
}

// ---- keys ---------------------------------------------------------------------

namespace {

// Scan codes of the letters A..Z.
constexpr uchar kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,
                                   0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31,
                                   0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16,
                                   0x2F, 0x11, 0x2D, 0x15, 0x2C};
// Alt-1 .. Alt-0, Alt-minus, Alt-= give these characters.
constexpr char kAltDigits[] = "1234567890-=";

}  // namespace

// A nonzero low byte means an ordinary character, so only pure scan codes are translated: 0x2D00
// matches table index 23 and gives 'X'; 0x8100 gives index 9, '0'.
char getAltChar(ushort keyCode) {
  if ((keyCode & 0xFF) != 0) return 0;
  uchar scan = keyCode >> 8;
  if (scan == 0x02) return static_cast<char>(0xF0);  // Alt-Space
  if (scan >= 0x78 && scan <= 0x83) return kAltDigits[scan - 0x78];
  for (int i = 0; i < 26; ++i)
    if (kLetterScan[i] == scan) return static_cast<char>('A' + i);
  return 0;
}

ushort getAltCode(char ch) {
  if (ch == 0) return 0;
  if (static_cast<uchar>(ch) == 0xF0) return kbAltSpace;
  uchar c = static_cast<uchar>(std::toupper(static_cast<uchar>(ch)));
  if (c >= 'A' && c <= 'Z') return static_cast<ushort>(kLetterScan[c - 'A'] << 8);
  for (int i = 0; kAltDigits[i]; ++i)
    if (kAltDigits[i] == static_cast<char>(c)) return static_cast<ushort>((0x78 + i) << 8);
  return 0;
}

// The two tables pair up by index, so they must stay the same length and order: low byte 0x13
// gives kbLeft. Unmatched codes come back unchanged.
ushort ctrlToArrow(ushort keyCode) {
  static const uchar ctrlCodes[] = {0x13, 0x04, 0x05, 0x18, 0x01, 0x06,
                                    0x07, 0x16, 0x12, 0x03, 0x08};
  static const ushort arrowCodes[] = {kbLeft, kbRight, kbUp,   kbDown,
                                      kbHome, kbEnd,   kbDel,  kbIns,
                                      kbPgUp, kbPgDn,  kbBack};
  for (int i = 0; i < 11; ++i)
    if ((keyCode & 0xFF) == ctrlCodes[i]) return arrowCodes[i];
  return keyCode;
}

// ---- palettes -------------------------------------------------------------------

TPalette::TPalette(const char* d, ushort len) : data(new uchar[len + 1]) {
  data[0] = static_cast<uchar>(len);
  std::memcpy(data + 1, d, len);
}

TPalette::TPalette(const TPalette& p) : data(new uchar[p.data[0] + 1]) {
  std::memcpy(data, p.data, p.data[0] + 1);
}

TPalette& TPalette::operator=(const TPalette& p) {
  if (this != &p) {
    // Allocating before the old array is freed leaves this palette intact if new throws.
    uchar* d = new uchar[p.data[0] + 1];
    std::memcpy(d, p.data, p.data[0] + 1);
    delete[] data;
    data = d;
  }
  return *this;
}

TPalette::~TPalette() { delete[] data; }

// ---- draw buffer -------------------------------------------------------------------

TDrawBuffer::TDrawBuffer() {
  for (ushort& c : data) c = 0x0720;
}

// Columns left of 0 are skipped but still use up count: indent -2 with count 5 fills cells 0 to 2.
void TDrawBuffer::moveChar(int indent, char c, ushort attr, int count) {
  for (int i = indent; i < indent + count && i < maxViewWidth; ++i) {
    if (i < 0) continue;
    ushort& cell = data[i];
    if (c != 0) cell = static_cast<ushort>((cell & 0xFF00) | static_cast<uchar>(c));
    if ((attr & 0xFF) != 0) cell = static_cast<ushort>((cell & 0x00FF) | ((attr & 0xFF) << 8));
  }
}

// Characters left of column 0 are consumed, so "abcd" at indent -2 shows "cd".
void TDrawBuffer::moveStr(int indent, const char* str, ushort attr) {
  if (!str) return;
  for (int i = indent; *str && i < maxViewWidth; ++i, ++str) {
    if (i < 0) continue;
    ushort& cell = data[i];
    cell = static_cast<ushort>((cell & 0xFF00) | static_cast<uchar>(*str));
    if ((attr & 0xFF) != 0) cell = static_cast<ushort>((cell & 0x00FF) | ((attr & 0xFF) << 8));
  }
}

// Unlike moveStr, a zero attribute byte is written, not skipped. With attrs 0x1E70, "~F~ile" draws
// F in 0x1E and the rest in 0x70.
void TDrawBuffer::moveCStr(int indent, const char* str, ushort attrs) {
  if (!str) return;
  bool high = false;
  int i = indent;
  for (; *str && i < maxViewWidth; ++str) {
    // A tilde takes no column, and one in the part clipped on the left still switches the
    // attribute.
    if (*str == '~') {
      high = !high;
      continue;
    }
    if (i >= 0) {
      uchar a = high ? static_cast<uchar>(attrs >> 8) : static_cast<uchar>(attrs & 0xFF);
      data[i] = static_cast<ushort>(a << 8 | static_cast<uchar>(*str));
    }
    ++i;
  }
}

// Zero bytes are copied as characters; count, not a terminator, ends the run.
void TDrawBuffer::moveBuf(int indent, const void* source, ushort attr, int count) {
  const uchar* s = static_cast<const uchar*>(source);
  for (int i = 0; i < count && indent + i < maxViewWidth; ++i) {
    if (indent + i < 0) continue;
    ushort& cell = data[indent + i];
    if ((attr & 0xFF) != 0)
      cell = static_cast<ushort>((attr & 0xFF) << 8 | s[i]);
    else
      cell = static_cast<ushort>((cell & 0xFF00) | s[i]);
  }
}

// Here attribute 0 is stored, where moveChar would keep the old one.
void TDrawBuffer::putAttribute(int indent, ushort attr) {
  if (indent < 0 || indent >= maxViewWidth) return;
  data[indent] = static_cast<ushort>((data[indent] & 0x00FF) | ((attr & 0xFF) << 8));
}

void TDrawBuffer::putChar(int indent, char c) {
  if (indent < 0 || indent >= maxViewWidth) return;
  data[indent] = static_cast<ushort>((data[indent] & 0xFF00) | static_cast<uchar>(c));
}

// Counts the columns moveCStr advances: "~F~ile" is 4, null is 0.
int cstrlen(const char* s) {
  int n = 0;
  if (s)
    for (; *s; ++s)
      if (*s != '~') ++n;
  return n;
}

// Only the first tilde matters: "E~x~it" gives 'X'. The uchar cast keeps toupper defined for
// characters above 127.
char hotKey(const char* s) {
  if (!s) return 0;
  const char* p = std::strchr(s, '~');
  if (!p || !p[1]) return 0;
  return static_cast<char>(std::toupper(static_cast<uchar>(p[1])));
}

char* newStr(const char* s) {
  if (!s) return nullptr;
  size_t n = std::strlen(s);
  char* r = new char[n + 1];
  std::memcpy(r, s, n + 1);
  return r;
}
