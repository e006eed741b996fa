// Names in paths: what a path names, its last name, its directory, and a
// path from a directory it lies in.
#include "platform/dos/dos.h"

namespace dos {

bool isDirectory(const std::string& path, Links links) {
  if (path.empty()) return false;
  return (links == Links::follow ? targetStatus(path) : entryStatus(path)).isDirectory();
}

std::string baseName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string dirName(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool isBelow(const std::string& dir, const std::string& path) {
  return !dir.empty() && path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

std::string relativeTo(const std::string& dir, const std::string& path) {
  return isBelow(dir, path) ? path.substr(dir.size() + 1) : path;
}

}  // namespace dos
