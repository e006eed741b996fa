// DBASERTN: the module's globals, start-up of the database layer and the
// two string helpers of the record modules (SetCbaseData, initstring). The
// tables themselves are described in CATALOGUE.h, their fields read and
// written through FIELDS.h.
#include <cstring>
#include <new>

#include "door/DBASERTN.h"
#include "door/DRIVES.h"
#include "door/REPORT.h"
#include "door/FIELDS.h"
#include "platform/dos/dos.h"
#include "door/OPTIONS.h"

namespace ks {

namespace {

// Each table's file base name is the name it is given to the library in
// upper case, as the library forms it.
constexpr bool FileOfName(const catalogue::Table& t) {
  const char* a = t.name;
  const char* b = t.file;
  for (; *a; ++a, ++b)
    if (*b != fields::Upper(*a)) return false;
  return *b == '\0';
}
constexpr bool EveryFileOfName() {
  for (const catalogue::Table& t : catalogue::kTables)
    if (!FileOfName(t)) return false;
  return true;
}
static_assert(EveryFileOfName());

}  // namespace

CODE4 CodeBase;
char CWD[128];
char DOORPATH[61];
char DOOR_ID[9];
char RSTYLE[2];

DATA4* data = nullptr;     INDEX4* index = nullptr;     FIELD4* field = nullptr;
DATA4* psdata = nullptr;   INDEX4* psindex = nullptr;   FIELD4* psfield = nullptr;
DATA4* pbdata = nullptr;   INDEX4* pbindex = nullptr;   FIELD4* pbfield = nullptr;
DATA4* rdata = nullptr;    INDEX4* rindex = nullptr;    FIELD4* rfield = nullptr;

std::int32_t KSRECNO = 1;
std::int32_t PLRECNO = 1;
std::int32_t GMRECNO = 0;
std::int32_t PSRECNO = 0;
std::int16_t kscom = 0;

// ---- start-up ------------------------------------------------------------------

void InitDatabase() {
  d4init(&CodeBase);
  report::RouteTableErrors();
  // Indexes are always opened by name; failed opens and creates are expected
  // (a missing table is created) and are not reported.
  CodeBase.auto_open = 0;
  CodeBase.open_error = 0;
  CodeBase.create_error = 0;
  // A home directory whose path does not fit leaves CWD empty: the tables
  // are then named relative to the current directory, which is the home
  // directory between operations.
  if (!dos::getcwd(CWD, sizeof CWD)) CWD[0] = '\0';
  // The system names the current directory as it is: paths in the home
  // directory are matched from there on.
  dos::setKnownDirectory(CWD);
  KSRECNO = 1;
  PLRECNO = 1;
}

int CloseTable(DATA4*& d, INDEX4*& i, FIELD4*& f) {
  DATA4* t = d;
  d = nullptr;
  i = nullptr;
  f = nullptr;
  return t ? d4close(t) : 0;
}

std::string Home() { return CWD[0] ? std::string(CWD) : std::string("."); }

std::string Shown(const std::string& path) { return dos::relativeTo(Home(), path); }

void InitCodeBase() {
  InitDatabase();
  // A file that cannot be read has been reported; the defaults stand.
  (void)ConfigFile(0);
  // The drive mappings of a door set up on DOS (the full-screen program
  // takes no arguments).
  drives::FromEnvironment();
}

// ---- field helpers ---------------------------------------------------------------

namespace {

// Null when no memory is left: the caller's to report.
char* NewString(std::size_t len) { return new (std::nothrow) char[len + 1]; }

}  // namespace

char* SetCbaseData() {
  char buf[86];
  buf[0] = '\0';
  if (field) fields::CopyTrimmed(field, buf, sizeof buf);
  std::size_t len = std::strlen(buf);
  char* s = NewString(len);
  if (s) std::memcpy(s, buf, len + 1);
  return s;
}

char* initstring(int n) {
  if (n < 1) n = 1;
  if (n > 85) n = 85;
  char* s = NewString(static_cast<std::size_t>(n));
  if (!s) return nullptr;
  std::memset(s, ' ', static_cast<std::size_t>(n));
  s[n] = '\0';
  return s;
}

}  // namespace ks
