// The pieces every subcommand is made of: the options and arguments it was
// given, the session it runs in, and its entry in the command table.
//
// Adding a subcommand: write its run function in a file of its own and add
// one entry to the table in commands.cpp (name, arguments, options, help).
// Adding a global option: one entry in GlobalOptions() (options.cpp).
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "db/LOCK.h"

namespace ks::cli {

struct Invocation;

// One option, global or of one command.
struct OptionSpec {
  enum class Arg { None, Required, Optional };
  const char* name;       // the long name without "--"
  char shortName;         // 0: none
  Arg arg;
  const char* valueName;  // for the help ("DIR", "SECONDS")
  const char* help;
  // Checks the value and keeps what it means in the invocation; "" or the
  // message of a usage error. Null: the option is only kept (has/value).
  std::string (*apply)(Invocation& inv, const char* value) = nullptr;
};

// What the command line asked for.
struct Invocation {
  std::string program = "kssys";
  std::string command;             // the subcommand ("" when none)
  std::vector<std::string> args;   // its arguments, in order
  // Every option given, in order: long name and value ("" when none).
  std::vector<std::pair<std::string, std::string>> given;

  // Global options, as their apply functions leave them.
  std::string home;          // -C DIR ("" = the current directory)
  bool quiet = false;        // --quiet
  double waitSeconds = 0;    // --wait[=SECONDS]: < 0 for ever, 0 not at all
  bool help = false;         // --help, -h
  bool version = false;      // --version
  int keepBackups = -1;      // --keep-backups N (-1: the default)

  bool has(const char* name) const;
  std::string value(const char* name) const;  // the last value given
};

// A command's run, between the usage checks and the lock.
class Session {
 public:
  explicit Session(Invocation& inv) : inv_(inv) {}
  Invocation& inv() { return inv_; }
  // Takes the home directory's lock for the rest of the run, waiting as
  // --wait says. kDone, or kFailed after a message naming the holder.
  int lockTables();
  // For a command that only reads the tables: refuses (kFailed, with a
  // message) while a run that did not end waits to be put back, then
  // holds the lock shared (lock::HomeLock::share) for the rest of the run.
  int shareTables();
  // A usage error of the command: the message, a hint, kUsage.
  int usage(const std::string& message);
  // The run failed: the message, kFailed.
  int failed(const std::string& message);
  // The status of a run that has done its work: kFailed when anything
  // below reported an error (a message says the run did not finish
  // cleanly), else kDone. expected: errors that the command has dealt with
  // itself (an index found out of step by a reindex) and that do not count.
  int finish(long expected = 0);
  // "kssys recalc"
  std::string name() const;

 private:
  int holdTables(bool shared);
  Invocation& inv_;
  lock::HomeLock lock_;
};

struct Command {
  const char* name;
  const char* synopsis;  // the arguments and options after the name
  const char* summary;   // one line for the command list
  const char* details;   // the help text of `kssys help NAME`
  int minArgs;
  int maxArgs;
  std::vector<OptionSpec> options;
  int (*run)(Session& s);
};

// An option's apply function for a file name: made absolute from the
// directory the command was started in (before -C enters the home), so
// that a relative name means what it meant to the person typing it; "-"
// stays "-".
std::string ApplyOutputPath(Invocation& inv, const char* value);

const std::vector<Command>& Commands();
const Command* FindCommand(const std::string& name);
const std::vector<OptionSpec>& GlobalOptions();

// Parses argv. "" or the message of a usage error.
std::string Parse(int argc, char** argv, Invocation& inv);

// The help texts.
void PrintHelp(std::FILE* to);
void PrintCommandHelp(std::FILE* to, const Command& c);
void PrintVersion(std::FILE* to);

// The subcommands.
int RunRecalc(Session& s);
int RunPairings(Session& s);
int RunStatus(Session& s);
int RunList(Session& s);
int RunReindex(Session& s);
int RunCheck(Session& s);
int RunBackups(Session& s);
int RunRestore(Session& s);
int RunHelp(Session& s);
int RunStandings(Session& s);
int RunHistory(Session& s);

}  // namespace ks::cli
