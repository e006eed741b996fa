// DRIVES: the drive table (see DRIVES.h). The table found from the areas is
// made again whenever the door table or the home directory changed, and
// handed to the DOS services (dos::setDrive), which resolve every drive path
// through it.
#include "door/DRIVES.h"

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "door/DBASERTN.h"
#include "door/REPORT.h"
#include "platform/dos/dos.h"
#include "platform/table/fileio.h"
#include "platform/table/table.h"

namespace ks::drives {

namespace {

// A mapping given by hand. SetMapping stores dir as an absolute path without checking that it
// exists; Refresh and Locate test it when they use it. The source is kept only to be named in
// Locate's message.
struct Explicit {
  std::string dir;
  std::string source;  // "--drive", "KESTROVA_DRIVES"
};
std::map<char, Explicit> g_explicit;
// Must go up with each change to g_explicit: Refresh compares it with the copy in g_found, and
// without the step it would keep serving the old table.
unsigned g_explicitGen = 1;

// The table found from the areas, and what it was found from.
struct Found {
  bool valid = false;
  std::string home;
  table::io::Stamp door;
  unsigned explicitGen = 0;
  std::map<char, std::string> dir;       // letter -> the drive's directory
  std::map<char, std::string> conflict;  // letter -> why it has none
};
Found g_found;

// The added "/" flushes the last name. Empty names and "." are dropped while ".." stays as a name,
// so "/srv//bbs/." gives srv, bbs.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : path + "/") {
    if (c != '/') {
      cur += c;
      continue;
    }
    if (!cur.empty() && cur != ".") out.push_back(cur);
    cur.clear();
  }
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += "/" + parts[i];
  return out.empty() ? "/" : out;
}

std::string Trimmed(const char* s) {
  std::string t = s ? s : "";
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// The drive's directory that an area path finds from the home directory:
// the home directory less its last k directories, where those k also begin
// the area path after the drive letter, for the largest k whose area
// directory exists. "" when there is none (or the path is only the drive).
std::string FindRoot(const std::string& home, const std::string& drivePath) {
  std::vector<std::string> h = Components(home);
  // substr(2) drops the letter and colon, so the path must have at least two characters; Refresh
  // passes only paths for which dos::driveLetter found a letter.
  std::vector<std::string> rest = Components(dos::hostPath(drivePath.substr(2)));
  if (rest.empty()) return "";
  std::size_t most = std::min(h.size(), rest.size());
  // The test comes before the decrement, so k runs from most down to 0. With home /srv/bbs/door
  // and rest BBS, DOOR, AREA1, k = 3 fails on srv against BBS; k = 2 matches, giving root /srv and
  // area /srv/BBS/DOOR/AREA1. At k = 0 nothing needs to match and the home directory itself is
  // tried as the root.
  for (std::size_t k = most + 1; k-- > 0;) {
    bool same = true;
    for (std::size_t i = 0; same && i < k; ++i) same = ::strcasecmp(h[h.size() - k + i].c_str(), rest[i].c_str()) == 0;
    if (!same) continue;
    std::string root = Join(h, h.size() - k);
    std::string area = root;
    for (const std::string& r : rest) area += (area.back() == '/' ? "" : "/") + r;
    if (dos::isDirectory(dos::resolve(area), dos::Links::follow)) return root;
  }
  return "";
}

void Quiet(int, const char*, const char*) {}

// The area rows' identifiers and paths, read without making anything and
// without a message (the open routines tell what is wrong with the table).
std::vector<std::pair<std::string, std::string>> AreaPaths(const std::string& doorFile) {
  std::vector<std::pair<std::string, std::string>> out;
  CODE4 cb;
  d4init(&cb);
  cb.auto_open = 0;
  cb.open_error = 0;
  cb.create_error = 0;
  // The hook is shared by all table code, so the previous one is put back before returning; an
  // exit added in between would leave messages silenced.
  e4hook_fn before = e4set_hook(Quiet);
  DATA4* d = d4open(&cb, doorFile.c_str());
  for (long r = 1; d && r <= d4reccount(d); ++r) {
    // A row that cannot be read ends the scan, and the areas collected so far still count.
    if (d4go(d, r) != 0) break;
    out.emplace_back(Trimmed(f4str(d4field_j(d, fld::door::kDoorId))), Trimmed(f4str(d4field_j(d, fld::door::kDoorPath))));
  }
  d4close(d);
  e4set_hook(before);
  return out;
}

}  // namespace

