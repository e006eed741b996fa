// DBASERTN: the door's tables (files, directories, fields, tags), their
// create and open routines, the global handles, the field helpers and the
// record modules of areas, players, statistics and games.
//
// The system's state is module-level globals, as the door's tools have
// always kept it. They live in namespace ks (a global named `index` would
// clash with the C library's index()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "door/CATALOGUE.h"
#include "platform/table/fileio.h"
#include "platform/table/table.h"

namespace ks {

// ---- library context, directories, handles --------------------------------
extern CODE4 CodeBase;
extern char CWD[128];        // the home directory
extern char DOORPATH[61];    // the current area's directory (door_path)
extern char DOOR_ID[9];      // the current area's identifier
extern char RSTYLE[2];       // the current area's rate_style letter
// Room for a full file path (a table's, a directory's).
inline constexpr std::size_t kPathSize = 256;

// The home directory as a path ("." when CWD is empty).
std::string Home();
// A path as messages show it: from the home directory when it lies inside.
std::string Shown(const std::string& path);

extern DATA4* data;     extern INDEX4* index;     extern FIELD4* field;
extern DATA4* psdata;   extern INDEX4* psindex;   extern FIELD4* psfield;
extern DATA4* pbdata;   extern INDEX4* pbindex;   extern FIELD4* pbfield;
extern DATA4* rdata;    extern INDEX4* rindex;    extern FIELD4* rfield;

// ---- current rows -----------------------------------------------------------
extern std::int32_t KSRECNO;  // current area row (1 at start)
extern std::int32_t PLRECNO;  // current player row (1 at start)
extern std::int32_t GMRECNO;  // current game row
extern std::int32_t PSRECNO;  // current pstats / pbase row
extern std::int16_t kscom;    // monitor flag part of the player read last

// Closes the table the handles hold (its changes written first, as d4close
// does) and nulls all three, so that no handle is left naming a closed
// table. d4close's code; 0 when the handles held none.
int CloseTable(DATA4*& d, INDEX4*& i, FIELD4*& f);

// ---- table catalogue: CATALOGUE.h (field lists, tags, field numbers) -------

// ---- an area as a value -------------------------------------------------------
// One game area: a row of the door table as it was read. The full-screen
// program's current area is the same thing held in KSRECNO, DOOR_ID,
// DOORPATH and RSTYLE (CurrentArea, SetCurrentArea); below the screen an
// area is passed as this value.
struct Area {
  std::int32_t row = 0;
  char id[sizeof DOOR_ID] = {};    // door_id as stored
  char dir[sizeof DOORPATH] = {};  // door_path, trailing blanks removed
  char style[sizeof RSTYLE] = {};  // the rate_style letter
};
// Row `row` of the door table open on door (outside its rows: a blank area
// of that row). A DOS drive path makes the drive table current, as an area
// is entered through it.
Area ReadArea(DATA4* door, std::int32_t row);
// The same from the door table, opened for it (on the shared handles) and
// closed again.
Area ReadArea(std::int32_t row);
// The current area as the globals hold it, and the globals set from an area.
Area CurrentArea();
void SetCurrentArea(const Area& area);

// The handles an open routine opened: both set (a table with a working
// index), or both null with code saying why (CodeBase.error_code as the
// open left it). created: the table was missing and has been made.
struct Handles {
  DATA4* data = nullptr;
  INDEX4* index = nullptr;
  int code = 0;
  bool created = false;
};

// The open routines of an area's tables, by value: the table of that area,
// as the global-writing routines below open it for the current area
// (OpenGame, OpenPstats, OpenPlayerBase), their handles returned. Nothing
// global is read or written but the library's context. A pstats that can
// be neither made nor opened is the caller's failure (PstatsLost is not
// told). An area with no directory here, or (game table) a blank
// identifier: no handles, code e4open, nothing made, no message.
Handles OpenAreaTable(catalogue::Id id, const Area& area);
// The same for a table of the home directory (kDoor, kPlayer, kRbase), as
// OpenDoor, OpenPlayer and OpenRatingBase open it: a missing one is made
// (a new player table with its one blank row).
Handles OpenHomeTable(catalogue::Id id);
// The create routine of an area's table (kGame, kPstats, kPbase) at the
// area's directory (made first when it is missing): 0 or the library's code.
int CreateAreaTable(catalogue::Id id, const Area& area);

// ---- start-up, create and open ----------------------------------------------
// Start-up of the database layer: d4init, the library settings, CWD from the
// current directory, KSRECNO and PLRECNO 1, then ConfigFile(0) (the screen is
// the full-screen program's own: InitBrowse first).
void InitCodeBase();
// The same start without the screen and the configuration file (tools).
void InitDatabase();

// The open routines. Each either leaves its table open with a working
// index in its handles (data/index, psdata/psindex, ...), or leaves both
// handles null with CodeBase.error_code non-zero after the failure was
// reported once through REPORT (by the table library, with the file and
// what is wrong). A table that is missing is created, silently, as always;
// one that exists but cannot be used (not a regular file, unreadable,
// damaged) is reported and left as it is, never created over. An index
// that cannot be used is kept aside (NAME.MDX.BAD) and rebuilt from the
// rows, and reported; when that fails the table is closed again.
void OpenDoor();
std::int16_t OpenPlayer();
// -1 when the game table had to be created, or when it cannot be opened
// (null handles); 0 when it was opened.
std::int16_t OpenGame();
// pstats that is missing and can neither be created nor opened: psdata
// stays null, CodeBase.error_code says why, and PstatsLost is told (the
// full-screen program ends: clear screen, "1", status 1; a batch run at
// work stops there and puts its tables back).
void OpenPstats();
std::int16_t OpenPlayerBase();
std::int16_t OpenRatingBase();
// Told when pstats is missing and can be neither created nor opened, after
// the failure has been reported and psdata left null with
// CodeBase.error_code saying why: the full-screen program ends there
// (BROWSE sets it). Null: the failure is the caller's, as for any table.
extern void (*PstatsLost)();

// A table opened only to be read, by a command that changes nothing (the
// standings, a rating history): the data file of the home directory's
// table, or of the current area's (a game table named after DOOR_ID), on
// its own, never its index, never made, never written. Null when there is
// no such file (*missing true: it reads as an empty table; also for an
// area with no directory here or a blank identifier) or when it cannot be
// used (*missing false: reported, the code in CodeBase.error_code). With
// lock, the data file is first held under a whole-file read lock in it
// (waiting up to wait seconds for another program's write lock: e4locked,
// reported), so that another program's write is either wholly before or
// wholly after what is read; the lock goes with *lock. The read-only
// commands also never open the temporary table of a recalculation.
DATA4* OpenToRead(catalogue::Id id, bool* missing, double wait = 0, table::io::File* lock = nullptr);
// The same for a table of the given area (a home table: area unused).
DATA4* OpenToRead(catalogue::Id id, const Area& area, bool* missing, double wait = 0,
                  table::io::File* lock = nullptr);

// The create routines: the table made at its place (the area's directory
// first when it is missing); 0, or the table library's code (e4create when
// the name is taken or the place cannot be had).
int CreateDoorMaster();
int CreatePlayerMaster();
int CreateGameMaster();
int CreateStatsMaster();
int CreatePlayerBaseFile();
int CreateRatingBaseFile();

// The current area's directory: DOORPATH (trailing blanks removed, '\\' read
// as '/') taken from the home directory when relative, as it stands when
// absolute; a blank DOORPATH names the home directory; a DOS drive path
// through the drive table (DRIVES.h). With create, missing directory levels
// are made (upper-case names). False when the path does not fit in kPathSize,
// or names no directory of this machine (a drive that is not mapped, a
// network path): then nothing is made, and the area's open routines leave
// their handles null (error_code e4open) without a message.
bool AreaDirectory(char* out, std::size_t size, bool create);
bool AreaDirectory(const Area& area, char* out, std::size_t size, bool create);
// The base name of the current area's game table: DOOR_ID without trailing
// blanks, every character that cannot be in a DOS file name ('\\', '/',
// ':', '*', '?', '"', '<', '>', '|', '.', control codes) replaced by '_'.
// False for a blank identifier, which names no table.
bool GameTableName(char* out, std::size_t size);
bool GameTableName(const Area& area, char* out, std::size_t size);

// The text of the field in `field` without trailing blanks, as a new string
// (free with delete[]); null when no memory is left for it. (The record
// routines read their fields without allocating.)
char* SetCbaseData();
// n blanks (one blank for n 0 or 1, at most 85), as a new string (free with
// delete[]); null when no memory is left for it.
char* initstring(int n);

// ---- records (the dialogs' data records, copied as one block) ----------------
#pragma pack(push, 1)
struct DoorRecord {
  char door_id[9];
  char door_desc[21];
  char door_path[61];
  char max_game[8];
  char max_allow[3];
  char def_moves[3];
  char def_days[3];
  char twit_path[61];
  char bull_path[61];
  std::uint16_t rate_style;        // 0 Rated, 1 Unrated, 2 Tournament
  std::uint16_t suspend_activity;  // 0 Yes, 1 No
  std::uint16_t computer_play;     // 0 Yes, 1 No
  std::uint16_t team_play;         // 0 Yes, 1 No
};
static_assert(sizeof(DoorRecord) == 9 + 21 + 61 + 8 + 3 + 3 + 3 + 61 + 61 + 4 * 2);

struct PlayerRecord {
  char name[21];
  char rating[5];
  char base_rating[5];
  std::uint16_t rate_class;  // 0 M .. 6 E, 7 P
  char wins[5];
  char losses[5];
  char draws[5];
  char accesses[6];
  char last_date[9];
  char status[3];
  char doorid[9];
  char doordesc[21];
  std::uint16_t monitor;
  std::uint16_t intensity;
  std::uint16_t block_whit;
  std::uint16_t fore_white;
  std::uint16_t back_white;
  std::uint16_t block_blac;
  std::uint16_t fore_black;
  std::uint16_t back_black;
};
static_assert(sizeof(PlayerRecord) ==
              21 + 5 + 5 + 2 + 5 + 5 + 5 + 6 + 9 + 3 + 9 + 21 + 8 * 2);

struct StatsRecord {
  char name[21];
  char wins[5];
  char losses[5];
  char draws[5];
};
static_assert(sizeof(StatsRecord) == 21 + 5 + 5 + 5);

struct GameStatusRecord {
  char name[21];
  std::uint16_t action;  // 0 Activate, 1 Suspend, 2 Delete
};
static_assert(sizeof(GameStatusRecord) == 21 + 2);

struct GameRecord {
  char white_name[21];
  char white_rate[5];
  char black_name[21];
  char black_rate[5];
  std::uint16_t status;      // 0 A, 1 C, 2 J, 3 D, 4 S
  std::uint16_t whomoves;    // 0 W, 1 B
  std::uint16_t status_gme;  // 0..7
  std::uint16_t white_stat;
  std::uint16_t black_stat;
  std::uint16_t flag;
  std::uint16_t rate_flag;
  std::uint16_t msg_wait;
  char move_numbr[4];
  char last_move[6];
  char white_date[9];
  char white_clck[9];
  char white_hrs[3];
  char white_min[3];
  char white_sec[3];
  char black_date[9];
  char black_clck[9];
  char black_hrs[3];
  char black_min[3];
  char black_sec[3];
};
static_assert(sizeof(GameRecord) ==
              21 + 5 + 21 + 5 + 8 * 2 + 4 + 6 + 9 + 9 + 3 + 3 + 3 + 9 + 9 + 3 + 3 + 3);
#pragma pack(pop)

// The record routines below open their table, work on the row that the
// record-number global names and close the table again. When stepping and
// clamping leave no row (an empty table gives record number 0) or the row
// does not exist, a read fills the record as from a blank row and a write
// changes nothing (kNoRow).
//
// Rows another program changed: the door writes the same tables while a
// dialog shows a row. Each kind of record routine keeps the row it read
// (or appended) last, and a write first compares the row on disk with it:
// when another program changed the row meanwhile, nothing is written
// (kRowChanged), so that the fields the dialog does not show are not put
// back to their old values behind anyone's back. The dialog then asks
// whether to overwrite the row (ForgetRowRead, then the write again) or to
// show it as it is now (a read). An add routine hands out the number the
// new row has once written: after rows another program appended meanwhile.
//
// Every write and add is made under the table's locks (the door, when it
// locks, waits; the row is compared and written with nobody writing in
// between). When another program holds them for longer than the library
// waits, nothing is written (kLocked; the library has said so), and an add
// routine leaves its record number 0, so that no write follows into
// another row.
enum : std::int16_t { kRowWritten = 0, kRowChanged = 1, kNoRow = 2, kLocked = 3 };
// The next write of kind writes whatever the row on disk holds now.
void ForgetRowRead(catalogue::Id kind);

// ---- areas ------------------------------------------------------------------
void ReadDoorPath();
// The same from a door table already open on its own handle (a walk over
// every area that opens other tables on the shared handles meanwhile).
void ReadDoorPathOf(DATA4* door);
// The current area (KSRECNO, DOOR_ID, DOORPATH, RSTYLE) as it is now, given
// back when the object goes: for a walk over the areas that leaves the
// caller's choice as it was.
class KeepCurrentArea {
 public:
  KeepCurrentArea() : kept_(CurrentArea()) {}
  ~KeepCurrentArea() { SetCurrentArea(kept_); }
  KeepCurrentArea(const KeepCurrentArea&) = delete;
  KeepCurrentArea& operator=(const KeepCurrentArea&) = delete;

