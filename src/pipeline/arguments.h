#pragma once

// The command line of dorvex:
//   dorvex [-q] [-C DIR] [--check] [--credit TEXT] [--user NAME]
//          [--history FILE [--since DAYS]]
//   dorvex -h | --help | --version
// An option's value may also be written --credit=TEXT, and must be when it
// begins with "-".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvex {

struct Arguments {
  enum class Action { kRun, kCheck, kHelp, kPrintVersion };
  Action action = Action::kRun;
  // The operator's credit text, converted to code page 437; empty: none.
  std::string creditExtra;
  // The user to act as (--user); empty: the user who started the program.
  std::string user;
  // The directory to work in (-C); empty: the current one.
  std::string directory;
  // Nothing on standard output (-q, --quiet).
  bool quiet = false;
  // The history recorded into (--history); empty: none.
  std::string history;
  // Rank by the messages gained in so many days (--since).
  std::optional<int> sinceDays;
};

// The help text, which lists every option, and the usage it begins with
// (the lines a usage error ends with), each line at most 80 columns.
extern const std::string_view kHelpText;
extern const std::string_view kUsage;


// Reads the arguments after the program's name, each UTF-8 text. Returns
// nothing and sets `why` to a message for the operator when they are not
// the program's: an unknown argument, an option given twice, a value that
// is missing or begins with "-" (unless written --credit=TEXT), a credit
// that is empty, longer than 29 characters, holds a control character or a
// character code page 437 lacks, --user on Windows, --since without
// --history or with a value that is not a whole number of days from 1 to
// 3660, --history or --since in a build without SQLite. An argument quoted in
// `why` has its control bytes escaped and is cut to about 80 bytes.
std::optional<Arguments> readArguments(const std::vector<std::string>& arguments,
                                       std::string& why);

}  // namespace dorvex
