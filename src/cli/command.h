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

#include "safety/LOCK.h"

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
  bool createMissing = false;  // --create-missing
  bool timestamps = true;      // not --no-timestamps
  // Arguments that followed an option whose value is optional
  // ("--wait 5"): for the usage message that says "--wait=5".
  std::vector<std::pair<std::string, std::string>> afterOptional;

  bool has(const char* name) const;
  std::string value(const char* name) const;  // the last value given
};

// A command's run, between the usage checks and the lock.
class Session {
 public:
  explicit Session(Invocation& inv) : inv_(inv) {}
  Invocation& inv() { return inv_; }
  // Takes the home directory's lock for the rest of the run, waiting as
  // --wait says. kDone; kBusy after a message naming the holder; kFailed
  // when the lock file cannot be used.
  int lockTables();
  // The home directory is a door's: it holds KSDOOR.DBF or PLAYER.DBF, or
  // --create-missing was given. kDone, or kUsage after the message.
  int checkHome();
  // For a command that only reads the tables (the standings, a history).
  // It takes no lock, as a listing takes none (a full-screen session may be
  // at work), but a run that changes the tables as a whole must not be at
  // work while it reads: one that did not end and waits to be put back is
  // refused (kFailed); one at work now (its backup folder marked) is
  // waited for as --wait says, else kBusy. kDone when none is.
  int readTables();
  // After the read: kDone when no such run began or worked meanwhile, else
  // kBusy after a message (what was read may mix tables from before and
  // after it).
  int readTablesDone();
  // A usage error of the command: the message, a hint, kUsage.
  int usage(const std::string& message);
  // The run failed: the message, kFailed.
  int failed(const std::string& message);
  // Another program holds what the run needs: the message, kBusy.
  int busy(const std::string& message);
  // The status of a run that failed with the table library's code: kBusy
  // for a lock another program held too long (e4locked), else kFailed. The
  // failure was said where it happened.
  int failedWith(int code);
  // The status of a run that has done its work: kDone, or kFailed when
  // errors were reported on the way (then one line says that the run
  // finished but is not clean: the errors above say what was not done).
  // Notes never count.
  int finish();
  // "kssys recalc"
  std::string name() const;

 private:
  std::vector<std::string> folders_;  // readTables: the backup folders before the read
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
  // What a missing argument is, for the usage message ("the AREA ...").
  const char* needs = nullptr;
};

// How long a listing waits for another program's write lock on a table
// when --wait is not given (seconds).
constexpr double kTableWait = 5;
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