 private:
  Area kept_;
};
void AddDoorRecord();
void ReadDoorRecord(DoorRecord* rec, long step);
std::int16_t WriteDoorRecord(DoorRecord* rec);
void InitDoorData(DoorRecord* rec);

// ---- players ----------------------------------------------------------------
void InitPlayerData(PlayerRecord* rec);
void ReadPlayerRecord(PlayerRecord* rec, long step);
std::int16_t WritePlayerRecord(PlayerRecord* rec);
void AddPlayerRecord();
// The rbase rating of the player name (four blanks when none) into rating.
void BaseRatingOf(const char* name, char rating[5]);
// The same as a new string (delete[]); null when no memory is left for it.
char* ReadPlayerBaseRating(const char* name);
void AddPlayerBaseRating(const char* name, const char* rating);

// ---- statistics -------------------------------------------------------------
void ReadPlayerStats(StatsRecord* rec, long step);
std::int16_t WritePlayerStats(StatsRecord* rec);
void ReadPlayerBase(StatsRecord* rec, long step);
std::int16_t WritePlayerBase(StatsRecord* rec);
void AddPlayerBaseRecord();

// ---- player game status -----------------------------------------------------
void ReadPlayerNameGS(GameStatusRecord* rec);

// ---- games ------------------------------------------------------------------
std::int16_t ReadGameRecord(GameRecord* rec, long delta);
std::int16_t WriteGameRecord(GameRecord* rec);

}  // namespace ks
