// The command line's options: the global ones, and the parser that takes
// options before or after the subcommand (GNU style: --name, --name=value,
// --name value, -x, -xvalue, -x value, clusters of short flags, "--" ends
// the options).
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "cli/command.h"
#include "door/DRIVES.h"
#include "platform/dos/dos.h"

namespace ks::cli {

bool Invocation::has(const char* name) const {
  for (const auto& [n, v] : given)
    if (n == name) return true;
  return false;
}

std::string Invocation::value(const char* name) const {
  std::string out;
  for (const auto& [n, v] : given)
    if (n == name) out = v;
  return out;
}

namespace {

using Arg = OptionSpec::Arg;

std::string ApplyDirectory(Invocation& inv, const char* value) {
  if (!value || !*value) return "-C needs a directory";
  dos::Status st = dos::targetStatus(value);
  if (!st) return std::string("-C ") + value + ": " + std::strerror(st.err);
  if (!st.isDirectory()) return std::string("-C ") + value + ": not a directory";
  inv.home = value;
  return "";
}

// --wait without a value waits this long: ten minutes. A recalculation of
// a big door takes seconds, so a nightly job that finds another run at
// work gets through; a full-screen session that keeps a dialog open for
// longer is someone at work on the tables, and the job then fails with a
// message (status 1) instead of hanging until morning.
constexpr double kDefaultWait = 600;

std::string ApplyWait(Invocation& inv, const char* value) {
  if (!value || !*value) {
    inv.waitSeconds = kDefaultWait;
    return "";
  }
  if (std::strcmp(value, "forever") == 0 || std::strcmp(value, "inf") == 0) {
    inv.waitSeconds = -1;
    return "";
  }
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(value, &end);
  if (errno || end == value || *end || !std::isfinite(v) || v < 0 || v > 31536000)
    return std::string("--wait: '") + value + "' is not a number of seconds";
  inv.waitSeconds = v;
  return "";
}

std::string ApplyKeep(Invocation& inv, const char* value) {
  char* end = nullptr;
  errno = 0;
  long v = value && *value ? std::strtol(value, &end, 10) : -1;
  if (!value || !*value || errno || *end || v < 0 || v > 9999)
    return std::string("--keep-backups: '") + (value ? value : "") + "' is not a number from 0 to 9999";
  inv.keepBackups = static_cast<int>(v);
  return "";
}

// --drive C:=DIR, as often as there are drives; after KESTROVA_DRIVES, so
// that the command line has the last word.
std::string ApplyDrive(Invocation& inv, const char* value) {
  (void)inv;
  Status wrong = drives::SetMapping(value ? value : "", "--drive");
  return wrong ? "--drive: " + wrong.message() : "";
}

}  // namespace

std::string ApplyOutputPath(Invocation& inv, const char* value) {
  std::string v = value ? value : "";
  if (v.empty()) return "a file name is needed";
  if (v == "-" || v[0] == '/') return "";
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return "the current directory cannot be read for '" + v + "'";
  if (!inv.given.empty()) inv.given.back().second = std::string(cwd) + "/" + v;
  return "";
}

namespace {

std::string ApplyQuiet(Invocation& inv, const char*) {
  inv.quiet = true;
  return "";
}
std::string ApplyHelp(Invocation& inv, const char*) {
  inv.help = true;
  return "";
}
std::string ApplyVersion(Invocation& inv, const char*) {
  inv.version = true;
  return "";
}
std::string ApplyCreate(Invocation& inv, const char*) {
  inv.createMissing = true;
  return "";
}
std::string ApplyNoTimestamps(Invocation& inv, const char*) {
  inv.timestamps = false;
  return "";
}

// The option of that name, or the one it is a unique beginning of, as GNU
// getopt takes them ("--direc" is --directory). *ambiguous: the names it
// begins when there are several.
const OptionSpec* FindLong(const std::vector<const OptionSpec*>& specs, const std::string& name,
                           std::string* ambiguous = nullptr) {
  for (const OptionSpec* o : specs)
    if (name == o->name) return o;
  const OptionSpec* found = nullptr;
  std::string all;
  int n = 0;
  for (const OptionSpec* o : specs)
    if (!name.empty() && std::strncmp(o->name, name.c_str(), name.size()) == 0) {
      if (found == o) continue;
      found = o;
      all += std::string(all.empty() ? "" : " ") + "'--" + o->name + "'";
      ++n;
    }
  if (n > 1) {
    if (ambiguous) *ambiguous = all;
    return nullptr;
  }
  return found;
}

const OptionSpec* FindShort(const std::vector<const OptionSpec*>& specs, char c) {
  for (const OptionSpec* o : specs)
    if (o->shortName && o->shortName == c) return o;
  return nullptr;
}

// The first argument that is not an option or an option's value: the
// subcommand. Only the global options are known at this point; an
// unknown option is taken to have no value.
std::string FindCommandName(int argc, char** argv, std::string* afterOptional) {
  std::vector<const OptionSpec*> globals;
  for (const OptionSpec& o : GlobalOptions()) globals.push_back(&o);
  afterOptional->clear();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") return i + 1 < argc ? argv[i + 1] : "";
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      afterOptional->clear();
      if (a.find('=') != std::string::npos) continue;
      const OptionSpec* o = FindLong(globals, a.substr(2));
      if (o && o->arg == Arg::Required) ++i;
      if (o && o->arg == Arg::Optional) *afterOptional = o->name;
      continue;
    }
    if (a.size() > 1 && a[0] == '-') {
      afterOptional->clear();
      for (std::size_t k = 1; k < a.size(); ++k) {
        const OptionSpec* o = FindShort(globals, a[k]);
        if (o && o->arg == Arg::Required) {
          if (k + 1 == a.size()) ++i;
          break;
        }
      }
      continue;
    }
    return a;
  }
  return "";
}

