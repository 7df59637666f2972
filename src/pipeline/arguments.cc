/*
 * Turns the command line into an Arguments value, or into one line of text saying why it cannot. A
 * single left-to-right pass matches each argument, takes a following value where an option needs
 * one, and stops at the first error. Flags beside the result remember which options were seen, so
 * a repetition is refused. What depends on several options together is settled after the pass. The
 * usage text printed with an error is cut from the help text, so the two cannot drift apart.
 */
#include "pipeline/arguments.h"

#include <string_view>

#include "base/run_failure.h"
#include "history/activity.h"
#include "history/history.h"
#include "settings/credit.h"
#include "privileges/privileges.h"
#include "text/cp437.h"
#include "text/nearest_word.h"
#include "text/whole_number.h"

namespace dorvex {

constexpr std::string_view kHelpText =
    "usage: dorvex [-q] [-C DIR] [--check] [--credit TEXT] [--user NAME]\n"
    "              [--history FILE [--since DAYS]]\n"
    "       dorvex -h | --help | --version\n"
    "\n"
    "Reads DORVEX.CFG in the current directory, counts the messages of every\n"
    "conference of the board's message base, ranks the conferences and writes\n"
    "the bulletin file the configuration names.\n"
    "\n"
    "  -q, --quiet     nothing on standard output: warnings and a failure\n"
    "                  still go to standard error (for cron)\n"
    "  -C DIR          work in DIR, as though started there\n"
    "  --check         read DORVEX.CFG and the board as a run would, write\n"
    "                  nothing, and report what a run would do\n"
    "  --credit TEXT   put TEXT (at most 29 characters) after the program's\n"
    "                  name in the bulletin's credit line (--credit=TEXT\n"
    "                  for a text that begins with -)\n"
    "  --user NAME     as root: act as the user NAME (the board's own user)\n"
    "                  from the start; without it, a root run refuses\n"
    "                  directories that another user can change\n"
    "  --history FILE  once the bulletin is in place, add what it ranked (every\n"
    "                  conference's number, name and message count, and the\n"
    "                  time) to the history FILE, an SQLite database, which a\n"
    "                  first run creates\n"
    "  --since DAYS    rank by the messages each conference gained since the\n"
    "                  history's record of DAYS days ago (with --history)\n"
    "  -h, --help      show this text\n"
    "  --version       show the version\n"
    "\n"
    "Exit status: 0 bulletin written (or, with --check, a run would complete),\n"
    "1 the run did not complete (one line on standard error says why, and\n"
    "whether the bulletin was replaced), 2 an argument it does not take.\n";
// The cut is at the first blank line, so the usage lines must stay first in kHelpText with no
// blank line among them. The + 1 keeps the newline that ends the last usage line.
constexpr std::string_view kUsage = kHelpText.substr(0, kHelpText.find("\n\n") + 1);

namespace {

// The credit text `text` (UTF-8) as code page 437; nothing, with `why`,
// when it is no credit.
std::optional<std::string> creditOf(std::string_view text, std::string& why) {
  // Reached by "--credit=" as well as by an empty argument after "--credit".
  if (text.empty()) {
    why = "--credit needs a text";
    return std::nullopt;
  }
  // The check runs on the bytes as given, before the conversion. The cast keeps bytes from 0x80 up
  // from turning negative where char is signed.
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (isControlByte(byte)) {
      why = "the credit holds a control character";
      return std::nullopt;
    }
  }
  std::optional<std::string> credit = cp437FromUtf8(text);
  if (!credit) {
    why = "the credit holds a character that code page 437 lacks (or is not UTF-8)";
    return std::nullopt;
  }
  // Measured after the conversion, because code page 437 has one byte per character: "é" is two
  // bytes in UTF-8 but counts as one here.
  if (credit->size() > kMaxCreditExtraBytes) {
    why = "the credit is " + std::to_string(credit->size()) +
          " characters long, more than " + std::to_string(kMaxCreditExtraBytes);
    return std::nullopt;
  }
  return credit;
}

// `argument` as a usage error quotes it.
std::string quoted(std::string_view argument) {
  return "'" + oneLine(shortened(argument)) + "'";
}

// The usage error of an argument the program does not take, with the
// option it nearly spells.
std::string unknownArgument(const std::string& argument) {
  if (!argument.starts_with("-")) return "unknown argument " + quoted(argument);
  std::string line = "unknown option " + quoted(argument);
  // What follows "=" is left out of the comparison, so "--credt=Hello" is compared as "--credt".
  // Without "=", find returns npos and substr takes the whole argument.
  if (const std::optional<std::string_view> meant =
          nearestWord(argument.substr(0, argument.find('=')),
                      {"-q", "--quiet", "-C", "--check", "--credit", "--user", "--history",
                       "--since", "--help", "--version"})) {
    line += ": did you mean " + std::string(*meant) + "?";
  }
  return line;
}

}  // namespace

