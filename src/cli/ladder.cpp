// The ladders and their bulletins (ladder.h).
#include "cli/ladder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "cli/output.h"

#include "platform/dos/cp437.h"

namespace ks::cli::ladder {

namespace {

// Only the first byte is looked at, so a name with a leading blank counts as blank whatever
// follows it.
bool Blank(const std::string& name) { return name.empty() || name[0] == ' '; }

// A name without a rating counts as provisional too, so the established filter also drops names
// that have no player row.
bool Provisional(const Row& r) { return !r.hasRating || r.rateClass == 'P'; }

// Rated names first, by rating (highest first), then by name, then by row.
void Rank(Ladder& l, const Filter& f) {
  // The sort is stable, which is what keeps rows with equal rating and name in their original
  // order.
  std::stable_sort(l.rows.begin(), l.rows.end(), [](const Row& a, const Row& b) {
    if (a.hasRating != b.hasRating) return a.hasRating;
    if (a.hasRating && a.rating != b.rating) return a.rating > b.rating;
    // Compares the bytes over the shorter length, so capitals sort before small letters. When one
    // name begins the other, the shorter comes first: "Al" before "Alan".
    int c = std::memcmp(a.name.data(), b.name.data(), std::min(a.name.size(), b.name.size()));
    if (c != 0) return c < 0;
    return a.name.size() < b.name.size();
  });
  std::vector<Row> kept;
  for (Row& r : l.rows) {
    // Filtering comes before numbering, so ranks run without gaps over the rows that pass and do
    // not show a place among all players.
    if (r.wins + r.losses + r.draws < f.minGames) continue;
    if (f.established && Provisional(r)) continue;
    kept.push_back(std::move(r));
  }
  // Counted before the limit cuts the list, so the bulletin can say "10 players of 37".
  l.ranked = static_cast<long>(kept.size());
  // A negative limit means no limit, while 0 leaves an empty ladder that still knows its ranked
  // count.
  if (f.limit >= 0 && static_cast<long>(kept.size()) > f.limit) {
    kept.resize(static_cast<std::size_t>(f.limit));
    kept.shrink_to_fit();
  }
  // Ranks are plain positions from 1. Players with equal ratings get different ranks.
  for (std::size_t i = 0; i < kept.size(); ++i) kept[i].rank = static_cast<long>(i) + 1;
  l.rows = std::move(kept);
}

}  // namespace

// Lists the players by their stored rating, not the recalculated one that StaleNote compares it
// with.
Ladder Overall(const trace::Door& door, const Filter& f) {
  Ladder l;
  for (std::size_t p = 0; p < door.players.size(); ++p) {
    const trace::Player& pl = door.players[p];
    // Record number 0 marks a player who has no row in the player table yet. Such entries have no
    // stored rating to rank.
    if (pl.recno == 0 || pl.deleted || Blank(pl.name)) continue;
    Row r;
    r.name = pl.name;
    r.hasRating = true;
    r.rating = pl.rating;
    r.rateClass = pl.rateClass;
    r.wins = pl.wins;
    r.losses = pl.losses;
    r.draws = pl.draws;
    r.lastGame = pl.lastGame;
    r.player = static_cast<long>(p);
    l.rows.push_back(std::move(r));
  }
  Rank(l, f);
  return l;
}

// Takes the names and game counts from the area's statistics, but the rating and class from the
// player table, which is shared by all areas. Both limits therefore see different numbers:
// minGames counts this area's games only.
Ladder OfArea(const trace::Door& door, int area, const Filter& f) {
  Ladder l;
  l.area = area;
  // An area out of range gives an empty ladder. The negative test has to come first, because the
  // cast would turn -1 into a huge index.
  if (area < 0 || static_cast<std::size_t>(area) >= door.stats.size()) return l;
  // The player row a seek on a name finds: the first one in record order.
  std::unordered_map<std::string, long> rowOf;
  for (std::size_t p = 0; p < door.players.size(); ++p) {
    const trace::Player& pl = door.players[p];
    // emplace leaves a key that is already there alone, so the lowest index wins when two live
    // rows share a key. Assigning through [] would keep the last one instead.
    if (pl.recno > 0 && !pl.deleted) rowOf.emplace(pl.key, static_cast<long>(p));
  }
  for (const trace::StatsRow& s : door.stats[static_cast<std::size_t>(area)]) {
    // A statistics row with no games played is left off the ladder even when minGames is 0.
    if (Blank(s.name) || s.wins + s.losses + s.draws == 0) continue;
    Row r;
    r.name = s.name;
    r.wins = s.wins;
    r.losses = s.losses;
    r.draws = s.draws;
    r.lastGame = s.lastGame;
    // Matched on the key, not the displayed name. A name without a live player row stays on the
    // ladder, but its rating, class and player index are not filled in.
    auto found = rowOf.find(s.key);
    if (found != rowOf.end()) {
      const trace::Player& pl = door.players[static_cast<std::size_t>(found->second)];
      r.hasRating = true;
      r.rating = pl.rating;
      r.rateClass = pl.rateClass;
      r.player = found->second;
    }
    l.rows.push_back(std::move(r));
  }
  Rank(l, f);
  return l;
}

// A ladder with an area of 0 or more must carry a valid index into door.areas, as it is used here
// without a check.
Heading HeadingOf(const trace::Door& door, const Ladder& l, const std::string& bbs, const std::string& when) {
  Heading h;
  h.bbs = bbs;
  h.when = when;
  if (l.area < 0) {
    h.title = "All rated areas";
  } else {
    const trace::Area& a = door.areas[static_cast<std::size_t>(l.area)];
    // The id comes first and is followed by blanks. Ansi relies on this when it cuts the title at
    // the first blank to get the id.
    h.title = a.id;
    if (!a.desc.empty()) h.title += "  " + a.desc;
    if (!a.rated) h.title += "  (unrated)";
  }
  return h;
}

const char* ClassMeaning(char c) {
  switch (c) {
    case 'M': return "2200 and above";
    case 'X': return "2000 to 2199";
    case 'A': return "1800 to 1999";
    case 'B': return "1600 to 1799";
    case 'C': return "1400 to 1599";
    case 'D': return "1200 to 1399";
    case 'E': return "1199 and below";
    case 'P': return "provisional: fewer than 4 games";
    default: return "no class";
  }
}

// ---- the bulletins -------------------------------------------------------------------

namespace {

// Code page 437 line drawing.
constexpr char kDTopLeft = '\xC9', kDTopRight = '\xBB', kDBottomLeft = '\xC8', kDBottomRight = '\xBC';
constexpr char kDHorizontal = '\xCD', kDVertical = '\xBA';
constexpr char kTeeLeft = '\xC7', kTeeRight = '\xB6', kHorizontal = '\xC4';
// The width between the two vertical borders: 77 columns of a 79-column line.
constexpr int kInner = kWidth - 2;

// Text for a bulletin: bytes that a terminal takes as control codes (line
// ends, ESC, Ctrl-Z) shown as '?'; a NUL ends it.
std::string Printable(const std::string& s) {
  std::string out;
  for (char c : s) {
    // Compared as unsigned, because where char is signed the bytes from 0x80 up would be negative
    // and turn into '?', losing accented letters.
    unsigned char u = static_cast<unsigned char>(c);
    if (u == 0) break;
    out += (u < 0x20 || u == 0x7F) ? '?' : c;
  }
  return out;
}

// Exactly n columns: cut, or padded with blanks (left or right).
std::string Fit(const std::string& s, std::size_t n, bool right = false) {
  // Control codes are replaced before the cut, so n counts what is shown. The cut also keeps n -
  // t.size() from going below zero.
  std::string t = Printable(s).substr(0, n);
  std::string pad(n - t.size(), ' ');
  return right ? pad + t : t + pad;
}

// A number right-aligned in n columns; one that does not fit is all '*'.
std::string Num(long v, std::size_t n) {
  std::string t = std::to_string(v);
  // Num(1500, 6) gives two blanks and 1500, while Num(123456, 5) gives five stars, so a cut number
  // cannot pass for a smaller one.
  return t.size() > n ? std::string(n, '*') : std::string(n - t.size(), ' ') + t;
}


// ANSI colours (SGR parameters).
constexpr const char* kFrame = "0;36";
constexpr const char* kBright = "1;37";
constexpr const char* kPlain = "0;37";
constexpr const char* kHead = "1;33";

const char* ClassColour(const Row& r) {
  // Tested before the class, so an unrated row is plain whatever its class byte holds.
  if (!r.hasRating) return kPlain;
  switch (r.rateClass) {
    case 'M': return "1;35";
    case 'X': return "1;31";
    case 'A': return "1;33";
    case 'B': return "1;32";
    case 'C': return "1;36";
    case 'D': return "1;34";
    case 'E': return "0;37";
    case 'P': return "1;30";
    default: return kPlain;
  }
}

// A bulletin line: pieces of text, each in its colour.
struct Piece {
  const char* colour;
  std::string text;
};
using Line = std::vector<Piece>;

// Pads the pieces to the inner width and adds the borders. Text that is too long is not cut, so
// callers have to keep their pieces within kInner. Bytes can be counted as columns because code
// page 437 has one byte per character.
Line Framed(const std::vector<Piece>& inside) {
  Line l = {{kFrame, std::string(1, kDVertical)}};
  std::size_t n = 0;
  for (const Piece& p : inside) {
    l.push_back(p);
    n += p.text.size();
  }
  if (n < kInner) l.push_back({kPlain, std::string(kInner - n, ' ')});
  l.push_back({kFrame, std::string(1, kDVertical)});
  return l;
}

Line Rule(char left, char fill, char right) {
  return {{kFrame, std::string(1, left) + std::string(kInner, fill) + std::string(1, right)}};
}

// The columns: rank 5, name 20, rating 6, class 5, won, lost, drawn 5 each,
// the last game's day 10; 74 of the 77 inside the frame.
std::vector<Line> Lines(const Ladder& l, const Heading& h) {
  std::vector<Line> out;
  std::string right = kMarkEnd;
  std::string left = std::string(kMarkStart) + (h.bbs.empty() ? "" : " - " + h.bbs);
  // Only the left part gives way, so a long BBS name is cut while the end mark stays whole.
  // WrittenHere needs both marks on this line to recognise the file.
  left = Fit(left, kWidth - right.size() - 1);
  out.push_back({{kBright, left + " "}, {kPlain, right}});
  out.push_back(Rule(kDTopLeft, kDHorizontal, kDTopRight));
  // The title gets what the time leaves. For a time of 16 characters that is 77 - 16 - 3 = 58, the
  // 3 being the blanks around the two texts.
  std::size_t whenWidth = std::min<std::size_t>(h.when.size(), 20);
  out.push_back(Framed({{kBright, " " + Fit(h.title, kInner - whenWidth - 3)},
                        {kPlain, " " + Fit(h.when, whenWidth) + " "}}));
  out.push_back(Rule(kTeeLeft, kHorizontal, kTeeRight));
  out.push_back(Framed({{kHead, "  Rank  " + Fit("Name", 20) + "  Rating  Class    Won  Lost Drawn  Last game"}}));
  out.push_back(Rule(kTeeLeft, kHorizontal, kTeeRight));
  if (l.rows.empty()) out.push_back(Framed({{kPlain, "  No players on this ladder yet."}}));
  for (const Row& r : l.rows) {
    const char* c = ClassColour(r);
    // A row without a rating shows a blank class, and its rating column shows a dash.
    std::string cls = r.hasRating && r.rateClass != ' ' ? std::string(1, r.rateClass) : " ";
    // The three pieces take 8, 35 and 31 columns, 74 together, and Framed fills in the last 3. A
    // change of width here has to be made in the heading line too.
    out.push_back(Framed({{kPlain, " " + Num(r.rank, 5) + "  "},
                          {c, Fit(r.name, 20) + "  " + (r.hasRating ? Num(r.rating, 6) : Fit("-", 6, true)) + "    " +
                                  Fit(cls, 1) + "  "},
                          {kPlain, "  " + Num(r.wins, 5) + " " + Num(r.losses, 5) + " " + Num(r.draws, 5) + "  " +
                                       Fit(trace::IsoDay(r.lastGame), 10)}}));
  }
  out.push_back(Rule(kDBottomLeft, kDHorizontal, kDBottomRight));
  std::string count = std::to_string(l.rows.size()) + (l.rows.size() == 1 ? " player" : " players");
  // The total is added only when the limit has left players out.
  if (l.ranked > static_cast<long>(l.rows.size())) count += " of " + std::to_string(l.ranked);
  out.push_back({{kPlain, Fit(" " + count + ", ranked by rating (ties by name).", kWidth)}});
  out.push_back({{kPlain, Fit(" Classes M 2200+ X 2000+ A 1800+ B 1600+ C 1400+ D 1200+ E lower P provisional", kWidth)}});
  return out;
}

// Low byte first, as SAUCE stores its numbers: 80 becomes 50 00 in hex.
void Put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}

// A SAUCE text field: cut or padded with blanks to n bytes.
std::string SauceText(const std::string& s, std::size_t n) { return Fit(s, n); }

}  // namespace

