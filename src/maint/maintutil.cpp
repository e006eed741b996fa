/*
 * Grades ratings into class letters, builds nine-character keys from two numbers, and reads a name
 * list into blank-padded 20-character entries, ending at end of file or the 0x1A mark.
 */
#include "maint/MAINTUTIL.h"

#include <cctype>
#include <cstdlib>
#include <cstring>


namespace ks::maint {

// Each bound belongs to the higher class: 1800 gives 'A', 1799 gives 'B'.
char RatingClassLetter(int rating) {
  if (rating >= 2200) return 'M';
  if (rating >= 2000) return 'X';
  if (rating >= 1800) return 'A';
  if (rating >= 1600) return 'B';
  if (rating >= 1400) return 'C';
  if (rating >= 1200) return 'D';
  return 'E';
}

void FormatOrderKey(char* out, std::uint16_t first, std::uint16_t second) {
  // "%4u%5u": each number right-aligned in its width (a wider one takes
  // what it needs), the text cut to 9 characters.
  char text[16];
  int n = 0;
  auto put = [&](unsigned v, int width) {
    char digits[8];
    int d = 0;
    do {
      digits[d++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    for (int i = d; i < width; ++i) text[n++] = ' ';
    while (d) text[n++] = digits[--d];
  };
  put(first, 4);
  put(second, 5);
  // With 12345 and 6 the text has 10 characters, so the 6 is lost.
  std::memcpy(out, text, 9);  // the text is at least 9 characters long
  out[9] = '\0';
}

int PairListReader::next() {
  if (end_) return EOF;
  int c = std::getc(fp_);
  if (c == '\r') {
    int d = std::getc(fp_);
    if (d == '\n') return '\n';
    if (d != EOF) std::ungetc(d, fp_);
    return c;
  }
  if (c == EOF || c == 0x1A) {
    end_ = true;
    return EOF;
  }
  return c;
}

// A line over 20 characters runs on into the next entry; one of exactly 20 leaves its newline to
// form a blank entry.
bool PairListReader::read(char* entry) {
  int n = 0;
  while (n < 20) {
    int c = next();
    if (c == EOF) break;
    entry[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (n == 0) return false;
  for (int i = 0; i < 20; ++i) {
    unsigned char c = i < n ? static_cast<unsigned char>(entry[i]) : ' ';
    c = static_cast<unsigned char>(fields::Upper(static_cast<char>(c)));
    // The newline stored above becomes a blank here, as do digits and hyphens.
    if (!((c >= 'A' && c <= 'Z') || c == '.')) c = ' ';
    entry[i] = static_cast<char>(c);
  }
  entry[20] = '\0';
  return true;
}

}  // namespace ks::maint
