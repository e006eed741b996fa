// A test-only program for the end-to-end browser test: makes a small table
// in the directory it is given, shows it in the real terminal with Browse
// and writes the result protocol to result.txt there.
//   browse_demo DIR
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/pc/display.h"
#include "platform/pc/video.h"
#include "platform/table/table.h"
#include "screen/BROWSE.h"
#include "screen/WINDOW.h"

int main(int argc, char** argv) {
  if (argc != 2 || chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: browse_demo DIR\n");
    return 2;
  }
  if (std::FILE* pf = std::fopen("pid", "w")) {
    std::fprintf(pf, "%d\n", static_cast<int>(getpid()));
    std::fclose(pf);
  }
  CODE4 cb;
  d4init(&cb);
  static const FIELD4INFO fields[] = {
      {"NAME", 'C', 20, 0}, {"CITY", 'C', 12, 0}, {nullptr, 0, 0, 0}};
  static const TAG4INFO tags[] = {{"NAME", "NAME", "", 0, 0},
                                  {nullptr, nullptr, nullptr, 0, 0}};
  DATA4* d = d4create(&cb, "DEMO", fields, tags);
  if (!d) {
    std::fprintf(stderr, "browse_demo: cannot create the table\n");
    return 2;
  }
  // Row 3 holds control bytes (ESC [ 2 J, BEL) and code page 437 letters:
  // they must show as glyphs and do nothing to the terminal.
  const char* names[] = {"Alekhine", "Botvinnik", "\x1b[2J\x07" "Capablanca", "Euwe",
                         "Fischer", "G\x84" "rtner \x81" "ber"};
  for (const char* n : names) {
    d4append_blank(d);
    f4assign(d4field_j(d, 1), n);
    f4assign(d4field_j(d, 2), "Moscow");
    d4write(d, d4recno(d));
  }

  const char* why = nullptr;
  auto term = pc::makeTerminalDisplay(&why);
  if (!term) {
    std::fprintf(stderr, "browse_demo: %s\n", why ? why : "no terminal");
    d4close(d);
    return 2;
  }
  pc::setDisplay(std::move(term));
  ks::InitBrowse();
  // Something to restore: a title line in yellow on blue with the blink bit
  // (shown as a bright background) and a bottom line in bright white on red.
  pc::Cell* v = pc::videoMemory();
  const std::string title = " Kestrova demo ";
  for (int x = 0; x < 80; ++x) {
    v[x] = pc::makeCell(x < static_cast<int>(title.size()) ? title[x] : ' ', 0x9E);
    v[24 * 80 + x] = pc::makeCell(x < 4 ? "\xB0\xB1\xB2\xDB"[x] : ' ', 0x4F);
  }
  ks::TRECNO = 1;
  ks::CURRECNO = 0;
  ks::ALLOW_DELETE = 1;
  ks::Browse(d);
  // The screen after the browse, then three getch values to leave: the
  // test types a lone Esc and then Alt-X (0, then scan code 2Dh).
  int after[3];
  for (int& k : after) k = pc::getch();
  pc::restoreTerminal();
  d4close(d);
  std::FILE* f = std::fopen("result.txt", "w");
  if (!f) return 1;
  std::fprintf(f, "TRECNO=%d CURRECNO=%d KEYS=%d,%d,%d\n", static_cast<int>(ks::TRECNO),
               static_cast<int>(ks::CURRECNO), after[0], after[1], after[2]);
  std::fclose(f);
  d4init_undo(&cb);
  return 0;
}
