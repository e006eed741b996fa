// DBASERTN: one row of an area's pstats or pbase as a StatsRecord. Fields
// are read as stored (blank padded) and written padded or cut by f4assign.
#include "door/DBASERTN.h"
#include "door/FIELDS.h"

namespace ks {

namespace {

// Field numbers of name, wins, losses, draws in each table.
constexpr int kPstatsFields[4] = {fld::pstats::kName, fld::pstats::kWins, fld::pstats::kLosses, fld::pstats::kDraws};
constexpr int kPbaseFields[4] = {fld::pbase::kName, fld::pbase::kWins, fld::pbase::kLosses, fld::pbase::kDraws};

void ReadRow(catalogue::Id kind, DATA4* t, FIELD4*& f, const int (&no)[4], StatsRecord* rec, long step) {
  PSRECNO = static_cast<std::int32_t>(PSRECNO + step);
  // An empty table leaves PSRECNO 0: nothing is read, the record is blank.
  bool row = fields::Clamp(t, &PSRECNO);
  if (t) d4go(t, row ? PSRECNO : 0);
  fields::NoteRow(kind, t, PSRECNO);
  fields::CopyStored(f = fields::Field(t, no[0]), rec->name, sizeof rec->name);
  fields::CopyStored(f = fields::Field(t, no[1]), rec->wins, sizeof rec->wins);
  fields::CopyStored(f = fields::Field(t, no[2]), rec->losses, sizeof rec->losses);
  fields::CopyStored(f = fields::Field(t, no[3]), rec->draws, sizeof rec->draws);
}

std::int16_t WriteRow(catalogue::Id kind, DATA4* t, FIELD4*& f, const int (&no)[4], const StatsRecord* rec) {
  if (t && !fields::LockForChange(t)) return kLocked;
  if (!fields::IsRow(t, PSRECNO) || d4go(t, PSRECNO) != 0) return kNoRow;
  if (!fields::RowAsNoted(kind, t, PSRECNO)) return kRowChanged;
  f4assign(f = fields::Field(t, no[0]), rec->name);
  f4assign(f = fields::Field(t, no[1]), rec->wins);
  f4assign(f = fields::Field(t, no[2]), rec->losses);
  f4assign(f = fields::Field(t, no[3]), rec->draws);
  d4write(t, PSRECNO);
  fields::NoteRow(kind, t, PSRECNO);
  return kRowWritten;
}

}  // namespace

void ReadPlayerStats(StatsRecord* rec, long step) {
  OpenPstats();
  ReadRow(catalogue::kPstats, psdata, psfield, kPstatsFields, rec, step);
  CloseTable(psdata, psindex, psfield);
}

std::int16_t WritePlayerStats(StatsRecord* rec) {
  OpenPstats();
  std::int16_t result = WriteRow(catalogue::kPstats, psdata, psfield, kPstatsFields, rec);
  CloseTable(psdata, psindex, psfield);
  return result;
}

void ReadPlayerBase(StatsRecord* rec, long step) {
  OpenPlayerBase();
  ReadRow(catalogue::kPbase, pbdata, pbfield, kPbaseFields, rec, step);
  CloseTable(pbdata, pbindex, pbfield);
}

std::int16_t WritePlayerBase(StatsRecord* rec) {
  OpenPlayerBase();
  std::int16_t result = WriteRow(catalogue::kPbase, pbdata, pbfield, kPbaseFields, rec);
  CloseTable(pbdata, pbindex, pbfield);
  return result;
}

void AddPlayerBaseRecord() {
  OpenPlayerBase();
  if (pbdata && !fields::LockForChange(pbdata)) {
    PSRECNO = 0;
  } else if (pbdata) {
    d4append_blank(pbdata);
    // Written now, so that the number is the row's for good (after rows
    // another program appended meanwhile).
    d4flush(pbdata);
    PSRECNO = static_cast<std::int32_t>(d4recno(pbdata));
    fields::NoteRow(catalogue::kPbase, pbdata, PSRECNO);
  }
  CloseTable(pbdata, pbindex, pbfield);
}

}  // namespace ks
