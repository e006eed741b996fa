// DBASERTN: the player record (one row of player) with its base rating in
// rbase, and the player name of the game status screen.
#include <cstring>
#include <initializer_list>

#include "door/DBASERTN.h"
#include "door/FIELDS.h"

namespace ks {

namespace {

using namespace fld::player;

// The rating classes M .. E (0..6); 7 is P, which a row never holds as its
// class when read (a provisional player is written with P).
constexpr char kClassLetters[] = "MXABCDEP";
constexpr char kReadClasses[] = "MXABCDE";

// The name cut to the 20 characters of the name field.
void KeyName(const char* name, char out[21]) { fields::CopyText(out, 21, name); }

}  // namespace

void InitPlayerData(PlayerRecord* rec) {
  const char* blank = " ";
  std::strcpy(rec->name, blank);
  std::strcpy(rec->rating, "1500");
  for (char* dst : {rec->base_rating, rec->wins, rec->losses, rec->draws, rec->accesses,
                    rec->last_date, rec->status, rec->doorid, rec->doordesc})
    std::strcpy(dst, blank);
  rec->rate_class = 7;
  rec->monitor = 1;
  rec->intensity = 1;
  rec->block_whit = 1;
  rec->fore_white = 7;
  rec->back_white = 3;
  rec->block_blac = 1;
  rec->fore_black = 2;
  rec->back_black = 0;
  kscom = 0;
}

void ReadPlayerRecord(PlayerRecord* rec, long step) {
  OpenPlayer();
  PLRECNO = static_cast<std::int32_t>(PLRECNO + step);
  // With no row at all PLRECNO becomes 0: nothing is read, the record shows
  // a blank row and no base rating is looked up.
  bool row = fields::Clamp(data, &PLRECNO);
  if (data) d4go(data, row ? PLRECNO : 0);
  fields::NoteRow(catalogue::kPlayer, data, PLRECNO);

  fields::ReadText(kName, rec->name, sizeof rec->name);
  fields::ReadText(kRating, rec->rating, sizeof rec->rating);
  char klass[2];
  fields::ReadText(kRateClass, klass, sizeof klass);
  fields::ReadText(kWins, rec->wins, sizeof rec->wins);
  fields::ReadText(kLosses, rec->losses, sizeof rec->losses);
  fields::ReadText(kDraws, rec->draws, sizeof rec->draws);
  fields::ReadText(kAccesses, rec->accesses, sizeof rec->accesses);
  fields::ReadText(kLastDate, rec->last_date, sizeof rec->last_date);
  fields::ReadText(kStatus, rec->status, sizeof rec->status);
  fields::ReadText(kDoorid, rec->doorid, sizeof rec->doorid);
  fields::ReadText(kDoordesc, rec->doordesc, sizeof rec->doordesc);

  auto num = [](int no) { return static_cast<std::int16_t>(fields::Number(fields::Field(data, no))); };
  std::int16_t monitor = num(kMonitor);
  kscom = monitor > 4 ? 5 : 0;
  rec->monitor = static_cast<std::uint16_t>(monitor - kscom);
  rec->intensity = static_cast<std::uint16_t>(num(kIntensity) - 10);
  rec->fore_white = static_cast<std::uint16_t>(num(kForeWhite));
  rec->back_white = static_cast<std::uint16_t>(num(kBackWhite));
  rec->block_whit = static_cast<std::uint16_t>(num(kBlockWhit));
  rec->fore_black = static_cast<std::uint16_t>(num(kForeBlack));
  rec->back_black = static_cast<std::uint16_t>(num(kBackBlack));
  rec->block_blac = static_cast<std::uint16_t>(num(kBlockBlac));
  CloseTable(data, index, field);

  rec->rate_class = static_cast<std::uint16_t>(fields::CodeIndex(kReadClasses, klass[0], 7));
  if (row) {
    char base[5];
    BaseRatingOf(rec->name, base);
    fields::CopyText(rec->base_rating, sizeof rec->base_rating, base);
  } else {
    std::strcpy(rec->base_rating, "    ");
  }
}

std::int16_t WritePlayerRecord(PlayerRecord* rec) {
  OpenPlayer();
  if (data && !fields::LockForChange(data)) {
    CloseTable(data, index, field);
    return kLocked;
  }
  // No row at PLRECNO, or one another program changed since it was read:
  // nothing is written, rbase included.
  bool row = fields::IsRow(data, PLRECNO) && d4go(data, PLRECNO) == 0;
  if (row && !fields::RowAsNoted(catalogue::kPlayer, data, PLRECNO)) {
    CloseTable(data, index, field);
    return kRowChanged;
  }
  if (row) {
    f4assign(fields::Field(data, kName), rec->name);
    f4assign(fields::Field(data, kRating), rec->rating);
    fields::AssignChar(fields::Field(data, kRateClass), fields::CodeLetter(kClassLetters, rec->rate_class, ' '));
    f4assign(fields::Field(data, kWins), rec->wins);
    f4assign(fields::Field(data, kLosses), rec->losses);
    f4assign(fields::Field(data, kDraws), rec->draws);
    f4assign(fields::Field(data, kAccesses), rec->accesses);
    f4assign(fields::Field(data, kLastDate), rec->last_date);
    f4assign(fields::Field(data, kStatus), rec->status);
    f4assign(fields::Field(data, kDoorid), rec->doorid);
    f4assign(fields::Field(data, kDoordesc), rec->doordesc);
    // 16-bit arithmetic, as the door's itoa sees the values.
    auto put = [](int no, int v) { fields::AssignInt(fields::Field(data, no), static_cast<std::int16_t>(v)); };
    put(kMonitor, rec->monitor + kscom);
    put(kIntensity, rec->intensity + 10);
    put(kForeWhite, rec->fore_white);
    put(kBackWhite, rec->back_white);
    put(kBlockWhit, rec->block_whit);
    put(kForeBlack, rec->fore_black);
    put(kBackBlack, rec->back_black);
    put(kBlockBlac, rec->block_blac);
    d4write(data, PLRECNO);
    fields::NoteRow(catalogue::kPlayer, data, PLRECNO);
  }
  CloseTable(data, index, field);
  if (row && rec->base_rating[0] != ' ' && std::strlen(rec->base_rating) > 3)
    AddPlayerBaseRating(rec->name, rec->base_rating);
  return row ? kRowWritten : kNoRow;
}

void AddPlayerRecord() {
  OpenPlayer();
  if (data && !fields::LockForChange(data)) {
    PLRECNO = 0;
  } else if (data) {
    d4append_blank(data);
    // Written now, so that the number is the row's for good (after rows
    // another program appended meanwhile).
    d4flush(data);
    PLRECNO = static_cast<std::int32_t>(d4recno(data));
    fields::NoteRow(catalogue::kPlayer, data, PLRECNO);
  }
  CloseTable(data, index, field);
}

void BaseRatingOf(const char* name, char rating[5]) {
  std::memcpy(rating, "    ", 5);
  char key[21];
  KeyName(name, key);
  OpenRatingBase();
  if (rdata && d4seek(rdata, key) == 0) {
    d4go(rdata, d4recno(rdata));
    rfield = d4field_j(rdata, fld::rbase::kRating);
    fields::CopyStored(rfield, rating, 5);
  }
  CloseTable(rdata, rindex, rfield);
}

char* ReadPlayerBaseRating(const char* name) {
  char rating[5];
  BaseRatingOf(name, rating);
  char* copy = initstring(4);
  if (copy) std::memcpy(copy, rating, sizeof rating);
  return copy;
}

void AddPlayerBaseRating(const char* name, const char* rating) {
  if (rating[0] == ' ') return;
  char key[21];
  KeyName(name, key);
  OpenRatingBase();
  if (fields::LockForChange(rdata)) {
    long rec;
    if (d4seek(rdata, key) == 0) {
      rec = d4recno(rdata);
    } else {
      rec = d4reccount(rdata) + 1;
      d4append_blank(rdata);
    }
    if (d4go(rdata, rec) == 0) {
      f4assign(rfield = d4field_j(rdata, fld::rbase::kName), key);
      f4assign(rfield = d4field_j(rdata, fld::rbase::kRating), rating);
      d4write(rdata, rec);
    }
  }
  CloseTable(rdata, rindex, rfield);
}

void ReadPlayerNameGS(GameStatusRecord* rec) {
  OpenPlayer();
  // No clamping; a row that does not exist reads as a blank name.
  if (data) d4go(data, PLRECNO);
  fields::ReadText(kName, rec->name, sizeof rec->name);
  CloseTable(data, index, field);
  rec->action = 0;
}

}  // namespace ks
