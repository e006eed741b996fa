// The double round robin from the pairing list PAIR.TXT of an area.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/REPORT.h"
#include "maint/MAINT.h"
#include "maint/MAINTUTIL.h"
#include "platform/pc/display.h"
#include "platform/pc/dos/dos.h"
#include "platform/pc/input.h"
#include "platform/pc/video.h"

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
  // Room for one more entry; no memory ends the program ("5", status 1).
  Entry* grow() {
    if (count_ == capacity_) {
      std::size_t room = capacity_ ? capacity_ * 2 : 16;
      void* more = maint::pairListRealloc(entries_, room * sizeof(Entry));
      if (!more) {
        pc::clearScreen();
        pc::fatalExit(1, "5");
      }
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

int CreatePairings(PairingsResult* result) {
  PairingsResult unused;
  PairingsResult& out = result ? *result : unused;
  out = PairingsResult{};
  std::string path = maint::AreaFilePath("pair.txt");
  out.list = dos::resolve(path);
  std::FILE* fp = dos::fopen(path.c_str(), "r");
  if (!fp) {
    report::Notice("The PAIR.TXT file does not exist");
    dos::chdir(CWD);
    return 0;
  }

  report::Step("The pairings are being prepared...");
  NameList names;
  maint::PairListReader reader(fp);
  while (!reader.atEnd()) {
    Entry* entry = names.grow();
    if (!reader.read(*entry)) break;
    names.keep();
  }
  std::fclose(fp);
  dos::chdir(CWD);
  out.entries = static_cast<long>(names.size());

  if (names.size() < 2) {
    out.outcome = PairingsResult::kTooFew;
    report::StepDone();
    return 1;
  }

  OpenGame();
  std::int32_t number = static_cast<std::int32_t>(d4reccount(data)) + 1;
  out.outcome = PairingsResult::kWritten;
  out.first = number;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i][0] == ' ') continue;
    for (std::size_t j = i + 1; j < names.size(); ++j) {
      if (names[j][0] == ' ') continue;
      pair(names[i], names[j], number);
      pair(names[j], names[i], number + 1);
      number += 2;
      out.added += 2;
    }
  }
  if (out.added == 0) out.first = 0;
  d4close(data);
  report::StepDone();
  return 0;
}

int pair(const char* white, const char* black, std::int32_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "%7ld", static_cast<long>(number));

  d4append_blank(data);
  d4go(data, number);
  maint::assignField(data, field, 1, text);
  maint::assignField(data, field, 2, white);
  maint::assignField(data, field, 4, black);
  maint::assignField(data, field, 6, "A");
  maint::assignField(data, field, 8, "W");
  maint::assignField(data, field, 15, "00");
  maint::assignField(data, field, 16, "00");
  maint::assignField(data, field, 17, "00");
  maint::assignField(data, field, 18, "00:00:00");
  maint::assignField(data, field, 20, "00");
  maint::assignField(data, field, 21, "00");
  maint::assignField(data, field, 22, "00");
  maint::assignField(data, field, 23, "00:00:00");
  maint::assignField(data, field, 25, "  1");
  return d4write(data, number);
}

}  // namespace ks
