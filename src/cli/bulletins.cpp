// The standings' files (bulletins.h).
#include "cli/bulletins.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "cli/output.h"
#include "door/DBASERTN.h"
#include "door/DRIVES.h"
#include "platform/dos/dos.h"
#include "platform/table/fileio.h"

namespace ks::cli::bulletins {

namespace io = table::io;

namespace {

// Works on the text alone: /a/b gives /a, /a gives /, and a bare name gives the current directory
// as a dot.
std::string Parent(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The first bytes of the regular file at path (never blocks, never
// follows a link at the name itself).
std::string FirstBytes(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::string();
  char buf[512];
  // A failed read and an empty file both give an empty string, so the caller cannot tell them
  // apart.
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

// Returns the host directory for a stored Bulletin Path, or an empty string with the reason in
// *why. On success *why is not touched.
std::string Directory(const std::string& stored, std::string* why) {
  std::string path = stored;
  while (!path.empty() && path.back() == ' ') path.pop_back();
  if (path.empty()) {
    *why = "no Bulletin Path";
    return "";
  }
  drives::Place place = drives::Locate(path.c_str());
  if (!place.mapped) {
    *why = "its Bulletin Path " + path + " is not on this machine: " + place.why + ". " + place.how;
    return "";
  }
  std::string host = place.kind == drives::Place::Kind::Host ? dos::hostPath(path) : place.dir;
  // A path that is still relative is taken from CWD, so from here on host starts with a slash and
  // the search for its last part finds one.
  if (host.empty() || host[0] != '/') host = std::string(CWD) + "/" + host;
  // Noted before the slashes are stripped, because a closing slash says that a directory is meant
  // and rules out the file reading below.
  bool trailing = host.size() > 1 && host.back() == '/';
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  std::string dir = dos::resolve(host);
  if (dos::targetStatus(dir).isDirectory()) return dir;
  // A path that names a file (the area's own bulletin): the directory that
  // holds it.
  std::string last = host.substr(host.find_last_of('/') + 1);
  // For /door/bull/KS.TXT the last part has a dot, so /door/bull is tried. A missing /door/bull
  // has no dot in its last part and is reported, rather than have the bulletins land in /door.
  if (!trailing && last.find('.') != std::string::npos) {
    std::string parent = dos::resolve(Parent(host));
    if (dos::targetStatus(parent).isDirectory()) return parent;
  }
  *why = "its Bulletin Path " + path + " names no directory here (" + dir + ")";
  return "";
}

// Returns an empty string when the file is in place, else the message to show. The bytes are
// written and synced in a temporary file first, so a failure up to that point leaves the file at
// the name as it was.
std::string Write(const std::string& path, const std::string& bytes, bool mustBeOurs) {
  io::PathInfo info = io::inspect(path);
  bool there = info.kind != io::Kind::Missing;
  io::Stamp before;
  if (there) {
    if (info.link) return path + " is a link: left alone";
    if (info.kind != io::Kind::Regular)
      return path + " is " + (info.kind == io::Kind::Unknown ? std::string("not readable") : io::describe(info.kind)) +
             ": left alone";
    if (mustBeOurs && !ladder::WrittenHere(FirstBytes(path)))
      return path + " was not written by kssys (its first line does not say so): left alone";
    // Taken once the file has passed the checks and compared again just before publishing, so a
    // file altered in between is not replaced.
    before = io::stampOf(path);
  }
  io::TempFile tmp;
  if (io::Error e = tmp.create(path)) return path + " cannot be written (" + e.text() + ")";
  if (io::Error e = tmp.file().write(bytes.data(), bytes.size(), 0)) return path + " cannot be written (" + e.text() + ")";
  if (io::Error e = tmp.file().sync()) return path + " cannot be written (" + e.text() + ")";
  // A last look: the file checked is still the one at the name.
  if (there) {
    io::PathInfo now = io::inspect(path);
    if (now.link || now.kind != io::Kind::Regular || io::stampOf(path) != before)
      return path + " changed while it was being replaced: left alone";
  }
  // The last argument is true when nothing was at the name at the start. A file that turns up
  // meanwhile then gives EEXIST and is kept.
  if (io::Error e = io::publishFile(tmp.path(), path, !there)) {
    if (e.sys() == EEXIST) return path + " appeared while it was being written: left alone";
    return path + " cannot be written (" + e.text() + ")";
  }
  // Released only after publishing has succeeded; on the earlier returns tmp still owns its file.
  tmp.release();
  // Syncing the file covers its contents but not its name, so the directory is synced as well for
  // the new entry to last through a crash.
  io::syncDir(path);
  return "";
}

// On success returns an empty string and sets *name to the upper-case form, so ladder1 becomes
// LADDER1. A dot or a slash is not among the accepted characters, so the name can bring neither an
// extension nor another directory.
std::string CheckName(const std::string& given, std::string* name) {
  if (given.empty() || given.size() > 8)
    return "--bulletin-name: '" + given + "' is not a DOS file name of 1 to 8 characters (without extension)";
  std::string out;
  for (char c : given) {
    unsigned char u = static_cast<unsigned char>(c);
    bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
              std::strchr("_-$!#%&'()@^{}~", c) != nullptr;
    // The test for 0 is needed because strchr also finds the terminating zero of its list, so a
    // zero byte would otherwise pass as an accepted character.
    if (!ok || u == 0)
      return "--bulletin-name: '" + given + "' is not a DOS file name of 1 to 8 characters (letters, digits, _ - $ ! # % & ' ( ) @ ^ { } ~)";
    out += (u >= 'a' && u <= 'z') ? static_cast<char>(u - 'a' + 'A') : c;
  }
  *name = out;
  return "";
}

// Returns the number of areas for which at least one file could not be written. Areas passed over
// before writing are listed in the output but not counted.
int WriteAll(const trace::Door& door, const Settings& s, const std::string& program) {
  int failed = 0;
  std::map<std::string, std::string> taken;  // directory -> the area that wrote there
  std::vector<std::string> skipped;
  bool wrote = false;
  for (std::size_t a = 0; a < door.areas.size(); ++a) {
    // A negative s.area selects all areas; otherwise it is an index into door.areas, not a door
    // row.
    if (s.area >= 0 && static_cast<int>(a) != s.area) continue;
    const trace::Area& area = door.areas[a];
    std::string id = Utf8(area.id.empty() ? std::string("(row ") + std::to_string(area.row) + ")" : area.id);
    if (area.leftOut) {
      skipped.push_back(id + ": left out: " + area.why);
      continue;
    }
    std::string why;
    std::string dir = Directory(area.bullPath, &why);
    if (dir.empty()) {
      skipped.push_back(id + ": " + Utf8(why));
      continue;
    }
    // The file names are the same for each area, so two areas in one directory would overwrite
    // each other. The first in door order claims it, even if its own writes then fail, and emplace
    // hands back that entry for the message.
    auto [it, fresh] = taken.emplace(dir, id);
    if (!fresh) {
      skipped.push_back(id + ": its bulletin directory " + dir + " is also that of " + it->second +
                        ", whose ladder is there (give the areas directories of their own)");
      continue;
    }
    ladder::Ladder l = ladder::OfArea(door, static_cast<int>(a), s.filter);
    ladder::Heading h = ladder::HeadingOf(door, l, s.bbs, s.when);
    std::string problems;
    std::string written;
    for (const char* ext : {".TXT", ".ANS"}) {
      std::string bytes = std::strcmp(ext, ".TXT") == 0 ? ladder::Text(l, h) : ladder::Ansi(l, h, s.day);
      std::string path = dos::resolve(dir + "/" + s.name + ext);
      // When the resolved path leads to nothing, the new file is named exactly as s.name and the
      // extension spell it.
      if (!dos::entryStatus(path)) path = dir + "/" + s.name + ext;
      std::string e = Write(path, bytes, true);
      if (!e.empty()) {
        problems += (problems.empty() ? "" : "; ") + e;
        std::fprintf(stderr, "%s: %s\n", program.c_str(), e.c_str());
      } else {
        // The first file is shown with its full path and the second by name only, as in
        // /bull/KS.TXT, KS.ANS.
        written += (written.empty() ? path : ", " + path.substr(path.find_last_of('/') + 1));
      }
    }
    if (!written.empty()) {
      if (!wrote) std::printf("Bulletins written:\n");
      wrote = true;
      std::printf("  %-8s %s (%zu %s)\n", id.c_str(), written.c_str(), l.rows.size(),
                  l.rows.size() == 1 ? "player" : "players");
    }
    // The two files succeed or fail separately, so an area can appear both as written and as not
    // written. It counts once even if both fail.
    if (!problems.empty()) {
      ++failed;
      skipped.push_back(id + ": " + problems);
    }
  }
  if (!wrote) std::printf("No bulletin written.\n");
  if (!skipped.empty()) {
    std::printf("Not written:\n");
    for (const std::string& s2 : skipped) std::printf("  %s\n", s2.c_str());
  }
  return failed;
}

}  // namespace ks::cli::bulletins
