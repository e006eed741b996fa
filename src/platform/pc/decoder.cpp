// The terminal input decoder.
#include "platform/pc/decoder.h"

#include <vector>

#include "platform/dos/cp437.h"
#include "platform/pc/keys.h"

namespace pc {
namespace {

// Bytes collect in buf_ and are consumed from its front; finished events wait in out_ until next()
// takes them. decode() runs parseOne() repeatedly, and each parser reports through used how many
// bytes it consumed. A sequence cut short by the end of the buffer gives NeedMore before any event
// is queued, so it can be parsed again from its first byte when more input arrives. flush() ends
// that wait and resolves what is held. Button state and the last press are kept between calls,
// because a mouse report carries only its own change.
constexpr char kEsc = 0x1B;
constexpr std::size_t kMaxSequence = 40;  // longer CSI runs are dropped

// Modifier bits of xterm's "1;m" parameter (m - 1).
std::uint8_t shiftBits(int mod) {
  // The parameter is one more than its bit set: "1;5" gives mod 4, Ctrl alone, and "1;6" gives mod
  // 5, Shift and Ctrl.
  std::uint8_t s = 0;
  if (mod & 1) s |= kLeftShift;
  if (mod & 2) s |= kAlt;
  if (mod & 4) s |= kCtrl;
  return s;
}

// BIOS code of a cursor or editing key with modifiers. base is the plain
// code; ctrlCode / altCode 0 means "the plain code".
std::uint16_t withMods(std::uint16_t base, std::uint8_t s, std::uint16_t ctrlCode,
                       std::uint16_t altCode, std::uint16_t shiftCode = 0) {
  // Only one modifier can pick the code, Ctrl before Alt before Shift. Ctrl+Shift+Ins therefore
  // gives 0x0400, not 0x0500.
  if ((s & kCtrl) && ctrlCode) return ctrlCode;
  if ((s & kAlt) && altCode) return altCode;
  if ((s & kLeftShift) && shiftCode) return shiftCode;
  return base;
}

// Zero for an unknown letter is harmless, since key() drops code 0.
std::uint16_t arrowCode(char final, std::uint8_t s) {
  switch (final) {
    case 'A': return withMods(key::Up, s, 0x8D00, 0x9800);
    case 'B': return withMods(key::Down, s, 0x9100, 0xA000);
    case 'C': return withMods(key::Right, s, key::CtrlRight, 0x9D00);
    case 'D': return withMods(key::Left, s, key::CtrlLeft, 0x9B00);
    case 'H': return withMods(key::Home, s, 0x7700, 0x9700);
    case 'F': return withMods(key::End, s, 0x7500, 0x9F00);
    default: return 0;
  }
}

// F1..F10 (n 1..10) with modifiers.
std::uint16_t functionCode(int n, std::uint8_t s) {
  // The plain, Shift, Ctrl and Alt keys are four runs of ten consecutive scan codes. F3 is 0x3D00
  // plain and 0x6A00 with Alt (0x68 + 2).
  int base = 0x3B + n - 1;
  if (s & kAlt) base = 0x68 + n - 1;
  else if (s & kCtrl) base = 0x5E + n - 1;
  else if (s & kLeftShift) base = 0x54 + n - 1;
  return static_cast<std::uint16_t>(base << 8);
}

// CSI n ~ keys.
std::uint16_t tildeCode(int n, std::uint8_t s) {
  switch (n) {
    case 1: case 7: return withMods(key::Home, s, 0x7700, 0x9700);
    case 4: case 8: return withMods(key::End, s, 0x7500, 0x9F00);
    case 2: return withMods(key::Ins, s, 0x0400, 0xA200, 0x0500);
    case 3: return withMods(key::Del, s, 0x0600, 0xA300, 0x0700);
    case 5: return withMods(key::PgUp, s, 0x8400, 0x9900);
    case 6: return withMods(key::PgDn, s, 0x7600, 0xA100);
    case 11: case 12: case 13: case 14: case 15:
      return functionCode(n - 10, s);
    // The numbering skips 16, so the offset changes here: 15 is F5 (15 - 10) and 17 is F6 (17 -
    // 11).
    case 17: case 18: case 19: case 20: case 21:
      return functionCode(n - 11, s);
    default: return 0;  // F11, F12 and others: not delivered
  }
}

std::uint16_t altOfChar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
    return key::alt(static_cast<char>(c));
  // '1' gives 0x7800 and '9' gives 0x8000. '0' follows '9' on the keyboard, not in ASCII, so it
  // has its own case below.
  if (c >= '1' && c <= '9') return static_cast<std::uint16_t>((0x78 + c - '1') << 8);
  switch (c) {
    case '0': return 0x8100;
    case '-': return 0x8200;
    case '=': return 0x8300;
    case ' ': return 0x0200;
    case 0x7F: case 0x08: return 0x0E00;
    case 0x0D: return 0x1C00;
    default: return 0;
  }
}

}  // namespace