// Recognises a bulletin by its first line alone, which must start and end with the marks that
// Lines puts there. Colour sequences and trailing blanks are skipped, so the output of both Text
// and Ansi passes.
bool WrittenHere(const std::string& bytes) {
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\r' || c == '\n') break;
    if (c == '\x1B' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      // A control sequence: parameters up to its final byte.
      i += 2;
      while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x20 &&
             static_cast<unsigned char>(bytes[i]) < 0x40)
        ++i;
      // i now stands on the final byte, such as the m of ESC[1;37m, and the loop's own step moves
      // past it.
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x20) return false;  // never in a line of ours
    line += c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  std::size_t a = std::strlen(kMarkStart), b = std::strlen(kMarkEnd);
  // The length test keeps the marks from overlapping in a short line, and keeps line.size() - b
  // from wrapping round.
  return line.size() >= a + b && line.compare(0, a, kMarkStart) == 0 &&
         line.compare(line.size() - b, b, kMarkEnd) == 0;
}

// The same lines as Ansi without the colours, so the two forms cannot drift apart in content.
std::string Text(const Ladder& l, const Heading& h) {
  std::string out;
  for (const Line& line : Lines(l, h)) {
    for (const Piece& p : line) out += p.text;
    out += "\r\n";
  }
  return out;
}

