/*
 * Returns today's date as MM/DD/YY in a new[] buffer of nine characters, which the caller must
 * delete[], or null when memory runs out.
 */
#include <cstdio>
#include <new>

#include "maint/MAINT.h"
#include "platform/dos/dos.h"

namespace ks {

char* strdate() {
  dos::Date d = dos::today();
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d", d.month % 100, d.day % 100,
                ((d.year % 100) + 100) % 100);
  char* copy = new (std::nothrow) char[9];
  if (!copy) return nullptr;
  for (int i = 0; i < 8; ++i) copy[i] = text[i];
  copy[8] = '\0';
  return copy;
}

}  // namespace ks
