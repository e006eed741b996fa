#include <cstring>

#include "db/DBASERTN.h"
#include "db/RUNGUARD.h"
#include "maint/MAINTUTIL.h"

namespace ks::maint {

void fieldText(DATA4* t, FIELD4*& handle, int j, char* out, std::size_t size) {
  if (size == 0) return;
  handle = d4field_j(t, j);
  const char* s = handle ? f4str(handle) : nullptr;
  if (!s) s = "";
  std::size_t n = std::strlen(s);
  if (n >= size) n = size - 1;
  std::memcpy(out, s, n);
  out[n] = '\0';
}

void assignField(DATA4* t, FIELD4*& handle, int j, const char* value) {
  handle = d4field_j(t, j);
  if (handle) f4assign(handle, value);
}

int Check(int rc, const char* doing) { return rc == 0 ? 0 : guard::Fail(rc, doing); }

int Opened(DATA4* t, INDEX4* i, const char* doing) {
  if (t && i) return 0;
  int code = CodeBase.error_code ? CodeBase.error_code : e4open;
  return guard::Fail(code, doing);
}

int Seek(DATA4* t, const char* key, const char* doing) {
  int rc = d4seek(t, key);
  return rc < 0 ? guard::Fail(rc, doing) : rc;
}

int Close(DATA4*& t, const char* doing) {
  int rc = d4close(t);
  t = nullptr;
  return Check(rc, doing);
}

std::string AreaFilePath(const char* name) {
  char dir[sizeof fpath];
  if (!AreaDirectory(dir, sizeof dir, false)) return std::string();
  std::string path = dir;
  path += '/';
  path += name;
  return path;
}

}  // namespace ks::maint
