// Turns the bytes a terminal sends into input events: keys with BIOS codes
// (xterm, VT220, rxvt and Linux console sequences), typed UTF-8 characters as
// code page 437 bytes, and xterm mouse reports (SGR 1006 and the older X10
// form). Knows nothing about the terminal itself, so it is tested on byte
// strings alone.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/input.h"

namespace pc {

class InputDecoder {
 public:
  // How long a lone Esc (or an unfinished sequence) waits for the rest.
  static constexpr int kEscDelayMs = 50;
  // Two presses of the same button at the same cell within this time make a
  // double click (8 ticks of 1/18.2 s).
  static constexpr int kDoubleClickMs = 440;

  // Bytes as they came, at time nowMs (any monotonic milliseconds).
  void feed(std::string_view bytes, std::int64_t nowMs);
  // The next decoded event, if any.
  bool next(InputEvent& ev);
  // True when bytes are held back waiting for the rest of a sequence.
  bool waiting() const { return !buf_.empty(); }
  // Milliseconds since the held bytes came (meaningful when waiting()).
  std::int64_t heldSince() const { return heldSince_; }
  // The delay has passed: a held Esc is a lone Esc; the rest is decoded as
  // plain bytes.
  void flush(std::int64_t nowMs);

 private:
  enum class Parse { Done, NeedMore, Invalid };
  void decode(std::int64_t nowMs, bool final);
  Parse parseOne(std::size_t& used, std::int64_t nowMs, bool final);
  Parse parseEscape(std::size_t& used, std::int64_t nowMs, bool final);
  Parse parseSs3(std::size_t& used, bool final);
  Parse parseCsi(std::size_t start, std::size_t& used, std::int64_t nowMs);
  // The parts of a CSI sequence: the X10 mouse report at i (after "Esc [");
  // the parameters from i up to the final byte (i left at it); the key of
  // a final byte and its parameters.
  Parse parseX10Mouse(std::size_t i, std::size_t& used, std::int64_t nowMs);
  Parse readCsiParams(std::size_t start, std::size_t& i, std::vector<int>& params, std::size_t& used);
  Parse csiKey(char final, const std::vector<int>& params);
  void key(std::uint16_t code, std::uint8_t shift = 0);
  void mouse(int cb, int x, int y, bool release, std::int64_t nowMs);

  std::string buf_;
  std::int64_t heldSince_ = 0;
  std::deque<InputEvent> out_;
  std::uint8_t buttons_ = 0;
  std::uint8_t lastPressButton_ = 0;
  int lastPressX_ = -1, lastPressY_ = -1;
  std::int64_t lastPressMs_ = -1000000;
};

}  // namespace pc
