// The command line parser: options before or after the command, values
// joined or apart, clusters of short flags, "--", and its usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command.h"

namespace {

// One command line and what Parse must make of it. The defaults let a row for a usage error end
// after its second field, as the rest is not looked at then.
struct Case {
  std::vector<std::string> argv;  // after the program name
  std::string error = "";         // "" or a part of the usage error
  std::string command = "";
  std::vector<std::string> args = {};
  std::string home = "";
  bool quiet = false;
  // Seconds: 0 without --wait, 600 for --wait without a value, -1 for --wait=forever.
  double wait = 0;
  // Only the presence of these is checked: an option that Parse sets beyond them goes unnoticed,
  // and so does a wrong value, such as that of --drive.
  std::vector<std::string> flags = {};  // command options given
};

// Puts the program name in front and hands Parse writable pointers into copies of the words. The
// copies must all be in place before the pointers are taken, as a growing vector would move them.
// They are gone on return, so inv must not point into them.
std::string ParseWords(const std::vector<std::string>& words, ks::cli::Invocation& inv) {
  std::vector<std::string> all = {"kssys"};
  all.insert(all.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& w : all) argv.push_back(w.data());
  return ks::cli::Parse(static_cast<int>(argv.size()), argv.data(), inv);
}

TEST(ParseTest, TableOfCommandLines) {
  // Parse checks the directory itself, so rows that succeed use "/", which exists. "--" ends the
  // options even before the command, so "status" after it is still the command and "--x" an
  // argument. Shortened options are matched against what the command takes: --cr is
  // --create-missing for recalc, while for list --crlf begins the same way. An optional value must
  // be joined by "=", so in "--wait 5 recalc" the 5 is taken for the command.
  const Case cases[] = {
      {{"recalc"}, "", "recalc", {}, "", false, 0, {}},
      {{"recalc", "-C", "/"}, "", "recalc", {}, "/", false, 0, {}},
      {{"-C/", "recalc"}, "", "recalc", {}, "/", false, 0, {}},
      {{"--directory=/", "-q", "recalc"}, "", "recalc", {}, "/", true, 0, {}},
      {{"-qC", "/", "pairings", "area1"}, "", "pairings", {"area1"}, "/", true, 0, {}},
      {{"--csv", "list", "players"}, "", "list", {"players"}, "", false, 0, {"csv"}},
      {{"list", "games", "--json", "A1"}, "", "list", {"games", "A1"}, "", false, 0, {"json"}},
      {{"status", "--delete", "--", "-odd"}, "", "status", {"-odd"}, "", false, 0, {"delete"}},
      {{"--", "status", "--x"}, "", "status", {"--x"}, "", false, 0, {}},
      {{"recalc", "--wait"}, "", "recalc", {}, "", false, 600, {}},
      {{"recalc", "--wait=2.5"}, "", "recalc", {}, "", false, 2.5, {}},
      {{"--wait=forever", "recalc"}, "", "recalc", {}, "", false, -1, {}},
      {{"recalc", "--wait", "5"}, "", "recalc", {"5"}, "", false, 600, {}},
      {{"--drive", "C:=/srv/dos/c", "--drive=d:=/mnt", "recalc"}, "", "recalc", {}, "", false, 0, {"drive"}},
      {{"recalc", "--drive", "C=/srv"}, "--drive: 'C=/srv' is not a drive mapping"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"recalc", "--csv"}, "unknown option '--csv' for 'recalc'"},
      {{"recalc", "-z"}, "unknown option '-z'"},
      {{"recalc", "--quiet=yes"}, "takes no value"},
      {{"recalc", "-C"}, "needs a value"},
      {{"recalc", "--directory"}, "needs a value"},
      {{"recalc", "-C", "/nonexistent-dir-of-kssys"}, "No such file or directory"},
      {{"recalc", "-C", "/dev/null"}, "not a directory"},
      {{"recalc", "--wait=soon"}, "not a number of seconds"},
      {{"recalc", "--wait=-1"}, "not a number of seconds"},
      // Unique beginnings of long options, as GNU getopt takes them.
      {{"--direc", "/", "list", "areas"}, "", "list", {"areas"}, "/", false, 0, {}},
      {{"--dir=/", "list", "areas"}, "", "list", {"areas"}, "/", false, 0, {}},
      {{"recalc", "--qui", "--wai=1"}, "", "recalc", {}, "", true, 1, {}},
      {{"list", "players", "--so", "name", "--des"}, "", "list", {"players"}, "", false, 0, {"sort", "desc"}},
      {{"--d=x", "recalc"}, "option '--d' is ambiguous; possibilities: '--directory' '--drive'"},
      {{"list", "players", "--c"}, "option '--c' is ambiguous; possibilities: '--create-missing' '--csv' '--crlf'"},
      {{"recalc", "--cr"}, "", "recalc", {}, "", false, 0, {"create-missing"}},
      // Where an option or a value was meant, the message says so.
      {{"--wait", "5", "recalc"}, "unknown command '5' (a value of --wait is written --wait=5)"},
      {{"--bogus", "list", "areas"}, "unknown option '--bogus'"},
      {{"--csvx", "list", "areas"}, "unknown option '--csvx'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    // A new one for each row, so that no option or argument is carried over from the row before.
    ks::cli::Invocation inv;
    std::string error = ParseWords(c.argv, inv);
    // A part of the message is enough, so the wording around it may change. After an error the
    // contents of inv are not checked.
    if (!c.error.empty()) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(error, "");
    EXPECT_EQ(inv.command, c.command);
    EXPECT_EQ(inv.args, c.args);
    EXPECT_EQ(inv.home, c.home);
    EXPECT_EQ(inv.quiet, c.quiet);
    // Comparing doubles exactly is sound here: 0, 1, 2.5, 600 and -1 all have exact binary forms.
    EXPECT_EQ(inv.waitSeconds, c.wait);
    for (const std::string& f : c.flags) EXPECT_TRUE(inv.has(f.c_str())) << f;
  }
}

// "recalc --wait 5": the 5 is an argument, and the usage message can say
// that a value of --wait is written --wait=5.
TEST(ParseTest, ArgumentsAfterAnOptionWithAnOptionalValueAreNoted) {
  ks::cli::Invocation inv;
  std::vector<std::string> words = {"kssys", "recalc", "--wait", "5"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  // The stray 5 is no error for Parse, which only notes it; recalc is still the command.
  EXPECT_EQ(ks::cli::Parse(static_cast<int>(argv.size()), argv.data(), inv), "");
  // Stops the test if nothing was noted, since the next line reads element 0.
  ASSERT_EQ(inv.afterOptional.size(), 1u);
  // The pair is the option's long name without its dashes and the argument that followed it.
  EXPECT_EQ(inv.afterOptional[0], (std::pair<std::string, std::string>{"wait", "5"}));
}

TEST(ParseTest, HelpAndVersionWithOrWithoutACommand) {
  // Help is accepted before or after a command and without one, so a missing command must not be
  // reported as an error here.
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"-h"}, {"--help"}, {"pairings", "--help"}, {"-h", "status"}}) {
    ks::cli::Invocation inv;
    EXPECT_EQ(ParseWords(words, inv), "");
    EXPECT_TRUE(inv.help);
  }
  // Separate from those in the loop, so that neither help nor a command is left over when
  // --version is tried alone.
  ks::cli::Invocation inv;
  EXPECT_EQ(ParseWords({"--version"}, inv), "");
  EXPECT_TRUE(inv.version);
  EXPECT_EQ(inv.command, "");
}

}  // namespace
