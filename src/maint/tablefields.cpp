// The table calls of a batch run (MAINTUTIL.h).
#include "door/DBASERTN.h"
#include "safety/RUNGUARD.h"
#include "maint/MAINTUTIL.h"

namespace ks::maint {

int Check(int rc, const char* doing) { return rc == 0 ? 0 : guard::Fail(rc, doing); }

int Opened(DATA4* t, INDEX4* i, const char* doing) {
  if (t && i) return 0;
  // A null handle with error_code still zero is reported as e4open, so guard::Fail isn't handed a
  // success code.
  int code = CodeBase.error_code ? CodeBase.error_code : e4open;
  return guard::Fail(code, doing);
}

int Seek(DATA4* t, const char* key, const char* doing) {
  int rc = d4seek(t, key);
  // Positive codes aren't failures here; the caller gets them back and must tell them from 0.
  return rc < 0 ? guard::Fail(rc, doing) : rc;
}

int Close(DATA4*& t, const char* doing) {
  int rc = d4close(t);
  // Cleared even when the close fails, so the caller can't use or close the old handle again.
  t = nullptr;
  return Check(rc, doing);
}

int Scan(DATA4* t, const std::function<int(long rec, const char* row)>& fn) {
  return t ? d4scan(t, fn) : 0;
}

std::string AreaFilePath(const Area& area, const char* name) {
  char dir[kPathSize];
  if (!AreaDirectory(area, dir, sizeof dir, false)) return std::string();
  std::string path = dir;
  path += '/';
  path += name;
  return path;
}

}  // namespace ks::maint
