// The web page of the standings and the rating charts (page.h).
#include "cli/page.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cli/output.h"

namespace ks::cli::page {

namespace {

// Text of the tables as HTML or XML text (and attribute values).
std::string Esc(const std::string& utf8) {
  // The five replaced characters are ASCII and never occur inside a multibyte UTF-8 character, so
  // working byte by byte is enough. Text must pass through here once: a second pass would turn
  // &amp; into &amp;amp;.
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A name of the tables (code page 437) for the page: a NUL ends it.
std::string Name(const std::string& cp437) {
  // The cut is made on the stored bytes, before conversion. Without a NUL, find gives npos and
  // substr takes the whole string. The result is already escaped, so callers put it into markup as
  // it is.
  std::string t = cp437.substr(0, cp437.find('\0'));
  return Esc(Utf8(t));
}


// One decimal for SVG coordinates, with a closing ".0" dropped: 64.0 gives 64 and 12.34 gives
// 12.3.
std::string Fmt(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  std::string t = buf;
  if (t.size() > 2 && t.compare(t.size() - 2, 2, ".0") == 0) t.resize(t.size() - 2);
  return t;
}

struct Band {
  char letter;
  int low, high;  // high excluded
  const char* fill;
};
// Each band begins where the one before it ends, so the shading has no gaps. The outer limits are
// merely far away; BandsAndRatingAxis clips them to the range shown. The fills match the .c- rules
// in kStyle, and the limits are spelled out again in the note at the foot of Page, so a change
// belongs in all three places.
constexpr Band kBands[] = {
    {'E', -40000, 1200, "#eeeeee"}, {'D', 1200, 1400, "#dde8f6"}, {'C', 1400, 1600, "#d9f1f4"},
    {'B', 1600, 1800, "#e0f0dc"},   {'A', 1800, 2000, "#fbf1d0"}, {'X', 2000, 2200, "#f8dcdc"},
    {'M', 2200, 40000, "#ecdcf0"},
};

// A class letter that has a colour of its own on the page.
bool HasColour(char c) { return c != '\0' && std::strchr("MXABCDEP", c) != nullptr; }

}  // namespace

namespace {

// Where a chart draws: the drawing area, the ratings shown (lo to hi,
// lines every step) and the n games along it.
struct Plot {
  static constexpr double W = 600, H = 300, x0 = 64, x1 = 580, y0 = 36, y1 = 246;
  int lo = 0, hi = 0, step = 50;
  std::size_t n = 0;
  // SVG counts y downwards, hence the subtraction: lo lands on y1 and hi on y0. With lo 1400 and
  // hi 1600, 1500 gives 246 - 100 * 210 / 200 = 141. It needs hi above lo, which PlotOf ensures.
  double Y(double v) const { return y1 - (v - lo) * (y1 - y0) / (hi - lo); }
  // Position 0 is the rating before the first game and position n the one after the last, so n
  // games have n + 1 positions from x0 to x1. The 0.5 avoids a division by zero when there are no
  // games.
  double X(std::size_t i) const {
    return x0 + (x1 - x0) * (n ? static_cast<double>(i) / static_cast<double>(n) : 0.5);
  }
};

// The range of ratings r takes, in round fifties with room around it, at
// least 200 high; the axis lines at most about six apart.
Plot PlotOf(const std::vector<int>& r, std::size_t games) {
  Plot pl;
  pl.n = games;
  // r must not be empty, since the iterators are dereferenced at once; Chart puts the starting
  // rating in first.
  int lo = *std::min_element(r.begin(), r.end()), hi = *std::max_element(r.begin(), r.end());
  // Dividing by 50.0 and using floor rounds downwards for negative ratings too, where integer
  // division would round towards zero. Ratings 1500 to 1520 give 1475 and 1545, and so the range
  // 1450 to 1550.
  lo = static_cast<int>(std::floor((lo - 25) / 50.0)) * 50;
  hi = static_cast<int>(std::ceil((hi + 25) / 50.0)) * 50;
  // A flat history would otherwise fill the height with tiny changes. 1450 to 1550 has its middle
  // at 1500 and becomes 1400 to 1600. Flooring the new lower end still leaves the old range
  // covered: 1450 to 1600 has its middle at 1525 and becomes 1400 to 1600.
  if (hi - lo < 200) {
    int mid = (hi + lo) / 2;
    lo = static_cast<int>(std::floor((mid - 100) / 50.0)) * 50;
    hi = lo + 200;
  }
  // Takes the first step that fits: a range of 200 keeps 50 (200 / 50 = 4), while 350 gives 7 with
  // 50 and so moves on to 100.
  for (int s : {50, 100, 200, 250, 500, 1000, 2000, 5000, 10000})
    if ((hi - lo) / s <= 6) {
      pl.step = s;
      break;
    }
  pl.lo = lo;
  pl.hi = hi;
  return pl;
}

// The chart's description for those who cannot see it.
std::string ChartDescription(const trace::Player& p, const std::string& name, const std::vector<int>& r) {
  const std::vector<trace::Point>& pts = p.chart;
  std::size_t n = pts.size();
  // Must come before front() and back() below, which need at least one game. The name arrives
  // already escaped from Chart.
  if (n == 0) return "No rated games: " + name + " is at " + std::to_string(p.start) + ".";
  std::string first = trace::IsoDay(pts.front().day), last = trace::IsoDay(pts.back().day);
  // r includes the starting rating, so the highest or lowest may be one held before the first
  // game.
  int high = *std::max_element(r.begin(), r.end()), low = *std::min_element(r.begin(), r.end());
  return "Rating of " + name + " over " + std::to_string(n) + (n == 1 ? " rated game" : " rated games") + ", from " +
         std::to_string(p.start) + " before the first" + (first.empty() ? "" : " (" + first + ")") + " to " +
         std::to_string(pts.back().rating) + " after the last" + (last.empty() ? "" : " (" + last + ")") +
         "; highest " + std::to_string(high) + ", lowest " + std::to_string(low) +
         ". The shaded bands are the rating classes.";
}

// The class bands within the range shown, and the rating axis.
std::string BandsAndRatingAxis(const Plot& pl) {
  const double x0 = Plot::x0, x1 = Plot::x1, y0 = Plot::y0, y1 = Plot::y1;
  std::string s;
  for (const Band& b : kBands) {
    // Clips the band to the range shown. For 1400 to 1600 class D is left with 1400 to 1400 and is
    // skipped, while C fills the whole height.
    int from = std::max(pl.lo, b.low), to = std::min(pl.hi, b.high);
    if (from >= to) continue;
    // A rectangle is placed by its top edge, which is the higher rating, so y comes from to and
    // the height from the difference.
    s += "<rect x=\"" + Fmt(x0) + "\" y=\"" + Fmt(pl.Y(to)) + "\" width=\"" + Fmt(x1 - x0) + "\" height=\"" +
         Fmt(pl.Y(from) - pl.Y(to)) + "\" fill=\"" + b.fill + "\"/>\n";
    // A thinner strip has no room for its letter and gets the colour alone.
    if (pl.Y(from) - pl.Y(to) >= 14)
      s += "<text x=\"" + Fmt(x1 + 8) + "\" y=\"" + Fmt((pl.Y(from) + pl.Y(to)) / 2 + 5) +
           "\" text-anchor=\"middle\" fill=\"#555555\" font-weight=\"bold\">" + std::string(1, b.letter) + "</text>\n";
  }
  // Counts from lo, so the top line need not fall on hi: 1400 to 1750 in steps of 100 ends at
  // 1700. These lines come after the bands because SVG paints later elements over earlier ones.
  for (int v = pl.lo; v <= pl.hi; v += pl.step) {
    s += "<line x1=\"" + Fmt(x0) + "\" y1=\"" + Fmt(pl.Y(v)) + "\" x2=\"" + Fmt(x1) + "\" y2=\"" + Fmt(pl.Y(v)) +
         "\" stroke=\"#bbbbbb\" stroke-width=\"0.5\"/>\n";
    s += "<text x=\"" + Fmt(x0 - 6) + "\" y=\"" + Fmt(pl.Y(v) + 4) + "\" text-anchor=\"end\" fill=\"#222222\">" +
         std::to_string(v) + "</text>\n";
  }
  s += "<line x1=\"" + Fmt(x0) + "\" y1=\"" + Fmt(y0) + "\" x2=\"" + Fmt(x0) + "\" y2=\"" + Fmt(y1) +
       "\" stroke=\"#222222\"/>\n";
  s += "<line x1=\"" + Fmt(x0) + "\" y1=\"" + Fmt(y1) + "\" x2=\"" + Fmt(x1) + "\" y2=\"" + Fmt(y1) +
       "\" stroke=\"#222222\"/>\n";
  return s;
}

// The game axis: the days of up to five games, some 130 points apart (a
// day's label is about 80 wide), the last game's always.
std::string GameAxis(const Plot& pl, const std::vector<trace::Point>& pts) {
  std::size_t n = pl.n;
  if (n == 0) return "";
  std::vector<std::size_t> at;
  for (std::size_t j = 0; j < 5; ++j) {
    // Spreads five candidates evenly over games 1 to n. With n = 9 they are 1, 3, 5, 7 and 9; two
    // games are about 115 points apart, so 3 and 7 are passed over and 1, 5 and 9 remain. With few
    // games candidates repeat, and the distance of 0 drops the repeats.
    std::size_t i = 1 + (n - 1) * j / 4;
    if (!at.empty() && pl.X(i) - pl.X(at.back()) < 130) continue;
    at.push_back(i);
  }
  // Makes room for the last game if the spacing rule passed it over. With n = 4 the games lie 129
  // points apart, so the loop keeps 1 and 3; 3 is too near 4 and is removed, and 4 is added after
  // 1. The first candidate is always kept, so back() has something to return here.
  if (at.back() != n) {
    if (at.size() > 1 && pl.X(n) - pl.X(at.back()) < 130) at.pop_back();
    if (at.empty() || pl.X(n) - pl.X(at.back()) >= 130) at.push_back(n);
    else at.back() = n;
  }
  std::string s;
  for (std::size_t j = 0; j < at.size(); ++j) {
    std::size_t i = at[j];
    // Games are numbered from 1 on the axis but stored from 0, hence i - 1.
    std::string label = trace::IsoDay(pts[i - 1].day);
    if (label.empty()) label = "game " + std::to_string(i);
    // Among several labels the outer ones grow inwards: one 80 wide and centred on x 580 would run
    // to 620, past the drawing's 600.
    const char* anchor = at.size() == 1 ? "middle" : j == 0 ? "start" : j + 1 == at.size() ? "end" : "middle";
    s += "<line x1=\"" + Fmt(pl.X(i)) + "\" y1=\"" + Fmt(Plot::y1) + "\" x2=\"" + Fmt(pl.X(i)) + "\" y2=\"" +
         Fmt(Plot::y1 + 4) + "\" stroke=\"#222222\"/>\n";
    s += "<text x=\"" + Fmt(pl.X(i)) + "\" y=\"" + Fmt(Plot::y1 + 18) + "\" text-anchor=\"" + anchor +
         "\" fill=\"#222222\">" + label + "</text>\n";
  }
  return s;
}

// The ratings r (the start, then after each game) as a line, with its
// summary; or the word that there are none.
std::string RatingLine(const Plot& pl, const trace::Player& p, const std::vector<int>& r) {
  std::size_t n = pl.n;
  std::string s;
  // Returning here also protects chart.back() below, which needs a game.
  if (n == 0)
    return "<text x=\"" + Fmt((Plot::x0 + Plot::x1) / 2) + "\" y=\"" + Fmt((Plot::y0 + Plot::y1) / 2) +
           "\" text-anchor=\"middle\" fill=\"#444444\">no rated games</text>\n";
  s += "<text x=\"" + Fmt(Plot::x1) + "\" y=\"22\" text-anchor=\"end\" fill=\"#111111\">" + std::to_string(p.start) +
       " to " + std::to_string(p.chart.back().rating) + " in " + std::to_string(n) + (n == 1 ? " game" : " games") +
       "</text>\n";
  std::string line;
  // Runs to n inclusive, so r must hold n + 1 ratings, as Chart builds it.
  for (std::size_t i = 0; i <= n; ++i) line += (i ? " " : "") + Fmt(pl.X(i)) + "," + Fmt(pl.Y(r[i]));
  s += "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"#1a4d8f\" stroke-width=\"2\" "
       "stroke-linejoin=\"round\"/>\n";
  // At 60 games the dots are 8.6 points apart and 5 wide; with more they would merge, so the line
  // stands alone.
  if (n <= 60)
    for (std::size_t i = 0; i <= n; ++i)
      s += "<circle cx=\"" + Fmt(pl.X(i)) + "\" cy=\"" + Fmt(pl.Y(r[i])) + "\" r=\"2.5\" fill=\"#1a4d8f\"/>\n";
  return s;
}

}  // namespace

// Draws one player's chart as an SVG element. player indexes door.players and must be valid, not
// negative. id goes into the markup unescaped and names the title and description, so it has to be
// a plain word that is unique within the page. With standalone the XML declaration comes first,
// for a file of its own; inside an HTML page it must be left out.
std::string Chart(const trace::Door& door, long player, const std::string& id, bool standalone) {
  const trace::Player& p = door.players[static_cast<std::size_t>(player)];
  std::vector<int> r = {p.start};
  for (const trace::Point& pt : p.chart) r.push_back(pt.rating);
  Plot pl = PlotOf(r, p.chart.size());
  std::string name = Name(p.name);

  std::string s;
  if (standalone) s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"600\" height=\"300\" viewBox=\"0 0 600 300\" role=\"img\" "
       "aria-labelledby=\"" + id + "-t " + id + "-d\" font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"13\">\n";
  s += "<title id=\"" + id + "-t\">Rating of " + name + "</title>\n";
  s += "<desc id=\"" + id + "-d\">" + ChartDescription(p, name, r) + "</desc>\n";
  // From here the order is the painting order: background, bands and rating axis, game axis,
  // captions, and last the rating line, which so stays visible on top.
  s += "<rect x=\"0\" y=\"0\" width=\"" + Fmt(Plot::W) + "\" height=\"" + Fmt(Plot::H) + "\" fill=\"#ffffff\"/>\n";
  s += BandsAndRatingAxis(pl);
  s += GameAxis(pl, p.chart);
  s += "<text x=\"" + Fmt((Plot::x0 + Plot::x1) / 2) + "\" y=\"" + Fmt(Plot::H - 8) +
       "\" text-anchor=\"middle\" fill=\"#444444\">rated games in the order they were rated</text>\n";
  s += "<text x=\"" + Fmt(Plot::x0) + "\" y=\"22\" font-size=\"15\" font-weight=\"bold\" fill=\"#111111\">" + name +
       "</text>\n";
  s += RatingLine(pl, p, r);
  s += "</svg>\n";
  return s;
}

namespace {

// Head puts this into the page itself, so no separate style sheet is needed. The .c- rules must
// cover the letters HasColour accepts, P included, because Table builds its class names from them.
const char kStyle[] =
    "*{box-sizing:border-box}"
    "body{margin:0;font:16px/1.45 \"DejaVu Sans\",Verdana,system-ui,sans-serif;color:#1b1b1b;background:#f7f7f5}"
    "header,main,footer{max-width:62rem;margin:0 auto;padding:0 .75rem}"
    "header{padding-top:.75rem}"
    "h1{font-size:1.45rem;margin:0 0 .2rem}"
    "p.sub{margin:0;color:#555}"
    "nav{margin:.6rem 0;display:flex;flex-wrap:wrap;gap:.35rem .9rem;font-size:.95rem}"
    "a{color:#1a4d8f}"
    "section{margin:1.2rem 0 1.6rem}"
    "h2{font-size:1.15rem;margin:0 0 .4rem;border-bottom:2px solid #1a4d8f;padding-bottom:.15rem}"
    ".scroll{overflow-x:auto}"
    "table{border-collapse:collapse;width:100%;background:#fff;font-variant-numeric:tabular-nums}"
    "th,td{padding:.3rem .5rem;text-align:left;border-bottom:1px solid #dddddd;white-space:nowrap}"
    "thead th{background:#e9eef5;font-weight:bold}"
    ".n{text-align:right}"
    "td.name{white-space:normal;font-weight:bold}"
    ".cls{display:inline-block;min-width:1.7em;text-align:center;border-radius:.3em;font-weight:bold}"
    ".c-M{background:#ecdcf0}.c-X{background:#f8dcdc}.c-A{background:#fbf1d0}.c-B{background:#e0f0dc}"
    ".c-C{background:#d9f1f4}.c-D{background:#dde8f6}.c-E{background:#eeeeee}.c-P{background:#ffffff;"
    "border:1px dashed #888888}"
    ".charts{display:grid;grid-template-columns:repeat(auto-fit,minmax(22rem,1fr));gap:.8rem;margin-top:.8rem}"
    "figure{margin:0;background:#fff;border:1px solid #dddddd;padding:.4rem}"
    "svg{display:block;width:100%;height:auto}"
    "figcaption{font-size:.85rem;color:#444;margin-top:.2rem}"
    "p.note{font-size:.85rem;color:#555}"
    "footer{color:#666;font-size:.8rem;padding-bottom:1.2rem}"
    "@media (max-width:32rem){body{font-size:13px}header,main,footer{padding:0 .4rem}"
    "th,td{padding:.25rem .2rem}h1{font-size:1.2rem}td.name{font-weight:normal}.cls{min-width:1.4em}}"
    "@media print{body{background:#fff}.scroll{overflow:visible}figure{break-inside:avoid}nav{display:none}}";

// Leaves body open for Foot to close. The title goes in as it is, so callers pass text already
// escaped by Name.
std::string Head(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         title + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
}

// Uses Esc and not Name: these options are taken as UTF-8, without conversion from code page 437.
std::string Foot(const Options& o) {
  return "<footer><p>Written by kssys " + Esc(o.version) + ", the Kestrova data base manager, on " + Esc(o.when) +
         ".</p></footer>\n</body>\n</html>\n";
}

// Builds the anchor of a ladder's section. Page calls it for both the link and the section, so the
// two agree. An area "Blitz 5" in row 3 gives area-blitz-5-3; the row number tells apart areas
// whose ids differ only in characters turned into hyphens.
std::string SectionId(const trace::Door& door, const ladder::Ladder& l) {
  if (l.area < 0) return "all";
  std::string id = "area-";
  for (char c : door.areas[static_cast<std::size_t>(l.area)].id) {
    unsigned char u = static_cast<unsigned char>(c);
    id += (u < 0x80 && std::isalnum(u)) ? static_cast<char>(std::tolower(u)) : '-';
  }
  return id + "-" + std::to_string(door.areas[static_cast<std::size_t>(l.area)].row);
}

// Appends the table of a ladder to s.
void Table(const ladder::Ladder& l, const Options& o, std::string& s) {
  s += "<div class=\"scroll\"><table class=\"ladder\">\n<thead><tr><th class=\"n\" scope=\"col\">#</th>"
                  "<th scope=\"col\">Name</th><th class=\"n\" scope=\"col\">Rating</th><th scope=\"col\">Class</th>"
                  "<th class=\"n\" scope=\"col\"><abbr title=\"won\">W</abbr></th>"
                  "<th class=\"n\" scope=\"col\"><abbr title=\"lost\">L</abbr></th>"
                  "<th class=\"n\" scope=\"col\"><abbr title=\"drawn\">D</abbr></th>"
                  "<th scope=\"col\">Last game</th></tr></thead>\n<tbody>\n";
  if (l.rows.empty()) s += "<tr><td colspan=\"8\">No players on this ladder yet.</td></tr>\n";
  for (const ladder::Row& r : l.rows) {
    std::string name = Name(r.name);
    auto page = o.pages.find(r.player);
    // The link text is escaped already, so just the address is escaped here. A player without an
    // entry in o.pages keeps a plain name.
    if (page != o.pages.end()) name = "<a href=\"" + Esc(page->second) + "\">" + name + "</a>";
    std::string cls;
    // Letters with a colour can go straight into the class attribute, being limited to a known
    // set. Another letter goes through Name for conversion and escaping, which also turns a NUL
    // into an empty cell.
    if (r.hasRating && HasColour(r.rateClass))
      cls = "<span class=\"cls c-" + std::string(1, r.rateClass) + "\" title=\"" + ladder::ClassMeaning(r.rateClass) +
            "\">" + std::string(1, r.rateClass) + "</span>";
    else if (r.hasRating && r.rateClass != ' ')
      cls = Name(std::string(1, r.rateClass));
    s += "<tr><td class=\"n\">" + std::to_string(r.rank) + "</td><td class=\"name\">" + name +
         "</td><td class=\"n\">" + (r.hasRating ? std::to_string(r.rating) : std::string()) + "</td><td>" + cls +
         "</td><td class=\"n\">" + std::to_string(r.wins) + "</td><td class=\"n\">" + std::to_string(r.losses) +
         "</td><td class=\"n\">" + std::to_string(r.draws) + "</td><td>" + trace::IsoDay(r.lastGame) + "</td></tr>\n";
  }
  s += "</tbody>\n</table></div>\n";
  // Tells the reader that the list was cut short: 20 rows of 57 ranked players give "The first 20
  // of 57."
  if (l.ranked > static_cast<long>(l.rows.size()))
    s += "<p class=\"note\">The first " + std::to_string(l.rows.size()) + " of " + std::to_string(l.ranked) +
         ".</p>\n";
}

std::string Title(const trace::Door& door, const ladder::Ladder& l) {
  if (l.area < 0) return "All rated areas";
  const trace::Area& a = door.areas[static_cast<std::size_t>(l.area)];
  std::string t = Name(a.id);
  // The dash is already UTF-8 and so must stay outside Name, which would convert its bytes as code
  // page 437.
  if (!a.desc.empty()) t += " \xE2\x80\x93 " + Name(a.desc);  // an en dash
  if (!a.rated) t += " (unrated)";
  return t;
}

std::string PageTitle(const Options& o) {
  return "Kestrova Chess Ladder" + (o.bbs.empty() ? std::string() : " \xE2\x80\x93 " + Name(o.bbs));
}

}  // namespace

// Makes a file name of lower case ASCII letters, digits and single hyphens: "Rook & Pawn" with
// record 12 gives rook-pawn-12.html. The number keeps players with like names apart, and index + 1
// stands in where there is no record number. A name with no usable character becomes "player".
std::string PageName(const trace::Player& p, long index) {
  std::string s;
  for (char c : p.name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u == 0) break;
    if (u < 0x80 && std::isalnum(u))
      s += static_cast<char>(std::tolower(u));
    else if (!s.empty() && s.back() != '-')
      s += '-';
  }
  while (!s.empty() && s.back() == '-') s.pop_back();
  if (s.empty()) s = "player";
  return s + "-" + std::to_string(p.recno > 0 ? p.recno : index + 1) + ".html";
}

std::string Page(const trace::Door& door, const std::vector<ladder::Ladder>& ladders, const Options& o) {
  std::string s;
  std::size_t rows = 0;
  for (const ladder::Ladder& l : ladders) rows += l.rows.size();
  // Just an estimate that saves repeated growth; the string still grows if it proves too small.
  s.reserve(16384 + rows * 300 + static_cast<std::size_t>(o.charts) * 12288);  // about what it takes
  s += Head(PageTitle(o));
  s += "<header><h1>" + PageTitle(o) + "</h1><p class=\"sub\">Ratings and results as the door holds them on " +
       Esc(o.when) + ".</p>\n";
  if (ladders.size() > 1) {
    s += "<nav aria-label=\"Ladders\">";
    for (const ladder::Ladder& l : ladders)
      s += "<a href=\"#" + SectionId(door, l) + "\">" + Title(door, l) + "</a>";
    s += "</nav>\n";
  }
  s += "</header>\n<main>\n";
  bool first = true;
  for (const ladder::Ladder& l : ladders) {
    s += "<section id=\"" + SectionId(door, l) + "\">\n<h2>" + Title(door, l) + "</h2>\n";
    Table(l, o, s);
    // Charts go with the first ladder alone. If that one has no rows they are left out and do not
    // move on to the next, since first is cleared either way.
    if (first && o.charts > 0 && !l.rows.empty()) {
      s += "<div class=\"charts\">\n";
      int shown = 0;
      for (const ladder::Row& r : l.rows) {
        if (shown == o.charts) break;
        // Rows without a player in door.players cannot be charted and do not use up the limit.
        // With o.charts at 2 and players 4, -1, 7 and 9, the charts are those of 4 and 7, with the
        // ids chart1 and chart2.
        if (r.player < 0) continue;
        ++shown;
        const trace::Player& p = door.players[static_cast<std::size_t>(r.player)];
        s += "<figure>\n" + Chart(door, r.player, "chart" + std::to_string(shown), false) + "<figcaption>" +
             std::to_string(r.rank) + ". " + Name(p.name) + ": " + std::to_string(p.chart.size()) +
             (p.chart.size() == 1 ? " rated game" : " rated games") + "</figcaption>\n</figure>\n";
      }
      s += "</div>\n";
    }
    first = false;
    s += "</section>\n";
  }
  s += "<p class=\"note\">Classes: M 2200 and above, X 2000 to 2199, A 1800 to 1999, B 1600 to 1799, C 1400 to "
       "1599, D 1200 to 1399, E 1199 and below; P provisional (fewer than 4 games).</p>\n";
  s += "</main>\n" + Foot(o);
  return s;
}

// Writes one player's page; player must be a valid index, as for Chart. Its link back expects the
// page of the standings beside it as index.html.
std::string PlayerPage(const trace::Door& door, long player, const Options& o) {
  const trace::Player& p = door.players[static_cast<std::size_t>(player)];
  std::string name = Name(p.name);
  std::string s = Head(name + " \xE2\x80\x93 " + PageTitle(o));
  s += "<header><p class=\"sub\"><a href=\"index.html\">" + PageTitle(o) + "</a></p><h1>" + name + "</h1>\n";
  // This rating is the player's own field, while the chart ends on the rating of its last point;
  // nothing here makes the two agree. A last game of 0 means none, and its words are left out.
  s += "<p class=\"sub\">Rating " + std::to_string(p.rating) + ", class " +
       Name(std::string(1, p.rateClass == '\0' ? ' ' : p.rateClass)) + "; " + std::to_string(p.wins) + " won, " +
       std::to_string(p.losses) + " lost, " + std::to_string(p.draws) + " drawn" +
       (p.lastGame ? "; last game " + trace::IsoDay(p.lastGame) : std::string()) + ".</p>\n</header>\n<main>\n";
  // The fixed id "chart" is enough because this page holds a single chart.
  s += "<section>\n<figure>\n" + Chart(door, player, "chart", false) + "<figcaption>" + std::to_string(p.chart.size()) +
       (p.chart.size() == 1 ? " rated game" : " rated games") + " in the order the recalculation rates them, from " +
       std::to_string(p.start) + ".</figcaption>\n</figure>\n</section>\n</main>\n";
  s += Foot(o);
  return s;
}

}  // namespace ks::cli::page
