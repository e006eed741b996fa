// The standings as a web page and the rating charts: one self-contained
// HTML page (UTF-8, inline CSS and SVG, no script, nothing loaded from
// elsewhere) that a phone shows as well as a desktop; a player's rating
// over his rated games as SVG (600 x 300, axes with dates and ratings, the
// rating classes shaded, a title and a description for screen readers).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cli/ladder.h"
#include "maint/TRACE.h"

namespace ks::cli::page {

struct Options {
  std::string bbs;   // code page 437; may be ""
  std::string when;  // "2026-12-20 10:00"
  std::string version;
  int charts = 5;    // the first ladder's top players get a chart
  // Players with a page of their own (--history): file names by player index.
  std::map<long, std::string> pages;
};

// A player's chart. id: what the chart's ids begin with (unique in a page).
// standalone: an SVG file of its own (XML declaration and namespace).
std::string Chart(const trace::Door& door, long player, const std::string& id, bool standalone);

// The page of the ladders (the first one with its top players' charts).
std::string Page(const trace::Door& door, const std::vector<ladder::Ladder>& ladders, const Options& o);
// The page of one player: its chart and what it came from.
std::string PlayerPage(const trace::Door& door, long player, const Options& o);
// The file name of a player's page: its name in lower-case letters and
// digits, then its row ("ben-allen-17.html").
std::string PageName(const trace::Player& p, long index);

}  // namespace ks::cli::page
