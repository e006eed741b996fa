// DBASERTN: one row of the current area's game table as a GameRecord.

#include "door/DBASERTN.h"
#include "door/FIELDS.h"

namespace ks {

namespace {

using namespace fld::game;

constexpr char kStatusLetters[] = "ACJDS";  // index 0..4

struct Text { int no; char* member; std::size_t size; };
struct Number { int no; std::uint16_t* member; };

// The members, in the order the fields are read and assigned: the names and
// ratings, status, whomoves, the six numbers, then the other texts.
struct Layout {
  Text head[4];
  Number numbers[6];
  Text tail[12];
};

Layout LayoutOf(GameRecord* r) {
  return Layout{
      {{kWhiteName, r->white_name, sizeof r->white_name},
       {kWhiteRate, r->white_rate, sizeof r->white_rate},
       {kBlackName, r->black_name, sizeof r->black_name},
       {kBlackRate, r->black_rate, sizeof r->black_rate}},
      {{kStatusGme, &r->status_gme}, {kWhiteStat, &r->white_stat},
       {kBlackStat, &r->black_stat}, {kFlag, &r->flag},
       {kRateFlag, &r->rate_flag}, {kMsgWait, &r->msg_wait}},
      {{kMoveNumbr, r->move_numbr, sizeof r->move_numbr},
       {kLastMove, r->last_move, sizeof r->last_move},
       {kWhiteDate, r->white_date, sizeof r->white_date},
       {kWhiteClck, r->white_clck, sizeof r->white_clck},
       {kWhiteHrs, r->white_hrs, sizeof r->white_hrs},
       {kWhiteMin, r->white_min, sizeof r->white_min},
       {kWhiteSec, r->white_sec, sizeof r->white_sec},
       {kBlackDate, r->black_date, sizeof r->black_date},
       {kBlackClck, r->black_clck, sizeof r->black_clck},
       {kBlackHrs, r->black_hrs, sizeof r->black_hrs},
       {kBlackMin, r->black_min, sizeof r->black_min},
       {kBlackSec, r->black_sec, sizeof r->black_sec}},
  };
}

char FirstTrimmed(int no) {
  char buf[2];
  fields::CopyTrimmed(fields::Field(data, no), buf, sizeof buf);
  return buf[0];
}

}  // namespace

std::int16_t ReadGameRecord(GameRecord* rec, long delta) {
  OpenGame();
  GMRECNO = static_cast<std::int32_t>(GMRECNO + delta);
  // An empty table leaves GMRECNO 0: nothing is read, the record is blank.
  bool row = fields::Clamp(data, &GMRECNO);
  if (data) d4go(data, row ? GMRECNO : 0);
  fields::NoteRow(catalogue::kGame, data, GMRECNO);

  Layout l = LayoutOf(rec);
  for (const Text& t : l.head) fields::ReadText(t.no, t.member, t.size);
  rec->status = static_cast<std::uint16_t>(fields::CodeIndex(kStatusLetters, FirstTrimmed(kStatus), 0));
  rec->whomoves = FirstTrimmed(kWhomoves) == 'B' ? 1 : 0;
  for (const Number& n : l.numbers)
    *n.member = static_cast<std::uint16_t>(fields::Number(fields::Field(data, n.no)));
  for (const Text& t : l.tail) fields::ReadText(t.no, t.member, t.size);
  return static_cast<std::int16_t>(CloseTable(data, index, field));
}

std::int16_t WriteGameRecord(GameRecord* rec) {
  OpenGame();
  if (data && !fields::LockForChange(data)) {
    CloseTable(data, index, field);
    return kLocked;
  }
  std::int16_t result = kNoRow;
  // No row at GMRECNO, or one another program changed since it was read
  // (a move played): nothing is written.
  if (fields::IsRow(data, GMRECNO) && d4go(data, GMRECNO) == 0 && !fields::RowAsNoted(catalogue::kGame, data, GMRECNO)) {
    result = kRowChanged;
  } else if (fields::IsRow(data, GMRECNO) && d4go(data, GMRECNO) == 0) {
    Layout l = LayoutOf(rec);
    for (const Text& t : l.head) f4assign(fields::Field(data, t.no), t.member);
    fields::AssignChar(fields::Field(data, kStatus), fields::CodeLetter(kStatusLetters, rec->status, 'A'));
    fields::AssignChar(fields::Field(data, kWhomoves), rec->whomoves == 1 ? 'B' : 'W');
    for (const Number& n : l.numbers)
      fields::AssignInt(fields::Field(data, n.no), static_cast<std::int16_t>(*n.member));
    for (const Text& t : l.tail) f4assign(fields::Field(data, t.no), t.member);
    d4write(data, GMRECNO);
    fields::NoteRow(catalogue::kGame, data, GMRECNO);
    result = kRowWritten;
  }
  CloseTable(data, index, field);
  return result;
}

}  // namespace ks