std::string Apply(Invocation& inv, const OptionSpec& o, const std::string& shown,
                  const char* value) {
  inv.given.emplace_back(o.name, value ? value : "");
  if (!o.apply) return "";
  std::string why = o.apply(inv, value);
  (void)shown;
  return why;
}

}  // namespace

const std::vector<OptionSpec>& GlobalOptions() {
  static const std::vector<OptionSpec> options = {
      {"directory", 'C', Arg::Required, "DIR",
       "work in the home directory DIR (default: $KESTROVA_HOME, else the current directory)",
       ApplyDirectory},
      {"drive", 0, Arg::Required, "C:=DIR",
       "the directory of DOS drive C: for area paths written on DOS (C:\\KS\\AREA1); "
       "once for each drive, over KESTROVA_DRIVES",
       ApplyDrive},
      {"quiet", 'q', Arg::None, nullptr, "no progress on standard error (errors still)",
       ApplyQuiet},
      {"wait", 0, Arg::Optional, "SECONDS",
       "when another run holds the tables, wait for it (600 s without SECONDS, "
       "'forever' for no limit) instead of failing",
       ApplyWait},
      {"keep-backups", 0, Arg::Required, "N",
       "keep the newest N backups of runs (snapshot folders) after a run (default 10; 0 keeps none and removes the older ones)", ApplyKeep},
      {"create-missing", 0, Arg::None, nullptr,
       "make missing area directories and tables, and a new door in a directory that holds none, "
       "as the menus do (otherwise refused)",
       ApplyCreate},
      {"no-timestamps", 0, Arg::None, nullptr,
       "no time at the start of each line on standard error when it is not a terminal", ApplyNoTimestamps},
      {"help", 'h', Arg::None, nullptr, "show this help (with a command: its help)", ApplyHelp},
      {"version", 0, Arg::None, nullptr, "show the version", ApplyVersion},
  };
  return options;
}

namespace {

// Why the command named is none: "" when there is none to name or it is
// known.
std::string UnknownCommand(const std::string& name, const Command* command, const std::string& after) {
  if (name.empty() || command) return "";
  if (!after.empty())
    return "unknown command '" + name + "' (a value of --" + after + " is written --" + after + "=" + name + ")";
  if (name[0] == '-') return "unknown option '" + name + "'";
  return "unknown command '" + name + "'";
}

// The walk over the arguments: the options known (the global ones and the
// command's), and where it is.
struct ArgWalk {
  int argc;
  char** argv;
  Invocation& inv;
  std::vector<const OptionSpec*> specs;
  int i = 1;