// Rebuilds the table only when the home directory, the door table's stamp or the explicit mappings
// differ from the last time, so callers can run it before each use of a drive path.
void Refresh() {
  std::string home = CWD[0] ? std::string(CWD) : std::string(".");
  std::string doorFile = dos::resolve(home + "/KSDOOR.DBF");
  // Taken before the rows are read: if the table changes during the read, the older stamp is the
  // one kept for the next comparison.
  table::io::Stamp door = table::io::stampOf(doorFile);
  if (g_found.valid && g_found.home == home && g_found.door == door && g_found.explicitGen == g_explicitGen)
    return;
  Found f;
  f.valid = true;
  f.home = home;
  f.door = door;
  f.explicitGen = g_explicitGen;
  // Per drive letter: the directories its areas find, with an area of each.
  std::map<char, std::map<std::string, std::string>> seen;
  if (door.size >= 0)
    for (const auto& [id, path] : AreaPaths(doorFile)) {
      char letter = dos::driveLetter(path);
      // Explicit letters are left out here, so they can neither conflict nor be overridden by what
      // the areas find.
      if (!letter || g_explicit.count(letter)) continue;
      std::string root = FindRoot(home, path);
      // emplace keeps the first area seen for each root; that area is the one a conflict message
      // names.
      if (!root.empty()) seen[letter].emplace(root, id.empty() ? path : id);
    }
  for (const auto& [letter, roots] : seen) {
    if (roots.size() == 1) {
      f.dir[letter] = roots.begin()->first;
      continue;
    }
    // Two or more roots leave the letter unmapped instead of choosing one. The message names the
    // first two in path order, however many there are.
    auto a = roots.begin(), b = std::next(a);
    f.conflict[letter] = std::string("the areas disagree about drive ") + letter + ": (" + a->second +
                         " finds it at " + a->first + ", " + b->second + " at " + b->first + ")";
  }
  g_found = f;
  // Cleared first so that letters no longer found do not linger. The two loops that follow never
  // set the same letter, so their order does not matter.
  dos::clearDrives();
  for (const auto& [letter, e] : g_explicit)
    if (dos::isDirectory(e.dir, dos::Links::follow)) dos::setDrive(letter, e.dir);
  for (const auto& [letter, dir] : g_found.dir) dos::setDrive(letter, dir);
}

namespace {

std::string HowToMap(char letter) {
  std::string d = std::string(1, letter) + ":=DIR";
  return std::string("Map the drive with ") + kVariable + "=\"" + d +
         "\" for the full-screen program, or with kssys --drive " + d + " on the command line.";
}

}  // namespace

// Records one mapping: " c:=/srv/bbs/ " becomes letter C with /srv/bbs. A malformed one changes
// nothing, and a later one for the same letter replaces the earlier. The DOS services see it only
// at the next Refresh or Locate.
Status SetMapping(const std::string& given, const char* source) {
  std::string mapping = given;
  while (!mapping.empty() && mapping.front() == ' ') mapping.erase(0, 1);
  while (!mapping.empty() && mapping.back() == ' ') mapping.pop_back();
  // Four characters is the least possible: letter, colon, equals sign and one character of
  // directory, which also makes dir[0] below valid.
  if (mapping.size() < 4 || !std::isalpha(static_cast<unsigned char>(mapping[0])) || mapping[1] != ':' ||
      mapping[2] != '=')
    return Status(e4parm, "'" + mapping + "' is not a drive mapping: write it as C:=DIR");
  std::string dir = mapping.substr(3);
  // A relative directory is fixed against the current directory now, because a later chdir would
  // change its meaning. At start-up ConfigFile has already moved to CWD, if set, before
  // FromEnvironment gets here.
  if (dir[0] != '/') {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return Status(e4parm, "'" + mapping + "': the current directory cannot be read");
    dir = std::string(cwd) + "/" + dir;
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(mapping[0])));
  g_explicit[letter] = Explicit{dir, source ? source : ""};
  ++g_explicitGen;
  return Status();
}