void InputDecoder::feed(std::string_view bytes, std::int64_t nowMs) {
  buf_.append(bytes);
  decode(nowMs, false);
  // The time is that of the latest feed that left bytes behind, not of the first held byte.
  if (!buf_.empty()) heldSince_ = nowMs;
}

bool InputDecoder::next(InputEvent& ev) {
  if (out_.empty()) return false;
  ev = out_.front();
  out_.pop_front();
  return true;
}

void InputDecoder::flush(std::int64_t nowMs) { decode(nowMs, true); }

void InputDecoder::decode(std::int64_t nowMs, bool final) {
  while (!buf_.empty()) {
    std::size_t used = 0;
    Parse p = parseOne(used, nowMs, final);
    if (p == Parse::NeedMore) {
      // The bytes stay in buf_ untouched, and the next feed() parses them again from the start.
      if (!final) return;
      // The delay has passed: a held Esc is a key of its own; an unfinished
      // UTF-8 character is dropped.
      if (buf_[0] == kEsc) key(key::Esc);
      // Only the first byte goes; the loop then decodes whatever followed it as fresh input.
      used = 1;
    }
    // At least one byte goes on each pass, so the loop ends even if a parser leaves used at 0.
    buf_.erase(0, used ? used : 1);
  }
}

void InputDecoder::key(std::uint16_t code, std::uint8_t shift) {
  // Code 0 means the key has no BIOS code. The parser still reports Done, so its bytes are
  // consumed without an event.
  if (code == 0) return;
  InputEvent ev;
  ev.kind = EventKind::Key;
  ev.keyCode = code;
  ev.shiftState = shift;
  out_.push_back(ev);
}

InputDecoder::Parse InputDecoder::parseOne(std::size_t& used, std::int64_t nowMs,
                                           bool final) {
  auto b = static_cast<unsigned char>(buf_[0]);
  if (b == 0x1B) return parseEscape(used, nowMs, final);
  if (b < 0x80) {
    used = 1;
    if (b == 0x00) return Parse::Invalid;  // Ctrl-Space: no BIOS key
    if (b == 0x7F || b == 0x08) {
      key(key::Backspace);
    } else {
      // The terminal sends the character and not the Shift key, so Shift is inferred for capital
      // letters only.
      key(key::ofChar(b), (b >= 'A' && b <= 'Z') ? kLeftShift : 0);
    }
    return Parse::Done;
  }
  // UTF-8.
  std::size_t len = 0;
  char32_t cp = 0;
  // The lead byte fixes the length and gives the top bits. 0xC0 and 0xC1 are left out because they
  // could only begin overlong forms of ASCII.
  if (b >= 0xC2 && b <= 0xDF) { len = 2; cp = b & 0x1F; }
  else if (b >= 0xE0 && b <= 0xEF) { len = 3; cp = b & 0x0F; }
  else if (b >= 0xF0 && b <= 0xF4) { len = 4; cp = b & 0x07; }
  else { used = 1; return Parse::Invalid; }
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= buf_.size()) return Parse::NeedMore;
    auto c = static_cast<unsigned char>(buf_[i]);
    // The byte that breaks the character is not consumed: 0xE2 followed by 'a' drops 0xE2, and 'a'
    // is then typed as usual.
    if ((c & 0xC0) != 0x80) { used = i; return Parse::Invalid; }
    cp = cp << 6 | (c & 0x3F);
  }
  used = len;
  // Overlong forms, surrogates and values past U+10FFFF are refused after used is set, so the
  // whole character is dropped, not just its lead byte.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return Parse::Invalid;
  int byte = dos::unicodeToCp437(cp);
  if (byte <= 0) return Parse::Invalid;  // no code page 437 form
  // The scan code is 0 here. For example, C3 A9 makes U+00E9, which is byte 0x82 and gives key
  // code 0x0082.
  key(static_cast<std::uint16_t>(byte));
  return Parse::Done;
}

