// The command line: kssys with a subcommand runs one batch job of the
// data base manager without the full-screen interface (recalculation,
// pairings, the game status walk, listings, reindexing), in the home
// directory given by -C (default: the current directory). Progress and
// messages go to standard error, summaries and listings to standard output.
#pragma once

namespace ks::cli {

// Exit statuses.
constexpr int kDone = 0;    // the work is done
constexpr int kFailed = 1;  // the work failed (the message says which file and what)
constexpr int kUsage = 2;   // wrong usage; nothing was changed
constexpr int kBusy = 75;   // another run or program holds the tables; nothing was done (EX_TEMPFAIL)

// Runs the command line given to the program (argv[0] is the program).
int RunCommandLine(int argc, char** argv);

}  // namespace ks::cli
