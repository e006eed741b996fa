// The double round robin from the pairing list PAIR.TXT of an area.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "door/DRIVES.h"
#include "door/REPORT.h"
#include "safety/RUNGUARD.h"
#include "maint/MAINT.h"
#include "maint/MAINTUTIL.h"
#include "platform/dos/dos.h"

namespace ks {

void* (*maint::pairListRealloc)(void* p, std::size_t size) = [](void* p, std::size_t size) {
  return std::realloc(p, size);
};

namespace {

using Entry = char[21];

// The name list: grows by one entry for each read. It doubles its room so
// that a long list is not copied on every entry.
class NameList {
 public:
  ~NameList() { std::free(entries_); }
  // Room for one more entry; null when no memory is left for it.
  Entry* grow() {
    if (count_ == capacity_) {
      std::size_t room = capacity_ ? capacity_ * 2 : 16;
      void* more = maint::pairListRealloc(entries_, room * sizeof(Entry));
      if (!more) return nullptr;
      entries_ = static_cast<Entry*>(more);
      capacity_ = room;
    }
    return &entries_[count_];
  }
  void keep() { ++count_; }
  std::size_t size() const { return count_; }
  const char* operator[](std::size_t i) const { return entries_[i]; }

 private:
  Entry* entries_ = nullptr;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace

guard::Plan PairingsPlan(const Area& area) {
  guard::Plan p;
  p.operation = "pairings";
  p.title = "The pairing run";
  p.areas = guard::Areas::Current;
  p.current = area;
  p.area = {{catalogue::kGame, guard::Use::Write}};
  return p;
}

namespace {

// The key length of the game table's tag (its status field).
int GameKeyLength(DATA4* t) {
  for (int j = 1; j <= d4num_fields(t); ++j)
    if (std::strcmp(f4name(d4field_j(t, j)), "STATUS") == 0) return f4len(d4field_j(t, j));
  return 1;
}

std::string Thousands(unsigned long long n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

unsigned long long Paired(const NameList& names) {
  unsigned long long paired = 0;
  for (std::size_t i = 0; i < names.size(); ++i) paired += names[i][0] != ' ';
  return paired;
}

bool Fits(const NameList& names, long long room) {
  unsigned long long paired = Paired(names);
  return paired < 2 || (paired - 1) <= static_cast<unsigned long long>(room) / paired;
}

void Refuse(const std::string& path, const NameList& names, long long room) {
  unsigned long long paired = Paired(names);
  std::string list = dos::resolve(path);
  report::Errorf(list.c_str(),
                 "PAIR.TXT holds %s names: their %s games do not fit in the area's game table, which "
                 "takes at most %s names as it is (%s more games). Nothing was written.",
                 Thousands(paired).c_str(), Thousands(paired * (paired - 1)).c_str(),
                 Thousands(static_cast<unsigned long long>(MostNames(room))).c_str(),
                 Thousands(static_cast<unsigned long long>(room)).c_str());
}

// The room of the area's game table as it is now, read without opening
// its index or making anything; as much as a new table has when there is
// none (or it cannot be read: the run then says why).
long long PresentRoom(const Area& area) {
  char dir[kPathSize], name[9];
  long long room = 0x7FFFFFFFLL;
  if (!AreaDirectory(area, dir, sizeof dir, false) || !GameTableName(area, name, sizeof name)) return room;
  std::string dbf = dos::resolve(std::string(dir) + "/" + name + ".DBF");
  if (!dos::entryStatus(dbf).isFile()) return room;
  // What the library says of a table it cannot open, the run says.
  struct Quiet : report::Listener {
    void step(const char*) override {}
    void stepDone() override {}
    void notice(const char*) override {}
    void error(int, const char*, const char*) override {}
    void note(int, const char*, const char*) override {}
  } quiet;
  report::Listener* was = report::setListener(&quiet);
  long errors = report::TakeErrorCount();
  int keepOpen = CodeBase.auto_open;
  CodeBase.auto_open = 0;
  DATA4* t = d4open(&CodeBase, dbf.c_str());
  CodeBase.auto_open = keepOpen;
  CodeBase.error_code = 0;
  if (t) {
    room = PairingRoom(t);
    d4close(t);
  }
  report::setListener(was);
  report::TakeErrorCount();
  report::AddErrorCount(errors);
  CodeBase.error_code = 0;
  dos::chdir(CWD);
  return room;
}

}  // namespace

long long PairingRoom(DATA4* t) {
  constexpr long long kLimit = 0x7FFFFFFFLL;  // a dBASE IV file stays under 2 GB
  constexpr long long kLastNumber = 9999999;  // game_numbr holds 7 digits
  if (!t) return 0;
  long long count = d4reccount(t);
  int fields = d4num_fields(t);
  long long recordLength = 1;
  for (int j = 1; j <= fields; ++j) recordLength += f4len(d4field_j(t, j));
  long long header = 32 + 32LL * fields + 1;
  long long byData = (kLimit - header - 1) / recordLength - count;
  // The index: with every node of the tree only half full (as appends at
  // one end leave it), a level above the leaves for every half-full node,
  // and the file's header blocks.
  long long item = (GameKeyLength(t) + 4 + 3) / 4 * 4;
  long long perNode = std::max(1LL, (1024 - 12) / item / 2);
  long long blocks = (kLimit - 3072) / 1024 / 2;  // leaves and the nodes above them
  long long byIndex = blocks * perNode - count;
  long long room = std::min({byData, byIndex, kLastNumber - count});
  return room > 0 ? room : 0;
}

long long MostNames(long long room) {
  if (room < 2) return room < 0 ? 0 : 1;
  long long n = static_cast<long long>(std::sqrt(static_cast<double>(room))) + 2;
  while (n > 1 && (n - 1) > room / n) --n;
  return n;
}

namespace {

// The pairing list read into names: 0, or the outcome that ends the run
// before it begins (no list, no memory for it).
int ReadPairList(const std::string& path, NameList* names, PairingsResult* out) {
  std::FILE* fp = dos::fopen(path.c_str(), "r");
  if (!fp) {
    report::Notice("The PAIR.TXT file does not exist");
    dos::chdir(CWD);
    return PairingsResult::kNoList;
  }
  report::Step("The pairings are being prepared...");
  maint::PairListReader reader(fp);
  bool room = true;
  while (room && !reader.atEnd()) {
    Entry* entry = names->grow();
    room = entry != nullptr;
    if (!room || !reader.read(*entry)) break;
    names->keep();
  }
  std::fclose(fp);
  dos::chdir(CWD);
  out->entries = static_cast<long>(names->size());
  if (!room) {
    report::StepDone();
    return PairingsResult::kNoMemory;
  }
  return PairingsResult::kWritten;
}

// Every game of the double round robin appended to the game table open in
// data, numbered from number: 0 or the first failure.
int WriteRoundRobin(const NameList& names, std::int32_t number, PairingsResult* out) {
  unsigned long long paired = Paired(names);
  long long games = static_cast<long long>(paired) * static_cast<long long>(paired > 0 ? paired - 1 : 0);
  int rc = 0;
  for (std::size_t i = 0; rc == 0 && i < names.size(); ++i) {
    if (names[i][0] == ' ') continue;
    for (std::size_t j = i + 1; rc == 0 && j < names.size(); ++j) {
      if (names[j][0] == ' ') continue;
      rc = pair(names[i], names[j], number);
      if (rc == 0) rc = pair(names[j], names[i], number + 1);
      number += 2;
      out->added += 2;
      report::Progress(out->added, games);
    }
  }
  return rc;
}

// The guarded run: the game table opened and locked, the games checked to
// fit once more, then written. The run's code (2: refused).
int PairUnderGuard(const Area& area, const std::string& path, const NameList& names, PairingsResult* out) {
  guard::RunGuard run(PairingsPlan(area));
  if (!run.begin()) {
    out->outcome = PairingsResult::kFailed;
    report::StepDone();
    return run.end();
  }
  Handles h = OpenAreaTable(catalogue::kGame, area);
  data = h.data;
  index = h.index;
  int rc = maint::Opened(data, index, "opening the game table");
  // The game table's write phase under its locks, from the count on: the
  // numbers are taken and written with no other program's game (when it
  // locks) coming in between.
  if (rc == 0) rc = maint::Check(d4lock(data), "locking the game table");
  if (rc == 0) {
    // Every game must fit before the first is written.
    long long room = PairingRoom(data);
    if (!Fits(names, room)) {
      Refuse(path, names, room);
      maint::Close(data, "closing the game table");
      report::StepDone();
      run.end();
      out->outcome = PairingsResult::kRefused;
      return 2;
    }
  }
  std::int32_t number = static_cast<std::int32_t>(d4reccount(data)) + 1;
  out->outcome = PairingsResult::kWritten;
  out->first = number;
  // The game numbers are written into the rows: when the door adds a game
  // meanwhile, the table refuses the rows instead of moving them after it,
  // and a door that does not lock and wrote over them as they went out is
  // seen at the close.
  d4fixed_recno(data, 2);
  if (rc == 0) rc = WriteRoundRobin(names, number, out);
  if (rc == 0) rc = maint::Close(data, "writing the game table");
  report::StepDone();
  return run.end();
}

}  // namespace

int CreatePairings(const Area& area, PairingsResult* result) {
  PairingsResult unused;
  PairingsResult& out = result ? *result : unused;
  out = PairingsResult{};
  // An area on a DOS drive that has no directory here: one message, and
  // nothing is done.
  if (!drives::AreaReachable(area, true)) {
    out.outcome = PairingsResult::kUnreachable;
    dos::chdir(CWD);
    return 3;
  }
  std::string path = maint::AreaFilePath(area, "pair.txt");
  out.list = dos::resolve(path);
  NameList names;
  out.outcome = static_cast<PairingsResult::Outcome>(ReadPairList(path, &names, &out));
  if (out.outcome == PairingsResult::kNoList) return 0;
  if (out.outcome == PairingsResult::kNoMemory) return e4memory;

  if (names.size() < 2) {
    out.outcome = PairingsResult::kTooFew;
    report::StepDone();
    return 1;
  }

  // A list whose games cannot fit is refused before anything is copied
  // (the run checks again on the table it opens).
  if (!Fits(names, PresentRoom(area))) {
    Refuse(path, names, PresentRoom(area));
    report::StepDone();
    out.outcome = PairingsResult::kRefused;
    return 2;
  }

  int rc = PairUnderGuard(area, path, names, &out);
  if (out.added == 0) out.first = 0;
  if (rc != 0) {
    // Put back: nothing of the run is in the table.
    out.outcome = PairingsResult::kFailed;
    out.added = 0;
    out.first = 0;
  }
  return rc;
}

int CreatePairings(PairingsResult* result) {
  PairingsResult unused;
  PairingsResult& out = result ? *result : unused;
  int rc = CreatePairings(CurrentArea(), &out);
  if (out.outcome == PairingsResult::kNoMemory) {
    // The full-screen program ends there: the screen cleared, "5", status 1.
    dos::clearScreen();
    dos::fatalExit(1, "5");
  }
  return rc;
}

int pair(const char* white, const char* black, std::int32_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "%7ld", static_cast<long>(number));

  if (int rc = maint::Check(d4append_blank(data), "adding a game")) return rc;
  if (int rc = maint::Check(d4go(data, number), "adding a game")) return rc;
  using namespace fld::game;
  // A new game: white to move, both clocks at zero, move 1.
  const std::pair<int, const char*> fields[] = {
      {kGameNumbr, text}, {kWhiteName, white}, {kBlackName, black}, {kStatus, "A"},
      {kWhomoves, "W"},   {kWhiteHrs, "00"},   {kWhiteMin, "00"},   {kWhiteSec, "00"},
      {kWhiteClck, "00:00:00"}, {kBlackHrs, "00"}, {kBlackMin, "00"}, {kBlackSec, "00"},
      {kBlackClck, "00:00:00"}, {kMoveNumbr, "  1"},
  };
  for (const auto& [j, value] : fields) fields::Assign(fields::Field(data, j), value);
  return maint::Check(d4write(data, number), "writing a game");
}

}  // namespace ks
