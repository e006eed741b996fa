// A fresh home directory for one test, and small helpers that build and read
// the door's tables there.
#pragma once

#include <gtest/gtest.h>

#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "door/DBASERTN.h"
#include "platform/dos/dos.h"
#include "platform/pc/headless.h"
#include "screen/BROWSE.h"

namespace kstest {

namespace fld = ks::fld;

using Row = std::vector<std::string>;  // field texts, full width

class HomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ksmaintXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    std::filesystem::current_path(home_);
    headless_ = &pc::installHeadless();
    ks::InitDatabase();
    ks::InitBrowse();
    // Steps and notices on the screen, as the full-screen program shows them.
    ks::report::setListener(&onScreen_);
  }
  void TearDown() override {
    ks::report::setListener(nullptr);
    std::filesystem::current_path("/");
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

  ks::report::ScreenListener onScreen_;

  std::string path(const std::string& rel) const { return home_ + "/" + rel; }
  // The path as it is on disk: existing names matched whatever their case.
  std::string real(const std::string& rel) const { return dos::resolve(path(rel)); }
  bool fileExists(const std::string& rel) const { return dos::exists(path(rel).c_str()); }
  // An empty file (its last name as given), with the last-write time t
  // when t is not 0.
  void touch(const std::string& rel, std::time_t t = 0) {
    std::string p = real(rel);
    std::FILE* f = std::fopen(p.c_str(), "w");
    ASSERT_NE(f, nullptr) << p;
    std::fclose(f);
    if (t) {
      utimbuf times{t, t};
      ASSERT_EQ(::utime(p.c_str(), &times), 0);
    }
  }

  // ---- building ----
  // An area row: identifier, directory, rate_style letter.
  void addArea(const char* id, const char* dir, const char* style) {
    ks::OpenDoor();
    d4append_blank(ks::data);
    f4assign(d4field_j(ks::data, fld::door::kDoorId), id);
    f4assign(d4field_j(ks::data, fld::door::kDoorPath), dir);
    f4assign(d4field_j(ks::data, fld::door::kRateStyle), style);
    f4assign(d4field_j(ks::data, fld::door::kFlags), "NY");
    d4write(ks::data, d4recno(ks::data));
    d4close(ks::data);
  }
  static void setArea(const char* id, const char* dir) {
    std::snprintf(ks::DOOR_ID, sizeof ks::DOOR_ID, "%-8s", id);
    std::snprintf(ks::DOORPATH, sizeof ks::DOORPATH, "%s", dir);
  }
  // A game row of the area: white, black, status letter, status_gme text.
  void addGame(const char* id, const char* dir, const char* white, const char* black,
               const char* status, const char* gme) {
    setArea(id, dir);
    ks::OpenGame();
    d4append_blank(ks::data);
    f4assign(d4field_j(ks::data, fld::game::kWhiteName), white);
    f4assign(d4field_j(ks::data, fld::game::kBlackName), black);
    f4assign(d4field_j(ks::data, fld::game::kStatus), status);
    f4assign(d4field_j(ks::data, fld::game::kStatusGme), gme);
    d4write(ks::data, d4recno(ks::data));
    d4close(ks::data);
  }
  // A player row with the given name (the other fields as given by pairs of
  // field number and text).
  void addPlayer(const char* name, std::vector<std::pair<int, const char*>> more = {}) {
    ks::OpenPlayer();
    d4append_blank(ks::data);
    f4assign(d4field_j(ks::data, fld::player::kName), name);
    for (auto& [j, text] : more) f4assign(d4field_j(ks::data, j), text);
    d4write(ks::data, d4recno(ks::data));
    d4close(ks::data);
  }
  void addRbase(const char* name, const char* rating) {
    ks::OpenRatingBase();
    d4append_blank(ks::rdata);
    f4assign(d4field_j(ks::rdata, fld::rbase::kName), name);
    f4assign(d4field_j(ks::rdata, fld::rbase::kRating), rating);
    d4write(ks::rdata, d4recno(ks::rdata));
    d4close(ks::rdata);
  }
  void addPbase(const char* id, const char* dir, const char* name, const char* w,
                const char* l, const char* d) {
    setArea(id, dir);
    ks::OpenPlayerBase();
    d4append_blank(ks::pbdata);
    f4assign(d4field_j(ks::pbdata, fld::pbase::kName), name);
    f4assign(d4field_j(ks::pbdata, fld::pbase::kWins), w);
    f4assign(d4field_j(ks::pbdata, fld::pbase::kLosses), l);
    f4assign(d4field_j(ks::pbdata, fld::pbase::kDraws), d);
    d4write(ks::pbdata, d4recno(ks::pbdata));
    d4close(ks::pbdata);
  }

  // ---- reading ----
  // Every row of a data file (a path from the home directory), every field
  // at full width; rows marked deleted too.
  std::vector<Row> rows(const std::string& rel) {
    std::vector<Row> out;
    DATA4* d = d4open(&ks::CodeBase, path(rel).c_str());
    if (!d) {
      ks::CodeBase.error_code = 0;
      return out;
    }
    int n = d4num_fields(d);
    for (long r = 1; r <= d4reccount(d); ++r) {
      d4go(d, r);
      Row row;
      for (int j = 1; j <= n; ++j) row.emplace_back(f4str(d4field_j(d, j)));
      out.push_back(row);
    }
    d4close(d);
    return out;
  }

  std::string home_;
  pc::HeadlessDisplay* headless_ = nullptr;
};

// Text padded with blanks to width.
inline std::string pad(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

}  // namespace kstest