// Splits at ";" and skips blank items, so "C:=/a; ;D:=/b" sets C and D. The first wrong item ends
// the work, but the mappings before it stay in force.
Status SetMappings(const std::string& list, const char* source) {
  std::size_t at = 0;
  while (at <= list.size()) {
    std::size_t end = list.find(';', at);
    std::string item = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (item.find_first_not_of(' ') != std::string::npos) {
      if (Status wrong = SetMapping(item, source)) return wrong;
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return Status();
}

void FromEnvironment() {
  const char* value = std::getenv(kVariable);
  if (!value) return;
  if (Status wrong = SetMappings(value, kVariable))
    report::Errorf("", "%s: %s. The drive mappings after it are not used.", kVariable, wrong.message().c_str());
}

// Drops the explicit mappings as well as the found ones. The emptied g_found is not valid, so the
// next Refresh rebuilds whatever the stamps say.
void Forget() {
  g_explicit.clear();
  ++g_explicitGen;
  g_found = Found{};
  dos::clearDrives();
}

// Translates a stored area path. On success mapped is true and dir is filled; otherwise why and
// how hold the text for AreaProblem. Being mapped does not mean that the area's directory exists,
// since only an explicit drive's directory is tested here.
Place Locate(const char* storedPath) {
  Place p;
  std::string path = Trimmed(storedPath);
  if (dos::isNetworkPath(path)) {
    p.kind = Place::Kind::Network;
    p.why = "it is a network path, which has no directory on this machine";
    p.how = "Give the area a path of this machine, or one on a drive letter that is mapped to a directory.";
    return p;
  }
  if (!dos::isDrivePath(path)) {
    p.mapped = true;
    p.dir = path;
    return p;
  }
  // Must come before the lookups in g_found, which would otherwise answer for an earlier door
  // table or home directory.
  Refresh();
  p.kind = Place::Kind::Drive;
  p.letter = dos::driveLetter(path);
  std::string drive = std::string(1, p.letter) + ":";
  auto e = g_explicit.find(p.letter);
  if (e != g_explicit.end()) {
    p.explicitly = true;
    if (!dos::isDirectory(e->second.dir, dos::Links::follow)) {
      p.why = "drive " + drive + " is mapped to " + e->second.dir + " (" + e->second.source +
              "), which is not a directory";
      p.how = "Make that directory, or map the drive to the directory that holds it.";
      return p;
    }
    // Set again because Refresh may have returned early: a directory made after the last rebuild
    // was skipped then and is known to the DOS services only from here.
    dos::setDrive(p.letter, e->second.dir);
  } else if (g_found.conflict.count(p.letter)) {
    p.why = g_found.conflict[p.letter];
    p.how = HowToMap(p.letter);
    return p;
  } else if (!g_found.dir.count(p.letter)) {
    p.why = "drive " + drive + " is not mapped to a directory of this machine";
    p.how = HowToMap(p.letter);
    return p;
  }
  p.mapped = true;
  p.driveDir = dos::driveDirectory(p.letter);
  // Needs the drive already set with the DOS services, by Refresh or by the explicit branch above.
  p.dir = dos::hostOf(path);
  return p;
}

// An empty result means the path could be mapped; callers such as AreaReachable rely on that. A
// null outcome adds no closing sentence.
std::string AreaProblem(const Area& area, const char* outcome) {
  Place p = Locate(area.dir);
  if (p.mapped) return "";
  std::string id = Trimmed(area.id);
  return "Area " + (id.empty() ? std::string("without an identifier") : id) + " is at " + Trimmed(area.dir) + ": " +
         p.why + ". " + p.how + " " + (outcome ? outcome : "");
}

std::string AreaProblem(const char* outcome) { return AreaProblem(CurrentArea(), outcome); }

bool AreaReachable(const Area& area, bool tell) {
  std::string problem = AreaProblem(area);
  if (problem.empty()) return true;
  if (tell) report::Error(0, "", problem.c_str());
  return false;
}

bool AreaReachable(bool tell) { return AreaReachable(CurrentArea(), tell); }

}  // namespace ks::drives