// "Esc O" and a letter: the cursor keys, F1 to F4, Enter and the keypad's
// digits in application mode; "Esc O" alone at the end is Alt+O.
InputDecoder::Parse InputDecoder::parseSs3(std::size_t& used, bool final) {
  if (buf_.size() < 3) {
    if (!final) return Parse::NeedMore;
    key(key::alt('O'), kAlt);
    used = 2;
    return Parse::Done;
  }
  used = 3;
  auto c = static_cast<unsigned char>(buf_[2]);
  switch (c) {
    case 'A': case 'B': case 'C': case 'D': case 'H': case 'F':
      key(arrowCode(static_cast<char>(c), 0));
      return Parse::Done;
    case 'a': case 'b': case 'c': case 'd':  // rxvt Ctrl+arrow
      // Lower case is mapped to the matching capital so that arrowCode() serves both forms: 'a'
      // becomes 'A', Ctrl+Up, 0x8D00.
      key(arrowCode(static_cast<char>(c - 'a' + 'A'), kCtrl), kCtrl);
      return Parse::Done;
    case 'P': case 'Q': case 'R': case 'S':
      key(functionCode(c - 'P' + 1, 0));
      return Parse::Done;
    case 'M':
      key(key::Enter);
      return Parse::Done;
    default:
      if (c >= 'p' && c <= 'y') {  // keypad digits in application mode
        key(key::ofChar(static_cast<unsigned char>('0' + c - 'p')));
        return Parse::Done;
      }
      return Parse::Invalid;
  }
}

InputDecoder::Parse InputDecoder::parseEscape(std::size_t& used, std::int64_t nowMs,
                                              bool final) {
  // A lone Esc may still be the start of a sequence. On a flush, decode() turns this NeedMore into
  // the Esc key.
  if (buf_.size() < 2) return Parse::NeedMore;
  auto b1 = static_cast<unsigned char>(buf_[1]);
  if (b1 == '[') {
    Parse p = parseCsi(2, used, nowMs);
    if (p == Parse::NeedMore && final) {
      // An Esc followed by '[' that never became a sequence: Alt+[ has no
      // BIOS code, so the two are an Esc and a '['.
      key(key::Esc);
      // The '[' and what follows it stay in the buffer and are decoded as typed characters.
      used = 1;
      return Parse::Done;
    }
    return p;
  }
  // This must come before altOfChar(), which would take the 'O' as Alt+O at once and break up the
  // SS3 keys.
  if (b1 == 'O') return parseSs3(used, final);
  if (b1 == 0x1B) {  // Esc Esc: the first is a key of its own
    key(key::Esc);
    // The second Esc is kept because it may start a sequence itself: Esc Esc [ A gives Esc, then
    // Up.
    used = 1;
    return Parse::Done;
  }
  // Terminals send Alt with a key as Esc and the character. Without an Alt code, the Esc is
  // delivered alone and the character is parsed next.
  std::uint16_t a = altOfChar(b1);
  if (a) {
    key(a, kAlt);
    used = 2;
    return Parse::Done;
  }
  key(key::Esc);
  used = 1;
  return Parse::Done;
}

