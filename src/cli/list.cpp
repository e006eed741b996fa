// kssys list areas|players|games AREA|stats AREA: the rows of a table, for
// people or for programs.
//
// A listing changes nothing: it reads the data file as it is on disk (no
// open routine, so nothing is created and no index rebuilt), under a
// whole-file read lock while it reads, and needs no index; it says when the
// index does not match the rows. Rows are written as they are read, so a
// listing's memory does not grow with the table; only --sort holds the
// rows it sorts (with --limit N, never many more than N).
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CLI.h"
#include "cli/areas.h"
#include "cli/command.h"
#include "cli/output.h"
#include "cli/readonly.h"
#include "door/DBASERTN.h"
#include "door/DRIVES.h"
#include "door/REPORT.h"
#include "platform/dos/dos.h"
#include "platform/table/fileio.h"
#include "platform/table/inspect.h"
#include "platform/table/mdx.h"

namespace ks::cli {

namespace {

namespace io = ks::table::io;

// A column of the table for people: the field and its heading.
struct PeopleColumn {
  int field;
  const char* heading;
};

struct Listing {
  const char* what;
  catalogue::Id table;
  bool needsArea;
  std::vector<PeopleColumn> columns;
};

const Listing* FindListing(const std::string& what) {
  using namespace fld;
  static const std::vector<Listing> listings = {
      {"areas", catalogue::kDoor, false,
       {{door::kDoorId, "ID"}, {door::kDoorDesc, "DESCRIPTION"}, {door::kDoorPath, "DIRECTORY"},
        {door::kRateStyle, "STYLE"}, {door::kMaxGame, "MAX GAMES"}}},
      {"players", catalogue::kPlayer, false,
       {{player::kName, "NAME"}, {player::kRating, "RATING"}, {player::kRateClass, "CLASS"},
        {player::kWins, "WINS"}, {player::kLosses, "LOSSES"}, {player::kDraws, "DRAWS"},
        {player::kLastDate, "LAST DATE"}}},
      {"games", catalogue::kGame, true,
       {{game::kGameNumbr, "GAME"}, {game::kWhiteName, "WHITE"}, {game::kBlackName, "BLACK"},
        {game::kStatus, "STATUS"}, {game::kStatusGme, "RESULT"}, {game::kMoveNumbr, "MOVE"},
        {game::kWhiteDate, "WHITE DATE"}, {game::kBlackDate, "BLACK DATE"}}},
      {"stats", catalogue::kPstats, true,
       {{pstats::kName, "NAME"}, {pstats::kWins, "WINS"}, {pstats::kLosses, "LOSSES"},
        {pstats::kDraws, "DRAWS"}}},
  };
  for (const Listing& l : listings)
    if (what == l.what) return &l;
  return nullptr;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The style letter of an area as the area dialog names it.
std::string StyleName(std::string_view letter) {
  if (letter == "R") return "Rated";
  if (letter == "C") return "Unrated";
  if (letter == "T") return "Tournament";
  return std::string(letter);
}

// A field of the data file as read from its header, with what it holds.
struct FieldAt {
  std::string name;  // lower case
  Kind kind = Kind::Text;
  int offset = 0;
  int width = 0;
};

std::string_view ValueIn(const char* row, const FieldAt& f) {
  return std::string_view(row + f.offset, static_cast<std::size_t>(f.width));
}

// --where FIELD=VALUE: the field's value is VALUE as what it holds reads
// it: the same number, the same date (VALUE as YYYY-MM-DD or as stored),
// the same text without regard to case and padding.
struct Condition {
  std::size_t field;
  std::string value;
  bool holds(const char* row, const std::vector<FieldAt>& fields) const {
    const FieldAt& f = fields[field];
    std::string_view v = ValueIn(row, f);
    if (f.kind == Kind::Number) {
      long long a = 0, b = 0;
      if (NumberOf(v, &a) && NumberOf(value, &b)) return a == b;
    } else if (f.kind == Kind::Date) {
      std::string iso = IsoDate(v);
      if (!iso.empty() && iso == value) return true;
    }
    std::string text = Utf8(Unpadded(v));
    std::string_view want = Unpadded(value);
    return text.size() == want.size() && ::strncasecmp(text.data(), want.data(), want.size()) == 0;
  }
};

// The order of two values of a field for --sort: numbers by value before
// any text that is no number, dates by day, texts by their bytes without
// regard to case.
int CompareValues(Kind kind, std::string_view a, std::string_view b) {
  a = Unpadded(a);
  b = Unpadded(b);
  if (kind == Kind::Number) {
    long long x = 0, y = 0;
    bool nx = NumberOf(a, &x), ny = NumberOf(b, &y);
    if (nx && ny) return x < y ? -1 : x > y ? 1 : 0;
    if (nx != ny) return nx ? -1 : 1;
  } else if (kind == Kind::Date) {
    std::string x = IsoDate(a), y = IsoDate(b);
    if (!x.empty() && !y.empty()) return x.compare(y) < 0 ? -1 : x == y ? 0 : 1;
    if (x.empty() != y.empty()) return x.empty() ? 1 : -1;
  }
  std::size_t n = std::min(a.size(), b.size());
  int c = ::strncasecmp(a.data(), b.data(), n);
  if (c) return c < 0 ? -1 : 1;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The choices of one listing, checked against the table's fields.
struct Choice {
  Format format = Format::Table;
  bool raw = false, crlf = false, desc = false;
  long limit = -1;
  std::vector<std::size_t> shown;  // fields for programs (all when not chosen)
  bool fieldsChosen = false;
  std::vector<std::size_t> sortBy;
  std::vector<Condition> where;
};

// Splits "a,b,c".
std::vector<std::string> Names(const std::string& list) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= list.size()) {
    std::size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    out.push_back(Lower(std::string(Unpadded(std::string_view(list).substr(at, comma - at)))));
    at = comma + 1;
  }
  return out;
}

// The field named name, or a usage message.
std::string FieldNamed(const std::vector<FieldAt>& fields, const std::string& name, const char* option,
                       std::size_t* at) {
  for (std::size_t j = 0; j < fields.size(); ++j)
    if (fields[j].name == name) {
      *at = j;
      return "";
    }
  std::string known;
  for (const FieldAt& f : fields) known += (known.empty() ? "" : ", ") + f.name;
  return std::string(option) + ": no field '" + name + "'; the fields are: " + known;
}

std::string MakeChoice(const Invocation& inv, const std::vector<FieldAt>& fields, Choice* c) {
  for (const auto& [name, value] : inv.given) {
    if (name == "fields") {
      c->fieldsChosen = true;
      c->shown.clear();
      for (const std::string& n : Names(value)) {
        std::size_t at = 0;
        if (std::string why = FieldNamed(fields, n, "--fields", &at); !why.empty()) return why;
        c->shown.push_back(at);
      }
    } else if (name == "sort") {
      c->sortBy.clear();
      for (const std::string& n : Names(value)) {
        std::size_t at = 0;
        if (std::string why = FieldNamed(fields, n, "--sort", &at); !why.empty()) return why;
        c->sortBy.push_back(at);
      }
    } else if (name == "where") {
      std::size_t eq = value.find('=');
      if (eq == std::string::npos || eq == 0) return "--where: '" + value + "' is not FIELD=VALUE";
      std::size_t at = 0;
      if (std::string why = FieldNamed(fields, Lower(value.substr(0, eq)), "--where", &at); !why.empty())
        return why;
      c->where.push_back({at, value.substr(eq + 1)});
    }
  }
  if (!c->fieldsChosen)
    for (std::size_t j = 0; j < fields.size(); ++j) c->shown.push_back(j);
  return "";
}

// Where the listing's table is: its data file and index. false (with the
// message of the failure in *why) when the area's directory is not there.
bool TableFiles(const Listing& l, const Area& area, std::string* dbf, std::string* mdx, std::string* why) {
  std::string dir = CWD[0] ? CWD : ".";
  std::string base = catalogue::Of(l.table).file;
  if (l.needsArea) {
    char d[256];
    if (!AreaDirectory(area, d, sizeof d, false)) {
      *why = "area " + Utf8(Unpadded(area.id)) + " has no directory on this machine";
      return false;
    }
    dir = d;
    dos::Status st = dos::targetStatus(dos::resolve(dir));
    if (!st.isDirectory()) {
      *why = "area " + Utf8(Unpadded(area.id)) + ": its directory " + dir + " is not there";
      return false;
    }
    if (l.table == catalogue::kGame) {
      char name[16];
      if (!GameTableName(area, name, sizeof name)) {
        *why = "the area has no identifier, so no game table";
        return false;
      }
      base = name;
    }
  }
  *dbf = dos::resolve(dir + "/" + base + ".DBF");
  *mdx = dos::resolve(dir + "/" + base + ".MDX");
  return true;
}

// A row held for sorting: its number, flag and the bytes of the record.
struct Held {
  long recno;
  std::string row;
};

// The options of a listing, checked against each other (not yet against
// the table's fields): "" or what is wrong.
std::string ReadOptions(const Invocation& inv, Choice* c) {
  if (inv.has("csv") && inv.has("json")) return "give --csv or --json, not both";
  c->format = inv.has("csv") ? Format::Csv : inv.has("json") ? Format::Json : Format::Table;
  c->raw = inv.has("raw");
  c->crlf = inv.has("crlf");
  c->desc = inv.has("desc");
  if (inv.has("limit")) {
    std::string v = inv.value("limit");
    long long n = 0;
    if (!NumberOf(v, &n) || n < 0) return "--limit: '" + v + "' is not a number of rows";
    c->limit = static_cast<long>(std::min<long long>(n, 1L << 30));
  }
  if (c->raw && c->format == Format::Table) return "--raw is for --csv or --json";
  if (c->crlf && c->format != Format::Csv) return "--crlf is for --csv";
  if (c->desc && !inv.has("sort")) return "--desc needs --sort";
  return "";
}

// One listing at work: the table's files and fields, the columns, the rows
// written as they are read (or held, sorted, and written after).
class ListRun {
 public:
  ListRun(Session& s, const Listing& l) : s_(s), l_(l), t_(catalogue::Of(l.table)) {}
  int run();