std::string Ansi(const Ladder& l, const Heading& h, const std::string& yyyymmdd) {
  std::string out;
  std::vector<Line> lines = Lines(l, h);
  for (const Line& line : lines) {
    // Forgotten at each line, so every line sets its own colour first. Within a line, a sequence
    // is written only where the colour changes.
    const char* last = nullptr;
    for (const Piece& p : line) {
      if (!last || std::strcmp(last, p.colour) != 0) out += std::string("\x1B[") + p.colour + "m";
      last = p.colour;
      out += p.text;
    }
    out += "\r\n";
  }
  out += "\x1B[0m";
  // Taken before the Ctrl-Z is added, because the size in the SAUCE record covers the text and its
  // colour codes, but not the end mark or the record.
  unsigned long size = out.size();
  out += '\x1A';
  // The SAUCE record, 128 bytes.
  std::string sauce = "SAUCE00";
  // For an area, the title is the start mark and the area's id, without its description.
  std::string title = std::string(kMarkStart) + (l.area < 0 ? "" : " " + h.title.substr(0, h.title.find(' ')));
  sauce += SauceText(title, 35);
  sauce += SauceText("kssys", 20);
  sauce += SauceText(h.bbs, 20);
  sauce += SauceText(yyyymmdd, 8);
  // Four bytes, lowest first: a size of 0x1234 is stored as 34 12 00 00.
  for (int i = 0; i < 4; ++i) sauce += static_cast<char>((size >> (8 * i)) & 0xFF);
  sauce += '\x01';  // character data
  sauce += '\x01';  // ANSI
  Put16(sauce, 80);  // columns
  Put16(sauce, static_cast<unsigned>(lines.size()));
  Put16(sauce, 0);
  Put16(sauce, 0);
  sauce += '\0';  // no comment lines
  sauce += '\0';  // flags: blinking, legacy letter spacing and aspect
  std::string font = "IBM VGA";
  // The font name is filled up with NULs, not blanks. Its 22 bytes bring the 106 before it to the
  // 128 that a reader expects at the end of the file.
  font.resize(22, '\0');
  sauce += font;
  out += sauce;
  return out;
}

