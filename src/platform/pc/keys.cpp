// BIOS key codes of the US keyboard layout.
#include "platform/pc/keys.h"

namespace pc::key {
namespace {

// Scan codes of the letter keys, 'a'..'z'.
constexpr std::uint8_t kLetterScan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Gives 0 to 25 regardless of case, or -1 for anything else, so callers must check before indexing
// kLetterScan.
int letterIndex(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

// Scan code of the key that types a printable ASCII character.
std::uint8_t asciiScan(unsigned char ch) {
  int li = letterIndex(static_cast<char>(ch));
  if (li >= 0) return kLetterScan[li];
  // The digit keys 1 to 9 have consecutive scan codes from 02h: '1' gives 2 and '9' gives 0Ah.
  // Zero comes after nine on the keyboard, so it has its own case below.
  if (ch >= '1' && ch <= '9') return static_cast<std::uint8_t>(ch - '1' + 2);
  // A shifted character shares the scan code of its key; only the low byte of the final code tells
  // the two apart.
  switch (ch) {
    case '0': case ')': return 0x0B;
    case '!': return 0x02;
    case '@': return 0x03;
    case '#': return 0x04;
    case '$': return 0x05;
    case '%': return 0x06;
    case '^': return 0x07;
    case '&': return 0x08;
    case '*': return 0x09;
    case '(': return 0x0A;
    case '-': case '_': return 0x0C;
    case '=': case '+': return 0x0D;
    case '[': case '{': return 0x1A;
    case ']': case '}': return 0x1B;
    case ';': case ':': return 0x27;
    case '\'': case '"': return 0x28;
    case '`': case '~': return 0x29;
    case '\\': case '|': return 0x2B;
    case ',': case '<': return 0x33;
    case '.': case '>': return 0x34;
    case '/': case '?': return 0x35;
    case ' ': return 0x39;
    default: return 0;
  }
}

}  // namespace

std::uint16_t alt(char letter) {
  int li = letterIndex(letter);
  if (li < 0) return 0;
  return static_cast<std::uint16_t>(kLetterScan[li] << 8);
}

std::uint16_t ctrl(char letter) {
  int li = letterIndex(letter);
  if (li < 0) return 0;
  // For 'c' the index is 2 and the scan code 2Eh, so the result is 2E03h.
  return static_cast<std::uint16_t>(kLetterScan[li] << 8 | (li + 1));
}

std::uint16_t ofChar(unsigned char ch) {
  // These cases must come before the range test below: 08h, 09h, 0Ah and 0Dh lie inside 01h..1Ah
  // and would otherwise become Ctrl-letter codes, such as 2308h (Ctrl-H) for Backspace.
  switch (ch) {
    case 0x08: return Backspace;
    case 0x09: return Tab;
    case 0x0A: return 0x1C0A;  // Ctrl-Enter
    case 0x0D: return Enter;
    case 0x1B: return Esc;
    case 0x7F: return 0x0E7F;  // Ctrl-Backspace
    case 0x1C: return 0x2B1C;
    case 0x1D: return 0x1B1D;
    case 0x1E: return 0x071E;
    case 0x1F: return 0x0C1F;
    default: break;
  }
  if (ch >= 0x01 && ch <= 0x1A) return ctrl(static_cast<char>('a' + ch - 1));
  if (ch >= 0x80) return ch;  // no key of its own (typed through a code page)
  // 'a' gives 1E61h and 'A' gives 1E41h.
  return static_cast<std::uint16_t>(asciiScan(ch) << 8 | ch);
}

}  // namespace pc::key