// The list must not hold the program's name, since reading starts at index 0. On nullopt, `why`
// holds the reason without program name or newline; on success it is left as it was.
std::optional<Arguments> readArguments(const std::vector<std::string>& arguments,
                                       std::string& why) {
  Arguments result;
  bool check = false;
  bool credit = false;
  bool user = false;
  bool history = false;
  bool since = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Help and version count when they are the sole argument; in "-q --help" they fall through to
    // the refusal near the end of the loop.
    const bool alone = arguments.size() == 1;
    if ((argument == "--help" || argument == "-h") && alone) {
      result.action = Arguments::Action::kHelp;
      return result;
    }
    if (argument == "--version" && alone) {
      result.action = Arguments::Action::kPrintVersion;
      return result;
    }
    if (argument == "-q" || argument == "--quiet") {
      if (result.quiet) {
        why = argument + " is given twice";
        return std::nullopt;
      }
      result.quiet = true;
      continue;
    }
    if (argument.starts_with("-C")) {
      // An empty directory is refused below, so a non-empty one is enough to show that -C came
      // before.
      if (!result.directory.empty()) {
        why = "-C is given twice";
        return std::nullopt;
      }
      // "-C DIR" or "-CDIR", as make and tar take it.
      std::string value = argument.substr(2);
      // "-Cboard" already carries its value and skips this block, and with it the test for a
      // leading "-". A bare "-C" takes the next argument.
      if (value.empty()) {
        if (i + 1 == arguments.size() || arguments[i + 1].empty()) {
          why = "-C needs a directory";
          return std::nullopt;
        }
        // Advancing i consumes the value, so the loop does not read it again as an argument. In
        // "-C -q" the "-q" is refused as a directory instead of being silently swallowed.
        value = arguments[++i];
        if (value.starts_with("-")) {
          why = "-C needs a directory, not " + quoted(value) +
                " (a directory that begins with \"-\" is written ./" + oneLine(shortened(value)) +
                ")";
          return std::nullopt;
        }
      }
      result.directory = std::move(value);
      continue;
    }
    // An option that takes a value: "--credit TEXT" or "--credit=TEXT".
    const std::size_t equals = argument.find('=');
    // Splits at the first "=": "--credit=a=b" gives the option "--credit" and the value "a=b".
    // With no "=", the option is the whole argument.
    const std::string option = argument.substr(0, equals);
    if (option == "--credit" || option == "--user" || option == "--history" ||
        option == "--since") {
      // A reference to the option's own flag, so one test and one assignment serve all four. A
      // flag is needed because an option may be repeated before its value has been checked.
      bool& given = option == "--credit" ? credit
                    : option == "--user" ? user
                    : option == "--history" ? history
                                            : since;
      if (given) {
        why = option + " is given twice";
        return std::nullopt;
      }
      given = true;
      const char* const needs = option == "--credit"    ? " needs a text"
                                : option == "--user"    ? " needs a user name"
                                : option == "--history" ? " needs a file name"
                                                        : " needs a number of days";
      std::string value;
      // An attached value is taken as it stands, even when empty or beginning with "-"; the checks
      // for the particular option come later.
      if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
      } else if (i + 1 == arguments.size()) {
        why = option + needs;
        return std::nullopt;
      } else {
        value = arguments[++i];
        // Applies to the separate form alone: "--credit -x" is refused, while "--credit=-x"
        // passes. This catches a forgotten value, as in "--history --check".
        if (value.starts_with("-")) {
          why = option + needs + ", not " + quoted(value) + " (a value that begins with "
                "\"-\" is written " + option + "=VALUE)";
          return std::nullopt;
        }
      }
      // Comes before the value is examined, so a build without history gives this reason even for
      // a malformed number of days.
      if ((option == "--history" || option == "--since") && !kHistoryAvailable) {
        why = option + " is not available: " + kHistoryUnavailable;
        return std::nullopt;
      }
      if (option == "--history") {
        if (value.empty()) {
          why = option + needs;
          return std::nullopt;
        }
        result.history = std::move(value);
        continue;
      }
      if (option == "--since") {
        // The condition tests whether a number was read, not whether it is zero. kMostHistoryDays
        // goes in as the limit and must fit an int for the cast below.
        if (const std::optional<std::uint64_t> days = wholeNumberOf(value, kMostHistoryDays)) {
          result.sinceDays = static_cast<int>(*days);
        } else {
          why = "--since needs a whole number of days from 1 to " +
                std::to_string(kMostHistoryDays) + ", not " + quoted(value);
          return std::nullopt;
        }
        continue;
      }
      if (option == "--user") {
        // Tested before the empty name, so on Windows "--user=" is told that the option is not
        // available.
        if (!kUserOptionAvailable) {
          why = "--user is not available on Windows, where dorvex runs as the user who starts it";
          return std::nullopt;
        }
        if (value.empty()) {
          why = option + needs;
          return std::nullopt;
        }
        result.user = std::move(value);
        continue;
      }
      // Just --credit gets this far, as the other three options have continued or returned.
      // creditOf has already filled `why` when it gives nothing.
      std::optional<std::string> extra = creditOf(value, why);
      if (!extra) return std::nullopt;
      result.creditExtra = std::move(*extra);
    } else if (argument == "--check" && !check) {
      check = true;
    } else if (argument == "--check") {
      why = argument + " is given twice";
      return std::nullopt;
    } else if (argument == "--help" || argument == "-h" || argument == "--version") {
      why = argument + " takes no other argument";
      return std::nullopt;
    } else {
      why = unknownArgument(argument);
      return std::nullopt;
    }
  }
  // Checked after the loop so that the order of the two options does not matter: "--since 7
  // --history FILE" is accepted.
  if (result.sinceDays && result.history.empty()) {
    why = "--since needs --history FILE, the history it compares against";
    return std::nullopt;
  }
  // Set last, once the whole line has been accepted; without --check the action keeps the default
  // that Arguments gives it.
  if (check) result.action = Arguments::Action::kCheck;
  return result;
}

}  // namespace dorvex