// Stops at the Ctrl-Z, so the SAUCE record is not shown. ESC and line feeds pass through to keep
// colours and line ends working, while carriage returns are dropped.
std::string ForTerminal(const std::string& cp437) {
  std::string out;
  for (char c : cp437) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u == 0x1A) break;
    if (u < 0x20) {
      if (u != '\r') out += c;
      continue;
    }
    out += dos::cp437ToUtf8(std::string_view(&c, 1));
  }
  return out;
}

// Has to match the names and order of the add calls in Records.
std::vector<std::string> FieldNames() {
  return {"rank", "name", "rating", "class", "wins", "losses", "draws", "last_game"};
}

std::vector<typed::Record> Records(const Ladder& l) {
  std::vector<typed::Record> out;
  for (const Row& r : l.rows) {
    typed::Record rec;
    rec.add("rank", typed::Number(r.rank))
        .add("name", typed::Cp437(r.name))
        .add("rating", r.hasRating ? typed::Number(r.rating) : typed::Null())
        .add("class", r.hasRating && r.rateClass != ' ' ? typed::Cp437(std::string(1, r.rateClass)) : typed::Null())
        .add("wins", typed::Number(r.wins))
        .add("losses", typed::Number(r.losses))
        .add("draws", typed::Number(r.draws))
        .add("last_game", typed::Day(r.lastGame));
    out.push_back(std::move(rec));
  }
  return out;
}