InputDecoder::Parse InputDecoder::parseX10Mouse(std::size_t i, std::size_t& used, std::int64_t nowMs) {
  // The report is 'M' and three bytes, each offset by 32, with cells counted from 1. Bytes 32, 43,
  // 38 are a left press at cell (10, 5).
  if (i + 4 > buf_.size()) return Parse::NeedMore;
  int cb = static_cast<unsigned char>(buf_[i + 1]) - 32;
  int x = static_cast<unsigned char>(buf_[i + 2]) - 33;
  int y = static_cast<unsigned char>(buf_[i + 3]) - 33;
  used = i + 4;
  if (cb < 0 || x < 0 || y < 0) return Parse::Invalid;
  // Button value 3 is a release that does not say which button, so mouse() then clears them all.
  mouse(cb, x, y, (cb & 3) == 3, nowMs);
  return Parse::Done;
}

InputDecoder::Parse InputDecoder::readCsiParams(std::size_t start, std::size_t& i, std::vector<int>& params,
                                                std::size_t& used) {
  int cur = -1;
  for (;; ++i) {
    // This is tested before the end of the buffer, so an endless run of parameters is dropped
    // instead of being held for more.
    if (i - start > kMaxSequence) {
      // A runaway sequence: drop it up to its final byte.
      while (i < buf_.size() && static_cast<unsigned char>(buf_[i]) >= 0x20 &&
             static_cast<unsigned char>(buf_[i]) <= 0x3F)
        ++i;
      used = i < buf_.size() ? i + 1 : i;
      return Parse::Invalid;
    }
    if (i >= buf_.size()) return Parse::NeedMore;
    auto c = static_cast<unsigned char>(buf_[i]);
    if (c >= '0' && c <= '9') {
      cur = (cur < 0 ? 0 : cur);
      // The limit keeps a long digit run from overflowing: cur stops at 999999 at most, and
      // further digits are ignored.
      if (cur < 100000) cur = cur * 10 + (c - '0');
    } else if (c == ';' || c == ':') {
      // An empty parameter counts as 0, so ";5" gives 0 and 5 and the positions stay right. A
      // trailing separator adds nothing.
      params.push_back(cur < 0 ? 0 : cur);
      cur = -1;
    } else if (c >= 0x20 && c <= 0x2F) {
      // intermediate bytes: none of the keys we know use them
    } else if (c >= 0x40 && c <= 0x7E) {
      break;
    } else if (c == 0x1B || c < 0x20) {
      // Not a sequence after all: drop what was read.
      used = i;
      return Parse::Invalid;
    }
  }
  if (cur >= 0) params.push_back(cur);
  // i stays on the final byte for parseCsi() to read, while used already counts it.
  used = i + 1;
  return Parse::Done;
}

InputDecoder::Parse InputDecoder::csiKey(char final, const std::vector<int>& params) {
  auto param = [&](std::size_t k, int dflt) {
    return k < params.size() ? params[k] : dflt;
  };
  // A missing modifier defaults to 1, no modifiers. An explicit 0 would give -1 and is raised to 0
  // below.
  int mod = param(1, 1) - 1;
  if (mod < 0) mod = 0;
  std::uint8_t s = shiftBits(mod);
  switch (final) {
    case 'A': case 'B': case 'C': case 'D': case 'H': case 'F':
      key(arrowCode(final, s), s);
      return Parse::Done;
    case 'a': case 'b': case 'c': case 'd':  // rxvt Shift+arrow
      key(arrowCode(static_cast<char>(final - 'a' + 'A'), kLeftShift), kLeftShift);
      return Parse::Done;
    case 'P': case 'Q': case 'R': case 'S':
      key(functionCode(final - 'P' + 1, s), s);
      return Parse::Done;
    case 'Z':
      key(key::ShiftTab, kLeftShift);
      return Parse::Done;
    case '~': case '^': case '$': case '@': {
      // rxvt puts the modifier in the final byte, so it replaces any read from the parameters:
      // "3^" is Ctrl+Del, 0x0600.
      if (final == '^') s = kCtrl;
      if (final == '$') s = kLeftShift;
      if (final == '@') s = kCtrl | kLeftShift;
      key(tildeCode(param(0, 0), s), s);
      return Parse::Done;
    }
    default:
      return Parse::Invalid;
  }
}

