// What the terminal description of a TERM value says, read without a word
// to the terminal itself.
#pragma once

namespace pc {

// True when the terminal type is known and can address the cursor (a
// type without cursor addressing, such as "dumb", or a printing terminal
// cannot show a full screen).
bool canAddressCursor(const char* term, int fd);

}  // namespace pc
