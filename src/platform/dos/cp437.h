// Code page 437, the PC's character set, and Unicode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dos {

// The glyph a byte shows on a PC screen (0 and 20h are blanks; 01h..1Fh and
// 7Fh are the PC's graphic characters, never control codes).
char32_t cp437ToUnicode(std::uint8_t byte);
// The byte of a Unicode character, or -1 when code page 437 has none.
int unicodeToCp437(char32_t ch);
// A row of bytes as UTF-8 text, each byte as its glyph.
std::string cp437ToUtf8(std::string_view bytes);

}  // namespace dos
