// Kept apart from terminal.cpp: the terminfo header defines a macro for
// every capability name.
#include "platform/pc/terminfo.h"

#include <curses.h>
#include <term.h>

namespace pc {

bool canAddressCursor(const char* term, int fd) {
  int err = 0;
  if (!term || setupterm(term, fd, &err) != OK) return false;
  const char* cup = tigetstr("cup");
  const bool ok = cup != nullptr && cup != reinterpret_cast<const char*>(-1) &&
                  tigetflag("hc") <= 0;
  del_curterm(cur_term);
  return ok;
}

}  // namespace pc
