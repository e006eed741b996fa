// The door record: codes, stepping, the current-area globals, empty table.
#include <cstring>

#include "doorhome.h"

namespace {

// Both helpers open the door table and close it again, so ks::data must not be used after either
// one without another OpenDoor.
class Areas : public kstest::Home {
 protected:
  // Door rows with the given field texts.
  void Rows(const std::vector<std::vector<std::string>>& rows) {
    ks::OpenDoor();
    // Rows are added after those already there, so repeated calls build up one table.
    for (const auto& r : rows) kstest::AppendRow(ks::data, r);
    d4close(ks::data);
  }
  // Record and field numbers count from 1, and the text keeps its trailing blanks, as in "NEW
  // " for an 8-wide field.
  std::string Stored(long rec, int j) {
    ks::OpenDoor();
    std::string s = kstest::FieldText(ks::data, rec, j);
    d4close(ks::data);
    return s;
  }
};

// One row in field order: style is field 8, team field 10 and flags field 13. Field 9 stays empty.
std::vector<std::string> Door(const char* id, const char* style, const char* team,
                              const char* flags) {
  return {id, "Desc", "areas\\one", "100", "5", "10", "14", style, "", team, "twit", "bull", flags};
}

TEST_F(Areas, CodesReadAndWrittenBack) {
  struct Case {
    const char* style; const char* team; const char* flags;
    unsigned rate, teamIdx, suspend, computer;
    const char* style_out; const char* team_out; const char* flags12;
  };
  // The style's index is its place in R, C, T, and anything else gives 0. Team and the first flag
  // give 0 only for a capital Y, otherwise 1. The second flag gives 1 only for N, otherwise 0. So
  // "yY" reads as 1 and 0, and is written back as "NY".
  const Case cases[] = {
      {"", "", "", 0, 1, 1, 0, "R", "N", "NY"},
      {"R", "Y", "YN", 0, 0, 0, 1, "R", "Y", "YN"},
      {"C", "N", "NN", 1, 1, 1, 1, "C", "N", "NN"},
      {"T", "y", "yY", 2, 1, 1, 0, "T", "N", "NY"},
      {"X", "Y", "Y xxxxxxx", 0, 0, 0, 0, "R", "Y", "YY"},
  };
  for (const Case& c : cases) Rows({Door("A", c.style, c.team, c.flags)});
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    ks::KSRECNO = static_cast<std::int32_t>(i + 1);
    ks::DoorRecord r;
    ks::ReadDoorRecord(&r, 0);
    EXPECT_EQ(+r.rate_style, c.rate) << i;
    EXPECT_EQ(+r.team_play, c.teamIdx) << i;
    EXPECT_EQ(+r.suspend_activity, c.suspend) << i;
    EXPECT_EQ(+r.computer_play, c.computer) << i;
    ks::WriteDoorRecord(&r);
    EXPECT_EQ(Stored(i + 1, 8), c.style_out) << i;
    EXPECT_EQ(Stored(i + 1, 10), c.team_out) << i;
    // The write replaces the whole 30-wide field: "Y xxxxxxx" comes back as "YY" and 28 blanks.
    EXPECT_EQ(Stored(i + 1, 13), std::string(c.flags12) + std::string(28, ' ')) << i;
  }
}

TEST_F(Areas, TextsStepsAndCurrentArea) {
  Rows({Door("ABC", "C", "Y", "NY"), Door("SECOND", "R", "N", ""), Door("THIRD", "T", "N", "")});
  ks::DoorRecord r;
  ks::KSRECNO = 1;
  // A step back from the first row stays on it, as a step past the last one does below.
  ks::ReadDoorRecord(&r, -1);
  EXPECT_EQ(ks::KSRECNO, 1);
  EXPECT_STREQ(r.door_id, "ABC");
  EXPECT_STREQ(r.door_path, "areas\\one");
  EXPECT_STREQ(r.max_game, "100");
  EXPECT_STREQ(r.twit_path, "twit");
  EXPECT_STREQ(r.bull_path, "bull");
  EXPECT_STREQ(ks::DOOR_ID, "ABC");
  EXPECT_STREQ(ks::DOORPATH, "areas\\one");
  ks::ReadDoorRecord(&r, 1);
  EXPECT_STREQ(r.door_id, "SECOND");
  ks::KSRECNO = 3;
  ks::ReadDoorRecord(&r, 1);
  EXPECT_EQ(ks::KSRECNO, 3);
  EXPECT_STREQ(r.door_id, "THIRD");

  ks::KSRECNO = 1;
  ks::ReadDoorPath();
  // ReadDoorPath leaves the id padded to its width, while ReadDoorRecord above left it trimmed.
  EXPECT_STREQ(ks::DOOR_ID, "ABC     ");
  EXPECT_STREQ(ks::DOORPATH, "areas\\one");
  EXPECT_STREQ(ks::RSTYLE, "C");
}

TEST_F(Areas, NewAreaRowKeepsRoundsBlank) {
  ks::DoorRecord r;
  ks::InitDoorData(&r);
  EXPECT_STREQ(r.door_id, " ");
  EXPECT_STREQ(r.bull_path, " ");
  EXPECT_EQ(+r.rate_style, 0);
  EXPECT_EQ(+r.suspend_activity, 1);
  EXPECT_EQ(+r.computer_play, 0);
  EXPECT_EQ(+r.team_play, 1);
  // Adding the row sets KSRECNO to it, and the write below goes to that row.
  ks::AddDoorRecord();
  EXPECT_EQ(ks::KSRECNO, 1);
  std::strcpy(r.door_id, "NEW");
  std::strcpy(r.door_path, "newarea");
  ks::WriteDoorRecord(&r);
  EXPECT_STREQ(ks::DOORPATH, "newarea");
  EXPECT_EQ(Stored(1, 9), "  ");
  EXPECT_EQ(Stored(1, 1), "NEW     ");
}

TEST_F(Areas, EmptyTableReadsBlankAndWritesNothing) {
  ks::DoorRecord r;
  // Filled with junk so that the blank fields below can only come from the read.
  std::memset(&r, 'x', sizeof r);
  ks::KSRECNO = 1;
  ks::ReadDoorRecord(&r, 0);
  EXPECT_EQ(ks::KSRECNO, 0);
  EXPECT_STREQ(r.door_id, "");
  EXPECT_STREQ(r.bull_path, "");
  EXPECT_EQ(+r.rate_style, 0);
  ks::InitDoorData(&r);
  // KSRECNO is 0 after the failed read, and the write must not append a row for it.
  ks::WriteDoorRecord(&r);
  ks::OpenDoor();
  EXPECT_EQ(d4reccount(ks::data), 0);
  d4close(ks::data);
}

}  // namespace