 private:
  int readFields();
  void chooseColumns();
  std::vector<std::string> cellsOf(long recno, const char* row) const;
  void write(long recno, const char* row);
  bool selected(const char* row) const;
  bool before(const Held& a, const Held& b) const;
  void trim();
  int pass(int which);
  void noteIndex() const;
  void writeHeld();
  int listRows();

  Session& s_;
  const Listing& l_;
  const catalogue::Table& t_;
  Area area_;  // the listing's area (a table of an area)
  Choice c_;
  std::string dbf_, mdx_;
  io::File lockFile_;
  std::vector<FieldAt> fields_;
  table::DataFacts data_;
  table::IndexFacts index_;
  bool missing_ = false;
  // The columns for people: the listing's, or the fields chosen.
  std::vector<std::size_t> people_;
  std::vector<std::string> headings_ = {"#"};
  std::vector<bool> right_ = {true};
  std::unique_ptr<RowWriter> programs_;
  std::unique_ptr<TableWriter> table_;
  std::vector<std::string_view> values_;
  std::vector<Held> held_;
  long listed_ = 0;
  bool stoppedEarly_ = false;
};

// The table's fields from its header, the table locked for reading; a
// table not there yet has the catalogue's fields and no rows.
int ListRun::readFields() {
  missing_ = !dos::exists(dbf_.c_str());
  if (!missing_) {
    if (io::Error e = lockFile_.open(dbf_)) {
      if (e.code() != e4open) return s_.failed(FromHome(dbf_) + ": " + e.text() + "; nothing listed");
      missing_ = true;
    }
  }
  if (missing_) {
    for (int j = 1; j <= t_.fieldCount; ++j)
      fields_.push_back({t_.fields[j - 1].name, catalogue::KindOf(l_.table, j), 0, 0});
    return 0;
  }
  // Another program at work on the table (the door's library, or a run of
  // this program writing it) is waited for, as --wait says (a few
  // seconds by default): what is read is the table between two changes.
  const Invocation& inv = s_.inv();
  double wait = inv.waitSeconds != 0 ? inv.waitSeconds : kTableWait;
  if (io::Error e = lockFile_.lock(false, wait)) {
    if (e.code() == e4locked) return s_.busy("another program is writing " + FromHome(dbf_) + "; nothing listed, try again");
    return s_.failed(FromHome(dbf_) + ": it cannot be locked for reading (" + e.text() + "); nothing listed");
  }
  long offset = -1;
  std::string why;
  if (int rc = table::readHeader(lockFile_, lockFile_.size(), &data_.header, &why, &offset))
    return s_.failed(FromHome(dbf_) + ": " + (rc == e4format ? "not a dBASE IV table" : why.empty() ? "it cannot be read" : why) +
                     "; nothing listed");
  for (std::size_t j = 0; j < data_.header.fields.size(); ++j) {
    const table::FieldDef& f = data_.header.fields[j];
    FieldAt a{Lower(f.name), Kind::Text, f.offset, f.width};
    int n = static_cast<int>(j) + 1;
    if (n <= t_.fieldCount && a.name == t_.fields[n - 1].name) a.kind = catalogue::KindOf(l_.table, n);
    fields_.push_back(a);
  }
  return 0;
}

void ListRun::chooseColumns() {
  if (c_.fieldsChosen) {
    people_ = c_.shown;
    for (std::size_t j : people_) {
      std::string h = fields_[j].name;
      for (char& ch : h) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      headings_.push_back(h);
      right_.push_back(fields_[j].kind == Kind::Number);
    }
    return;
  }
  for (const PeopleColumn& pc : l_.columns) {
    const char* name = t_.fields[pc.field - 1].name;
    for (std::size_t j = 0; j < fields_.size(); ++j) {
      if (fields_[j].name != name) continue;
      people_.push_back(j);
      headings_.push_back(pc.heading);
      right_.push_back(fields_[j].kind == Kind::Number);
      break;
    }
  }
}

std::vector<std::string> ListRun::cellsOf(long recno, const char* row) const {
  bool areas = l_.table == catalogue::kDoor;
  std::vector<std::string> cells = {std::to_string(recno) + (row[0] == '*' ? "*" : "")};
  for (std::size_t j : people_) {
    std::string_view v = Unpadded(ValueIn(row, fields_[j]));
    cells.push_back(areas && fields_[j].name == "rate_style" ? StyleName(v) : Utf8(v));
  }
  return cells;
}

void ListRun::write(long recno, const char* row) {
  if (c_.format == Format::Table) {
    table_->row(cellsOf(recno, row));
    return;
  }
  for (std::size_t k = 0; k < c_.shown.size(); ++k) values_[k] = ValueIn(row, fields_[c_.shown[k]]);
  programs_->row(recno, row[0] == '*', values_);
}

bool ListRun::selected(const char* row) const {
  for (const Condition& w : c_.where)
    if (!w.holds(row, fields_)) return false;
  return true;
}

bool ListRun::before(const Held& a, const Held& b) const {
  for (std::size_t k : c_.sortBy) {
    int r = CompareValues(fields_[k].kind, ValueIn(a.row.data(), fields_[k]), ValueIn(b.row.data(), fields_[k]));
    if (r) return c_.desc ? r > 0 : r < 0;
  }
  return a.recno < b.recno;
}

// The rows held for a sort with a limit: no more than the limit kept.
void ListRun::trim() {
  if (c_.limit < 0 || held_.size() <= static_cast<std::size_t>(c_.limit)) return;
  auto order = [this](const Held& a, const Held& b) { return before(a, b); };
  std::nth_element(held_.begin(), held_.begin() + c_.limit, held_.end(), order);
  held_.resize(static_cast<std::size_t>(c_.limit));
}

// One pass over the rows: 0 measures the columns for people, 1 writes the
// rows (or holds them to be sorted).
int ListRun::pass(int which) {
  long n = 0;
  bool sorting = !c_.sortBy.empty();
  bool withIndex = which == 1 && c_.where.empty() && c_.limit < 0;
  if (which == 1 && c_.format == Format::Table && !sorting) table_->heading();
  table::inspectTable(dbf_, withIndex ? mdx_ : "", "", [&](long rec, const char* row, bool past) {
    if (past) return 1;
    // A reader that has gone (a closed pipe, a full disk): no use
    // reading on; the run fails at its end for it.
    if (which == 1 && (rec & 4095) == 0 && std::ferror(stdout)) {
      stoppedEarly_ = true;
      return 1;
    }
    if (!selected(row)) return 0;
    if (c_.limit >= 0 && !sorting && n >= c_.limit) {
      stoppedEarly_ = true;
      return 1;
    }
    ++n;
    if (which == 0) {
      table_->measure(cellsOf(rec, row));
    } else if (sorting) {
      held_.push_back({rec, std::string(row, static_cast<std::size_t>(data_.header.recordLength))});
      if (c_.limit >= 0 && held_.size() >= 2 * static_cast<std::size_t>(c_.limit) + 1024) trim();
    } else {
      write(rec, row);
    }
    return 0;
  }, &data_, withIndex ? &index_ : nullptr);
  if (data_.code != 0) return s_.failed(FromHome(dbf_) + ": " + data_.what + "; nothing more listed");
  listed_ = n;
  if (withIndex && !stoppedEarly_) noteIndex();
  return 0;
}

// An index that was walked with the rows and did not match them.
void ListRun::noteIndex() const {
  bool stale = index_.code != 0 || !index_.matches;
  if (index_.code == e4open)
    report::Note(0, FromHome(mdx_).c_str(), "the index is missing (kssys reindex makes it)");
  else if (stale)
    report::Note(0, FromHome(mdx_).c_str(),
                 ((index_.code ? index_.what : std::string("the index does not match the rows")) +
                  "; the rows were listed without it (kssys check --repair rebuilds it)")
                     .c_str());
}

void ListRun::writeHeld() {
  trim();
  std::sort(held_.begin(), held_.end(), [this](const Held& a, const Held& b) { return before(a, b); });
  if (c_.format == Format::Table) {
    for (const Held& h : held_) table_->measure(cellsOf(h.recno, h.row.data()));
    table_->heading();
  }
  for (const Held& h : held_) write(h.recno, h.row.data());
  listed_ = static_cast<long>(held_.size());
}

int ListRun::listRows() {
  // The index is only walked once, block by block, to compare it with the
  // rows: a small cache keeps the memory flat whatever its size.
  table::setIndexCacheBlocks(256);
  bool sorting = !c_.sortBy.empty();
  bool measuring = c_.format == Format::Table && !sorting;
  // The first pass measures the columns for people; then the rows are
  // written (or, sorted, held and written after).
  for (int which = measuring ? 0 : 1; which < 2; ++which)
    if (int status = pass(which)) return status;
  if (sorting) writeHeld();
  if (data_.pastRows > 0)
    report::Note(0, FromHome(dbf_).c_str(),
                 (std::to_string(data_.pastRows) + " whole rows lie past its record count; they were not listed")
                     .c_str());
  return 0;
}

int ListRun::run() {
  const Invocation& inv = s_.inv();
  if (std::string why = ReadOptions(inv, &c_); !why.empty()) return s_.usage(why);
  if (int status = s_.checkHome()) return status;
  if (l_.needsArea) {
    long recno = 0;
    if (int status = FindArea(s_, inv.args[1], &recno)) return status;
    if (!SelectArea(recno, &area_)) return s_.failed("the door table cannot be read; nothing listed");
    drives::AreaReachable(area_, true);  // an area on a drive with no directory here: how to map it
  }
  std::string why;
  if (!TableFiles(l_, area_, &dbf_, &mdx_, &why)) return s_.failed(why + "; nothing listed");
  if (int status = readFields()) return status;
  if (std::string bad = MakeChoice(inv, fields_, &c_); !bad.empty()) return s_.usage(bad);
  if (missing_)
    report::Note(0, FromHome(dbf_).c_str(), "the table is not there yet (it is made empty when first used): no rows");
  chooseColumns();
  std::vector<Column> columns;
  for (std::size_t j : c_.shown) columns.push_back({fields_[j].name, fields_[j].kind});
  programs_ = std::make_unique<RowWriter>(stdout, c_.format, columns, c_.raw, c_.crlf);
  table_ = std::make_unique<TableWriter>(stdout, headings_, right_);
  values_.resize(c_.shown.size());
  if (!missing_) {
    if (int status = listRows()) return status;
  } else if (c_.format == Format::Table) {
    table_->heading();
  }
  lockFile_.close();
  if (c_.format == Format::Table && listed_ == 0) std::fputs("(no rows)\n", stdout);
  programs_->end();
  return s_.finish();
}

}  // namespace

int RunList(Session& s) {
  const std::vector<std::string>& args = s.inv().args;
  const Listing* l = FindListing(args[0]);
  if (!l) return s.usage("no listing '" + args[0] + "'; give areas, players, games AREA or stats AREA");
  if (l->needsArea && args.size() < 2) return s.usage(std::string("list ") + l->what + " needs an AREA");
  if (!l->needsArea && args.size() > 1) return s.usage("unexpected argument '" + args[1] + "'");
  return ListRun(s, *l).run();
}

}  // namespace ks::cli