InputDecoder::Parse InputDecoder::parseCsi(std::size_t start, std::size_t& used,
                                           std::int64_t nowMs) {
  std::size_t i = start;
  if (i >= buf_.size()) return Parse::NeedMore;
  // Linux console F1..F5: Esc [ [ A..E.
  if (buf_[i] == '[') {
    if (i + 1 >= buf_.size()) return Parse::NeedMore;
    used = i + 2;
    char c = buf_[i + 1];
    if (c >= 'A' && c <= 'E') {
      key(functionCode(c - 'A' + 1, 0));
      return Parse::Done;
    }
    return Parse::Invalid;
  }
  // X10 mouse: Esc [ M cb cx cy.
  if (buf_[i] == 'M') return parseX10Mouse(i, used, nowMs);
  char prefix = 0;
  if (buf_[i] == '<' || buf_[i] == '?' || buf_[i] == '>' || buf_[i] == '=') prefix = buf_[i++];
  std::vector<int> params;
  // readCsiParams() has set used unless it needs more, so the refusals below drop the whole
  // sequence and not just its Esc.
  if (Parse p = readCsiParams(start, i, params, used); p != Parse::Done) return p;
  char final = buf_[i];
  if (prefix == '<') {
    if ((final != 'M' && final != 'm') || params.size() < 3) return Parse::Invalid;
    // SGR cells count from 1: "<0;11;6M" is a left press at (10, 5). A 0 becomes -1, which mouse()
    // ignores.
    mouse(params[0], params[1] - 1, params[2] - 1, final == 'm', nowMs);
    return Parse::Done;
  }
  if (prefix) return Parse::Invalid;
  return csiKey(final, params);
}

void InputDecoder::mouse(int cb, int x, int y, bool release, std::int64_t nowMs) {
  if (cb & 64) return;  // wheel
  if (x < 0 || y < 0) return;
  // Clamped so that the casts to 16 bits below cannot wrap.
  if (x > 32767) x = 32767;
  if (y > 32767) y = 32767;
  InputEvent ev;
  ev.x = static_cast<std::int16_t>(x);
  ev.y = static_cast<std::int16_t>(y);
  ev.shiftState = static_cast<std::uint8_t>(((cb & 4) ? kLeftShift : 0) |
                                            ((cb & 8) ? kAlt : 0) |
                                            ((cb & 16) ? kCtrl : 0));
  // The report numbers the buttons left, middle, right, which is not the order of the bit values.
  // 3 means no button.
  static constexpr std::uint8_t kBit[4] = {kLeftButton, kMiddleButton,
                                           kRightButton, 0};
  std::uint8_t bit = kBit[cb & 3];
  // Motion is tested before release, because X10 motion with no button held also has 3 in its low
  // bits. It leaves buttons_ alone.
  if (cb & 32) {
    ev.kind = EventKind::MouseMove;
  } else if (release) {
    ev.kind = EventKind::MouseUp;
    if (bit && (cb & 3) != 3) buttons_ = static_cast<std::uint8_t>(buttons_ & ~bit);
    else buttons_ = 0;
  } else {
    if (!bit) return;
    ev.kind = EventKind::MouseDown;
    // The initial lastPressButton_ of 0 matches no real button, so the first press is never a
    // double click.
    ev.doubleClick = bit == lastPressButton_ && x == lastPressX_ &&
                     y == lastPressY_ && nowMs - lastPressMs_ <= kDoubleClickMs;
    buttons_ |= bit;
    lastPressButton_ = bit;
    lastPressX_ = x;
    lastPressY_ = y;
    lastPressMs_ = nowMs;
  }
  // Taken after the update: a press includes its own button, a release only those still held.
  ev.buttons = buttons_;
  out_.push_back(ev);
}

}  // namespace pc
