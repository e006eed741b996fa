// DBASERTN: the door record of a game area (one row of ksdoor) and the
// globals of the current area.
#include <cstring>
#include <initializer_list>

#include "door/DBASERTN.h"
#include "door/DRIVES.h"
#include "door/FIELDS.h"
#include "platform/dos/dos.h"

namespace ks {

namespace {

using namespace fld::door;

constexpr char kStyleLetters[] = "RCT";  // rate_style: 0 Rated, 1 Unrated, 2 Tournament
// flags: suspend activity (Y/N), computer play (Y/N), the rest blank.
constexpr int kFlagsWidth = catalogue::Width(ksdoor, kFlags);

void TrimTrailing(char* s) {
  std::size_t len = std::strlen(s);
  while (len > 0 && s[len - 1] == ' ') --len;
  s[len] = '\0';
}

}  // namespace

Area ReadArea(DATA4* door, std::int32_t row) {
  Area a;
  a.row = row;
  d4go(door, row);  // outside the rows: a blank record, nothing read
  fields::CopyStored(fields::Field(door, kDoorId), a.id, sizeof a.id);
  fields::CopyStored(fields::Field(door, kDoorPath), a.dir, sizeof a.dir);
  TrimTrailing(a.dir);
  fields::CopyStored(fields::Field(door, kRateStyle), a.style, sizeof a.style);
  // A DOS path is entered through the drive table: make it current.
  if (dos::isDrivePath(a.dir)) drives::Refresh();
  return a;
}

Area CurrentArea() {
  Area a;
  a.row = KSRECNO;
  std::memcpy(a.id, DOOR_ID, sizeof a.id);
  std::memcpy(a.dir, DOORPATH, sizeof a.dir);
  std::memcpy(a.style, RSTYLE, sizeof a.style);
  return a;
}

void SetCurrentArea(const Area& a) {
  KSRECNO = a.row;
  std::memcpy(DOOR_ID, a.id, sizeof DOOR_ID);
  std::memcpy(DOORPATH, a.dir, sizeof DOORPATH);
  std::memcpy(RSTYLE, a.style, sizeof RSTYLE);
}

void ReadDoorPathOf(DATA4* door) { SetCurrentArea(ReadArea(door, KSRECNO)); }

Area ReadArea(std::int32_t row) {
  OpenDoor();
  Area a = ReadArea(data, row);
  CloseTable(data, index, field);
  return a;
}

void ReadDoorPath() { SetCurrentArea(ReadArea(KSRECNO)); }

void AddDoorRecord() {
  OpenDoor();
  if (data && !fields::LockForChange(data)) {
    KSRECNO = 0;
  } else if (data) {
    d4append_blank(data);
    // Written now, so that the number is the row's for good (after rows
    // another program appended meanwhile).
    d4flush(data);
    KSRECNO = static_cast<std::int32_t>(d4recno(data));
    fields::NoteRow(catalogue::kDoor, data, KSRECNO);
  }
  CloseTable(data, index, field);
}

void ReadDoorRecord(DoorRecord* rec, long step) {
  OpenDoor();
  KSRECNO = static_cast<std::int32_t>(KSRECNO + step);
  // On an empty table KSRECNO becomes 0: nothing is read and the record
  // shows a blank row.
  if (fields::Clamp(data, &KSRECNO))
    d4go(data, KSRECNO);
  else if (data)
    d4go(data, 0);  // blanks the record buffer
  fields::NoteRow(catalogue::kDoor, data, KSRECNO);

  struct Text { int no; char* dst; std::size_t n; };
  const Text texts[] = {
      {kDoorId, rec->door_id, sizeof rec->door_id},
      {kDoorDesc, rec->door_desc, sizeof rec->door_desc},
      {kDoorPath, rec->door_path, sizeof rec->door_path},
      {kMaxGame, rec->max_game, sizeof rec->max_game},
      {kMaxAllow, rec->max_allow, sizeof rec->max_allow},
      {kDefMoves, rec->def_moves, sizeof rec->def_moves},
      {kDefDays, rec->def_days, sizeof rec->def_days},
      {kTwitPath, rec->twit_path, sizeof rec->twit_path},
      {kBullPath, rec->bull_path, sizeof rec->bull_path},
  };
  for (const Text& t : texts) fields::ReadText(t.no, t.dst, t.n);

  char style[2], team[2], flags[kFlagsWidth + 1];
  fields::CopyStored(fields::Field(data, kRateStyle), style, sizeof style);
  fields::CopyStored(fields::Field(data, kTeamPlay), team, sizeof team);
  fields::CopyStored(fields::Field(data, kFlags), flags, sizeof flags);
  rec->rate_style = static_cast<std::uint16_t>(fields::CodeIndex(kStyleLetters, style[0], 0));
  rec->team_play = team[0] == 'Y' ? 0 : 1;
  rec->suspend_activity = flags[0] == 'Y' ? 0 : 1;
  rec->computer_play = (flags[0] && flags[1] == 'N') ? 1 : 0;
  CloseTable(data, index, field);

  fields::CopyText(DOOR_ID, sizeof DOOR_ID, rec->door_id);
  fields::CopyText(DOORPATH, sizeof DOORPATH, rec->door_path);
}

std::int16_t WriteDoorRecord(DoorRecord* rec) {
  OpenDoor();
  if (data && !fields::LockForChange(data)) {
    CloseTable(data, index, field);
    return kLocked;
  }
  std::int16_t result = kNoRow;
  // No row at KSRECNO (an empty table, a row deleted meanwhile): nothing
  // is written. A row another program changed since it was read: nothing
  // either, and the current area stays what it was.
  if (fields::IsRow(data, KSRECNO) && d4go(data, KSRECNO) == 0 && !fields::RowAsNoted(catalogue::kDoor, data, KSRECNO))
    result = kRowChanged;
  if (result != kRowChanged) {
    fields::CopyText(DOOR_ID, sizeof DOOR_ID, rec->door_id);
    fields::CopyText(DOORPATH, sizeof DOORPATH, rec->door_path);
  }
  if (result != kRowChanged && fields::IsRow(data, KSRECNO) && d4go(data, KSRECNO) == 0) {
    f4assign(fields::Field(data, kDoorId), rec->door_id);
    f4assign(fields::Field(data, kDoorDesc), rec->door_desc);
    f4assign(fields::Field(data, kDoorPath), rec->door_path);
    f4assign(fields::Field(data, kMaxGame), rec->max_game);
    f4assign(fields::Field(data, kMaxAllow), rec->max_allow);
    f4assign(fields::Field(data, kDefMoves), rec->def_moves);
    f4assign(fields::Field(data, kDefDays), rec->def_days);
    f4assign(fields::Field(data, kTwitPath), rec->twit_path);
    f4assign(fields::Field(data, kBullPath), rec->bull_path);

    fields::AssignChar(fields::Field(data, kRateStyle), fields::CodeLetter(kStyleLetters, rec->rate_style, 'R'));
    fields::AssignChar(fields::Field(data, kTeamPlay), rec->team_play == 0 ? 'Y' : 'N');
    char flags[kFlagsWidth + 1];
    std::memset(flags, ' ', kFlagsWidth);
    flags[kFlagsWidth] = '\0';
    flags[0] = rec->suspend_activity == 0 ? 'Y' : 'N';
    flags[1] = rec->computer_play == 0 ? 'Y' : 'N';
    f4assign(fields::Field(data, kFlags), flags);
    d4write(data, KSRECNO);
    fields::NoteRow(catalogue::kDoor, data, KSRECNO);
    result = kRowWritten;
  }
  CloseTable(data, index, field);
  return result;
}

void InitDoorData(DoorRecord* rec) {
  for (char* dst : {rec->door_id, rec->door_desc, rec->door_path, rec->max_game,
                    rec->max_allow, rec->def_moves, rec->def_days, rec->twit_path,
                    rec->bull_path})
    std::strcpy(dst, " ");
  rec->rate_style = 0;
  rec->suspend_activity = 1;
  rec->computer_play = 0;
  rec->team_play = 1;
}

}  // namespace ks