  // "--name", "--name=value" or "--name value" at a; where: for whom the
  // options are looked up, for messages. *optional: the option's name
  // when it takes an optional value and none was given.
  std::string longOption(const std::string& a, const std::string& where, std::string* optional);
  // "-abc" or "-Cvalue" / "-C value" at a.
  std::string shortOptions(const std::string& a, const std::string& where);
};

std::string ArgWalk::longOption(const std::string& a, const std::string& where, std::string* optional) {
  std::size_t eq = a.find('=');
  std::string optName = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
  std::string ambiguous;
  const OptionSpec* o = FindLong(specs, optName, &ambiguous);
  if (!o && !ambiguous.empty()) return "option '--" + optName + "' is ambiguous; possibilities: " + ambiguous;
  if (!o) return "unknown option '--" + optName + "'" + where;
  if (o->arg == Arg::Optional && eq == std::string::npos) *optional = o->name;
  optName = o->name;
  std::string value;
  bool hasValue = eq != std::string::npos;
  if (hasValue) value = a.substr(eq + 1);
  if (o->arg == Arg::None && hasValue) return "option '--" + optName + "' takes no value";
  if (o->arg == Arg::Required && !hasValue) {
    if (i + 1 >= argc) return "option '--" + optName + "' needs a value";
    value = argv[++i];
    hasValue = true;
  }
  return Apply(inv, *o, a, hasValue ? value.c_str() : nullptr);
}

std::string ArgWalk::shortOptions(const std::string& a, const std::string& where) {
  for (std::size_t k = 1; k < a.size(); ++k) {
    const OptionSpec* o = FindShort(specs, a[k]);
    if (!o) return std::string("unknown option '-") + a[k] + "'" + where;
    if (o->arg == Arg::Required) {
      std::string value;
      if (k + 1 < a.size()) {
        value = a.substr(k + 1);
      } else {
        if (i + 1 >= argc) return std::string("option '-") + a[k] + "' needs a value";
        value = argv[++i];
      }
      return Apply(inv, *o, a, value.c_str());
    }
    std::string why = Apply(inv, *o, a, nullptr);
    if (!why.empty()) return why;
  }
  return "";
}

}  // namespace

std::string Parse(int argc, char** argv, Invocation& inv) {
  if (argc > 0 && argv[0]) {
    const char* slash = std::strrchr(argv[0], '/');
    inv.program = slash ? slash + 1 : argv[0];
    if (inv.program.empty()) inv.program = "kssys";
  }
  std::string after;  // the option with an optional value before name
  std::string name = FindCommandName(argc, argv, &after);
  const Command* command = FindCommand(name);
  std::string unknown = UnknownCommand(name, command, after);
  if (!unknown.empty()) return unknown;

  ArgWalk walk{argc, argv, inv, {}};
  for (const OptionSpec& o : GlobalOptions()) walk.specs.push_back(&o);
  if (command)
    for (const OptionSpec& o : command->options) walk.specs.push_back(&o);

  bool options = true;
  bool seenCommand = false;
  std::string optional;  // the option with an optional value just before
  for (; walk.i < argc; ++walk.i) {
    std::string a = argv[walk.i];
    std::string lastOptional = optional;
    optional.clear();
    // Options after the command may be the command's; before it, only
    // the global ones are meant.
    std::string where = command && seenCommand ? std::string(" for '") + command->name + "'" : "";
    std::string why;
    if (options && a == "--") {
      options = false;
    } else if (options && a.size() > 2 && a.compare(0, 2, "--") == 0) {
      why = walk.longOption(a, where, &optional);
    } else if (options && a.size() > 1 && a[0] == '-') {
      why = walk.shortOptions(a, where);
    } else if (!seenCommand) {
      seenCommand = true;
      inv.command = a;
    } else {
      if (!lastOptional.empty()) inv.afterOptional.emplace_back(lastOptional, a);
      inv.args.push_back(a);
    }
    if (!why.empty()) return why;
  }
  return "";
}

}  // namespace ks::cli
