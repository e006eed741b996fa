// The door's tables, in one place: each table's file, directory, fields
// (name and width, in the order of their numbers), index tag and what it
// is; and the field numbers by name, one enum per table.
//
// The layouts are shared with the door field for field: every field is
// character (type C, no decimals), blank padded to its width; a table is
// always addressed by field number (d4field_j, from 1), never by name.
// Every layer names a field through the enums below (fld::game::kStatus),
// never by a bare number.
#pragma once

#include "platform/table/table.h"

namespace ks {

// ---- field numbers -------------------------------------------------------------
namespace fld {

// The door table ksdoor: one row per game area.
namespace door {
enum Field : int {
  kDoorId = 1, kDoorDesc, kDoorPath, kMaxGame, kMaxAllow, kDefMoves, kDefDays,
  kRateStyle, kRounds, kTeamPlay, kTwitPath, kBullPath, kFlags,
  kCount = kFlags,
};
}  // namespace door

// The player table player, and an area's statistics pstats (the same 19
// fields).
namespace player {
enum Field : int {
  kName = 1, kRating, kRateClass, kWins, kLosses, kDraws, kAccesses, kLastDate,
  kMonitor, kForeWhite, kForeBlack, kBackWhite, kBackBlack, kIntensity,
  kBlockWhit, kBlockBlac, kStatus, kDoorid, kDoordesc,
  kCount = kDoordesc,
};
}  // namespace player
namespace pstats = player;

// An area's game table: one row per game.
namespace game {
enum Field : int {
  kGameNumbr = 1, kWhiteName, kWhiteRate, kBlackName, kBlackRate, kStatus, kFlag,
  kWhomoves, kWhiteDays, kWhiteMves, kWhiteDate, kBlackDays, kBlackMves, kBlackDate,
  kWhiteHrs, kWhiteMin, kWhiteSec, kWhiteClck, kWhiteStat, kBlackHrs, kBlackMin,
  kBlackSec, kBlackClck, kBlackStat, kMoveNumbr, kStatusGme, kRateFlag, kMsgWait,
  kPiecetaken, kCapturelst, kLastMove, kWhiteRpts, kBlackRpts,
  kCount = kBlackRpts,
};
}  // namespace game

// An area's base statistics pbase.
namespace pbase {
enum Field : int { kName = 1, kWins, kLosses, kDraws, kCount = kDraws };
}  // namespace pbase

// The rating base rbase in the home directory.
namespace rbase {
enum Field : int { kName = 1, kRating, kCount = kRating };
}  // namespace rbase

// The recalculation's scratch table tempdata.
namespace temp {
enum Field : int { kWname = 1, kBname, kOutcome, kDatetime, kCount = kDatetime };
}  // namespace temp

}  // namespace fld

// ---- field lists (in field-number order, ended by an all-zero entry) ------------
inline constexpr FIELD4INFO ksdoor[] = {
    {"door_id", 'C', 8, 0},     {"door_desc", 'C', 20, 0},  {"door_path", 'C', 60, 0},
    {"max_game", 'C', 7, 0},    {"max_allow", 'C', 2, 0},   {"def_moves", 'C', 2, 0},
    {"def_days", 'C', 2, 0},    {"rate_style", 'C', 1, 0},  {"rounds", 'C', 2, 0},
    {"team_play", 'C', 1, 0},   {"twit_path", 'C', 60, 0},  {"bull_path", 'C', 60, 0},
    {"flags", 'C', 30, 0},      {nullptr, 0, 0, 0},
};

inline constexpr FIELD4INFO playerfield[] = {
    {"name", 'C', 20, 0},       {"rating", 'C', 4, 0},      {"rate_class", 'C', 1, 0},
    {"wins", 'C', 4, 0},        {"losses", 'C', 4, 0},      {"draws", 'C', 4, 0},
    {"accesses", 'C', 5, 0},    {"last_date", 'C', 8, 0},   {"monitor", 'C', 1, 0},
    {"fore_white", 'C', 1, 0},  {"fore_black", 'C', 1, 0},  {"back_white", 'C', 1, 0},
    {"back_black", 'C', 1, 0},  {"intensity", 'C', 2, 0},   {"block_whit", 'C', 1, 0},
    {"block_blac", 'C', 1, 0},  {"status", 'C', 2, 0},      {"doorid", 'C', 8, 0},
    {"doordesc", 'C', 20, 0},   {nullptr, 0, 0, 0},
};

inline constexpr FIELD4INFO gamefield[] = {
    {"game_numbr", 'C', 7, 0},  {"white_name", 'C', 20, 0}, {"white_rate", 'C', 4, 0},
    {"black_name", 'C', 20, 0}, {"black_rate", 'C', 4, 0},  {"status", 'C', 1, 0},
    {"flag", 'C', 1, 0},        {"whomoves", 'C', 1, 0},    {"white_days", 'C', 2, 0},
    {"white_mves", 'C', 2, 0},  {"white_date", 'C', 8, 0},  {"black_days", 'C', 2, 0},
    {"black_mves", 'C', 2, 0},  {"black_date", 'C', 8, 0},  {"white_hrs", 'C', 2, 0},
    {"white_min", 'C', 2, 0},   {"white_sec", 'C', 2, 0},   {"white_clck", 'C', 8, 0},
    {"white_stat", 'C', 2, 0},  {"black_hrs", 'C', 2, 0},   {"black_min", 'C', 2, 0},
    {"black_sec", 'C', 2, 0},   {"black_clck", 'C', 8, 0},  {"black_stat", 'C', 2, 0},
    {"move_numbr", 'C', 3, 0},  {"status_gme", 'C', 2, 0},  {"rate_flag", 'C', 2, 0},
    {"msg_wait", 'C', 1, 0},    {"piecetaken", 'C', 1, 0},  {"capturelst", 'C', 10, 0},
    {"last_move", 'C', 5, 0},   {"white_rpts", 'C', 5, 0},  {"black_rpts", 'C', 5, 0},
    {nullptr, 0, 0, 0},
};

inline constexpr FIELD4INFO playerbase[] = {
    {"name", 'C', 20, 0}, {"wins", 'C', 4, 0}, {"losses", 'C', 4, 0},
    {"draws", 'C', 4, 0}, {nullptr, 0, 0, 0},
};

inline constexpr FIELD4INFO ratingbase[] = {
    {"name", 'C', 20, 0}, {"rating", 'C', 4, 0}, {nullptr, 0, 0, 0},
};

inline constexpr FIELD4INFO tempbase[] = {
    {"wname", 'C', 20, 0}, {"bname", 'C', 20, 0}, {"outcome", 'C', 1, 0},
    {"datetime", 'C', 9, 0}, {nullptr, 0, 0, 0},
};

// ---- tag arrays: one ascending tag, no filter, duplicates allowed ------------------
inline constexpr TAG4INFO ksdoor_tag[] = {{"ksdoor", "DOOR_ID", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
inline constexpr TAG4INFO player_tag[] = {{"player", "NAME", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
inline constexpr TAG4INFO game_tag[] = {{"games", "STATUS", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
inline constexpr TAG4INFO temp_tag[] = {{"tempdata", "WNAME", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};

// ---- the tables ------------------------------------------------------------------
namespace catalogue {

// In the order the check walks them.
enum Id : int { kDoor, kPlayer, kRbase, kGame, kPstats, kPbase, kTempdata, kTableCount };

enum class Place { Home, Area };

struct Table {
  Id id;
  // The name given to the library, which forms the file names from it in
  // upper case; "" for an area's game table, which is named after the
  // area's door_id.
  const char* name;
  const char* file;  // the files' base name: FILE.DBF, FILE.MDX
  const char* what;
  Place place;
  const FIELD4INFO* fields;
  int fieldCount;
  int recordLength;  // the fields' widths and the deletion flag
  const TAG4INFO* tags;
};

constexpr int CountOf(const FIELD4INFO* fields) {
  int n = 0;
  while (fields[n].name) ++n;
  return n;
}
constexpr int RecordLengthOf(const FIELD4INFO* fields) {
  int n = 1;
  for (int j = 0; fields[j].name; ++j) n += fields[j].len;
  return n;
}
// The width of field j (from 1) of a field list.
constexpr int Width(const FIELD4INFO* fields, int j) { return fields[j - 1].len; }
// Whether field j (from 1) of a field list has that name.
constexpr bool Named(const FIELD4INFO* fields, int j, const char* name) {
  const char* a = fields[j - 1].name;
  while (*a && *a == *name) ++a, ++name;
  return *a == *name;
}

constexpr Table Entry(Id id, const char* name, const char* file, const char* what, Place place,
                     const FIELD4INFO* fields, const TAG4INFO* tags) {
  return Table{id, name, file, what, place, fields, CountOf(fields), RecordLengthOf(fields), tags};
}

inline constexpr Table kTables[kTableCount] = {
    Entry(kDoor, "ksdoor", "KSDOOR", "the door table", Place::Home, ksdoor, ksdoor_tag),
    Entry(kPlayer, "player", "PLAYER", "the players", Place::Home, playerfield, player_tag),
    Entry(kRbase, "rbase", "RBASE", "the rating base", Place::Home, ratingbase, player_tag),
    Entry(kGame, "", "", "the games", Place::Area, gamefield, game_tag),
    Entry(kPstats, "pstats", "PSTATS", "the statistics", Place::Area, playerfield, player_tag),
    Entry(kPbase, "pbase", "PBASE", "the base statistics", Place::Area, playerbase, player_tag),
    Entry(kTempdata, "tempdata", "TEMPDATA", "the recalculation's scratch table", Place::Home, tempbase, temp_tag),
};
static_assert(kTables[kDoor].id == kDoor && kTables[kPlayer].id == kPlayer && kTables[kRbase].id == kRbase &&
              kTables[kGame].id == kGame && kTables[kPstats].id == kPstats && kTables[kPbase].id == kPbase &&
              kTables[kTempdata].id == kTempdata);

constexpr const Table& Of(Id id) { return kTables[id]; }

}  // namespace catalogue

// The field numbers name the lists' entries, and the lists are the door's.
static_assert(catalogue::CountOf(ksdoor) == fld::door::kCount && catalogue::RecordLengthOf(ksdoor) == 256);
static_assert(catalogue::CountOf(playerfield) == fld::player::kCount && catalogue::RecordLengthOf(playerfield) == 90);
static_assert(catalogue::CountOf(gamefield) == fld::game::kCount && catalogue::RecordLengthOf(gamefield) == 149);
static_assert(catalogue::CountOf(playerbase) == fld::pbase::kCount && catalogue::RecordLengthOf(playerbase) == 33);
static_assert(catalogue::CountOf(ratingbase) == fld::rbase::kCount && catalogue::RecordLengthOf(ratingbase) == 25);
static_assert(catalogue::CountOf(tempbase) == fld::temp::kCount && catalogue::RecordLengthOf(tempbase) == 51);
static_assert(catalogue::Named(ksdoor, fld::door::kDoorPath, "door_path") &&
              catalogue::Named(ksdoor, fld::door::kRateStyle, "rate_style") &&
              catalogue::Named(ksdoor, fld::door::kFlags, "flags"));
static_assert(catalogue::Named(playerfield, fld::player::kAccesses, "accesses") &&
              catalogue::Named(playerfield, fld::player::kIntensity, "intensity") &&
              catalogue::Named(playerfield, fld::player::kStatus, "status"));
static_assert(catalogue::Named(gamefield, fld::game::kStatus, "status") &&
              catalogue::Named(gamefield, fld::game::kWhiteClck, "white_clck") &&
              catalogue::Named(gamefield, fld::game::kBlackClck, "black_clck") &&
              catalogue::Named(gamefield, fld::game::kMoveNumbr, "move_numbr") &&
              catalogue::Named(gamefield, fld::game::kStatusGme, "status_gme"));
static_assert(catalogue::Named(playerbase, fld::pbase::kDraws, "draws") &&
              catalogue::Named(ratingbase, fld::rbase::kRating, "rating") &&
              catalogue::Named(tempbase, fld::temp::kOutcome, "outcome"));

// ---- what each field holds -------------------------------------------------------
// Every field is text on disk; what the text means, for programs that read
// the tables (the command line's JSON and CSV): a number written as decimal
// digits, a date written MM/DD/YY, or text (names, paths, code letters).
namespace catalogue {

enum class Kind : char { Text = 'T', Number = 'N', Date = 'D' };

// One letter per field, in field-number order.
inline constexpr char kDoorKinds[] = "TTTNNNNTNTTTT";
inline constexpr char kPlayerKinds[] = "TNTNNNNDNNNNNNNNTTT";
inline constexpr char kGameKinds[] = "NTNTNTNTNNDNNDNNNTNNNNTNNNNNTTTTT";
inline constexpr char kPbaseKinds[] = "TNNN";
inline constexpr char kRbaseKinds[] = "TN";
inline constexpr char kTempKinds[] = "TTTT";

constexpr int Length(const char* s) {
  int n = 0;
  while (s[n]) ++n;
  return n;
}

// What field j (from 1) of table id holds; Text for a field not known here.
constexpr Kind KindOf(Id id, int j) {
  const char* kinds = id == kDoor                   ? kDoorKinds
                      : id == kPlayer || id == kPstats ? kPlayerKinds
                      : id == kGame                  ? kGameKinds
                      : id == kPbase                 ? kPbaseKinds
                      : id == kRbase                 ? kRbaseKinds
                      : id == kTempdata              ? kTempKinds
                                                     : "";
  return j >= 1 && j <= Length(kinds) ? static_cast<Kind>(kinds[j - 1]) : Kind::Text;
}

}  // namespace catalogue

static_assert(catalogue::Length(catalogue::kDoorKinds) == fld::door::kCount &&
              catalogue::Length(catalogue::kPlayerKinds) == fld::player::kCount &&
              catalogue::Length(catalogue::kGameKinds) == fld::game::kCount &&
              catalogue::Length(catalogue::kPbaseKinds) == fld::pbase::kCount &&
              catalogue::Length(catalogue::kRbaseKinds) == fld::rbase::kCount &&
              catalogue::Length(catalogue::kTempKinds) == fld::temp::kCount);
static_assert(catalogue::KindOf(catalogue::kGame, fld::game::kGameNumbr) == catalogue::Kind::Number &&
              catalogue::KindOf(catalogue::kGame, fld::game::kWhiteDate) == catalogue::Kind::Date &&
              catalogue::KindOf(catalogue::kGame, fld::game::kBlackDate) == catalogue::Kind::Date &&
              catalogue::KindOf(catalogue::kGame, fld::game::kWhiteClck) == catalogue::Kind::Text &&
              catalogue::KindOf(catalogue::kGame, fld::game::kStatusGme) == catalogue::Kind::Number &&
              catalogue::KindOf(catalogue::kPlayer, fld::player::kLastDate) == catalogue::Kind::Date &&
              catalogue::KindOf(catalogue::kPstats, fld::pstats::kWins) == catalogue::Kind::Number &&
              catalogue::KindOf(catalogue::kPlayer, fld::player::kRateClass) == catalogue::Kind::Text &&
              catalogue::KindOf(catalogue::kDoor, fld::door::kMaxGame) == catalogue::Kind::Number &&
              catalogue::KindOf(catalogue::kDoor, fld::door::kRateStyle) == catalogue::Kind::Text);

}  // namespace ks