// Local time as 2024-05-07 09:30. Today cuts its digits out of fixed positions in this text, so
// the format cannot change alone.
std::string Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

std::string Today() {
  std::string n = Now();
  return n.substr(0, 4) + n.substr(5, 2) + n.substr(8, 2);
}

// Describes how the stored tables lag behind the games, or returns an empty string when they do
// not. The player at the given index is named first and apart from the others. An index that
// matches nobody, such as -1, leaves just the general counts.
std::string StaleNote(const trace::Door& door, long player) {
  std::vector<std::string> differ;
  long count = 0, added = 0;
  std::string mine;
  for (std::size_t p = 0; p < door.players.size(); ++p) {
    const trace::Player& pl = door.players[p];
    if (pl.removed || pl.deleted) continue;
    // A player without a row is counted as added and not compared, since there is no stored rating
    // to differ.
    if (pl.recno == 0) {
      ++added;
      continue;
    }
    if (pl.rating == pl.newRating) continue;
    ++count;
    std::string what = Utf8(Printable(pl.name)) + ": " + std::to_string(pl.rating) + " stored, " +
                       std::to_string(pl.newRating) + " from the games";
    if (static_cast<long>(p) == player)
      mine = what;
    else if (differ.size() < 3)
      differ.push_back(what);
  }
  if (count == 0 && added == 0) return "";
  std::string s;
  if (!mine.empty()) s = "the stored rating differs from what the games give now (" + mine + ")";
  long others = count - (mine.empty() ? 0 : 1);
  if (others > 0) {
    s += s.empty() ? "the stored ratings of " : "; so do those of ";
    s += std::to_string(others) + (others == 1 ? " player" : " players");
    // The wording depends on whether the asked player opened the sentence: "; so do those of 4
    // players more", or "the stored ratings of 4 players differ from what their games give now".
    s += s.find("so do") != std::string::npos ? " more" : " differ from what their games give now";
    s += " (";
    for (std::size_t i = 0; i < differ.size(); ++i) s += (i ? "; " : "") + differ[i];
    if (others > static_cast<long>(differ.size())) s += "; ...";
    s += ")";
  }
  if (added > 0)
    s += (s.empty() ? "" : "; ") + std::to_string(added) +
         (added == 1 ? " name of the rated areas' statistics has" : " names of the rated areas' statistics have") +
         " no player row yet";
  return s + ": the games changed since the last recalculation; kssys recalc brings the tables up to date";
}

}  // namespace ks::cli::ladder
