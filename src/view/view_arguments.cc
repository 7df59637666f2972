/*
 * Turns the command line of dorvex-view into a checked request, or into one line that says why it
 * cannot. A single pass over the arguments fills in the request's fields, and the checks of how
 * options combine come after it, since options may stand in any order. The request then goes one
 * of two ways: a chart drawn from a history, or a bulletin shown or written out. An empty string
 * means "not given" throughout, which is why empty option values are refused.
 */
#include "view/view_arguments.h"

#include <optional>
#include <string_view>
#include <utility>

#include "base/quoting.h"
#include "text/nearest_word.h"
#include "text/whole_number.h"
#include "history/history.h"
#include "privileges/privileges.h"
#include "view/history_chart.h"

namespace dorvex {

// The figures in this text, such as the 10 and 20 of --top, are written out by hand, so a changed
// limit or default has to be changed here too.
constexpr std::string_view kViewHelpText =
    "usage: dorvex-view [--user NAME] [--html FILE [--title TEXT]] [--ans FILE]\n"
    "                   [--png PREFIX] [--plain FILE] [--plain-ascii FILE] BULLETIN\n"
    "       dorvex-view [--user NAME] --chart HISTORY [--svg FILE] [--html FILE]\n"
    "                   [--title TEXT] [--top N] [--days N] [--totals]\n"
    "       dorvex-view -h | --help | --version\n"
    "\n"
    "Shows BULLETIN, a file of the board's display codes, as callers see it:\n"
    "in the terminal (the default), or written as a web page (--html), as ANSI\n"
    "art (--ans) or as one PNG picture a screen, PREFIX-1.png ... (--png).\n"
    "--plain writes the plain copy for callers without colour: the colour codes\n"
    "removed, every other byte kept; --plain-ascii also shows the box drawing\n"
    "and blocks as + - | # and blanks, for terminals without code page 437.\n"
    "The web page's title is BULLETIN's file name, or TEXT (--title).\n"
    "On a terminal, a pause waits for a key: Enter or space goes on, q ends.\n"
    "A FILE of - is standard output (--html, --ans, --plain, --plain-ascii, --svg).\n"
    "--user NAME, as root: act as the user NAME (the board's own user) before\n"
    "anything is opened.\n"
    "\n"
    "--chart draws HISTORY, the history dorvex --history keeps, as an SVG\n"
    "picture (--svg) or a web page that holds it (--html): the new messages a\n"
    "night of the 10 conferences with the most new messages (--top N, at most\n"
    "20), on a square-root scale, and the board's new messages a night; with\n"
    "--totals, the messages held instead; all of its nights, or those of the N\n"
    "days up to the newest (--days N). Its title says what it shows and over\n"
    "which nights (\"New messages a night, 2027-01-04 to 2027-01-11\"), or is\n"
    "TEXT (--title). A conference keeps its colour in every chart of a history.\n"
    "\n"
    "Exit status: 0 shown, 1 failure (one line on standard error), 2 usage.\n";
// The short usage is the help up to its first blank line, with the + 1 keeping the newline that
// ends the last usage line. The blank line after the synopsis must therefore stay: without one,
// find gives npos, npos + 1 wraps to 0 and the usage is empty.
constexpr std::string_view kViewUsage = kViewHelpText.substr(0, kViewHelpText.find("\n\n") + 1);

namespace {

// The quotes go on last, so both are there however much of the argument was cut.
std::string quoted(std::string_view argument) {
  return "'" + oneLine(shortened(argument)) + "'";
}

// The count `text` gives `option`, a whole number from 1 to `most`;
// nothing, with `why` said, for anything else.
std::optional<std::size_t> countOf(const char* option, std::string_view text, std::size_t most,
                                   std::string& why) {
  const std::optional<std::uint64_t> value = wholeNumberOf(text, most);
  if (!value) {
    why = std::string(option) + " needs a whole number from 1 to " + std::to_string(most) +
          ", not " + quoted(text);
    return std::nullopt;
  }
  return static_cast<std::size_t>(*value);
}

}  // namespace

std::optional<ViewArguments> readViewArguments(const std::vector<std::string>& arguments,
                                               std::string& why) {
  ViewArguments result;
  ViewRequest& request = result.request;
  // Kept as text until it is known whether a chart is asked for, so that "--top x" without --chart
  // is told about the missing --chart and not about the number.
  std::string top;
  std::string days;
  bool totals = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Acts at once, so what follows is not read and the checks after the loop do not run. What
    // came before still counts: "--bogus --help" fails, while "--help --bogus" shows the help.
    if (argument == "--help" || argument == "-h") {
      result.action = ViewArguments::Action::kHelp;
      return result;
    }
    if (argument == "--version") {
      result.action = ViewArguments::Action::kPrintVersion;
      return result;
    }
    // Compared whole, as it takes no value: "--totals=yes" does not match and is refused below as
    // an unknown option.
    if (argument == "--totals") {
      totals = true;
      continue;
    }
    // Only the first "=" splits, so "--title=a=b" gives the title "a=b". Without one, equals is
    // npos and option is the whole argument.
    const std::size_t equals = argument.find('=');
    const std::string option = argument.substr(0, equals);
    // Points at the field the option fills, so that one piece of code below checks and stores the
    // value for all of them. A null pointer means a bulletin's name or an unknown option.
    std::string* value = option == "--html"    ? &request.html
                         : option == "--ans"   ? &request.ans
                         : option == "--png"   ? &request.png
                         : option == "--title" ? &request.title
                         : option == "--plain" ? &request.plain
                         : option == "--plain-ascii" ? &request.plainAscii
                         : option == "--chart" ? &request.chart
                         : option == "--svg"   ? &request.svg
                         : option == "--top"   ? &top
                         : option == "--days"  ? &days
                         : option == "--user"  ? &result.user
                                               : nullptr;
    if (value != nullptr) {
      const std::string needs =
          option + (option == "--title"                       ? " needs a text"
                    : option == "--top" || option == "--days" ? " needs a number"
                    : option == "--user"                      ? " needs a user name"
                                                              : " needs a file name");
      // A field already filled means the option came before, in either spelling: "--ans a --ans=b"
      // is refused.
      if (!value->empty()) {
        why = option + " is given twice";
        return std::nullopt;
      }
      if (equals != std::string::npos) {
        *value = argument.substr(equals + 1);
      } else if (i + 1 < arguments.size()) {
        *value = arguments[++i];
        // The pointer tells which option this is. These five may be given "-" as a separate
        // argument; --png, --title, --chart, --top, --days and --user may not.
        const bool output = value == &request.html || value == &request.ans ||
                            value == &request.plain || value == &request.plainAscii ||
                            value == &request.svg;
        // Catches an option whose value was forgotten: "--html --ans x" would otherwise write a
        // page to a file called "--ans". The form with "=" skips this test, so "--title=-x" is
        // accepted.
        if (value->starts_with("-") && !(output && *value == kStandardOutputName)) {
          why = needs + ", not " + quoted(*value) + " (a value that begins with \"-\" is written " +
                option + "=VALUE)";
          return std::nullopt;
        }
      }
      // Reached with an empty value by "--html=", by an empty next argument, and by an option that
      // ends the command line.
      if (value->empty()) {
        why = needs;
        return std::nullopt;
      }
    } else if (argument.starts_with("-") && argument != "-") {
      // A lone "-" does not come here; it is taken as the bulletin's name.
      why = "unknown option " + quoted(argument);
      // Compares the part before "=", so a long value does not hide a near miss such as
      // "--htm=page.html". This list is separate from the table above, and a new option has to be
      // added to both.
      if (const std::optional<std::string_view> meant = nearestWord(
              option, {"--html", "--ans", "--png", "--title", "--plain", "--plain-ascii",
                       "--chart", "--svg", "--top", "--days", "--totals", "--user", "--help",
                       "--version"})) {
        why += ": did you mean " + std::string(*meant) + "?";
      }
      return std::nullopt;
    } else if (!request.bulletin.empty()) {
      why = "more than one bulletin named";
      return std::nullopt;
    } else {
      // The whole argument and not option, which would cut a file name at its "=".
      request.bulletin = argument;
    }
  }
  // Tested after the loop, so --help still answers on a system without --user.
  if (!result.user.empty() && !kUserOptionAvailable) {
    why = "--user is not available on Windows, where dorvex-view runs as the user who starts it";
    return std::nullopt;
  }
  // Standard output takes one output's bytes.
  if (standardOutputsOf(request) > 1) {
    why = "only one output may be - (standard output)";
    return std::nullopt;
  }
  const bool charting = !request.chart.empty();
  if (charting && !kHistoryAvailable) {
    why = std::string("--chart is not available: ") + kHistoryUnavailable;
    return std::nullopt;
  }
  // The first match in this order is the one named: "--days 3 --top 5" without --chart complains
  // of --top.
  for (const auto& [given, option] : {std::pair{!request.svg.empty(), "--svg"},
                                      std::pair{!top.empty(), "--top"},
                                      std::pair{!days.empty(), "--days"},
                                      std::pair{totals, "--totals"}}) {
    if (given && !charting) {
      why = std::string(option) + " needs --chart HISTORY, the history it draws";
      return std::nullopt;
    }
  }
  if (charting) {
    // The reverse check, for outputs that only a bulletin has. --html, --title and --user serve
    // both ways and are in neither list.
    for (const auto& [given, option] : {std::pair{!request.ans.empty(), "--ans"},
                                        std::pair{!request.png.empty(), "--png"},
                                        std::pair{!request.plain.empty(), "--plain"},
                                        std::pair{!request.plainAscii.empty(), "--plain-ascii"}}) {
      if (given) {
        why = std::string("--chart writes --svg or --html, not ") + option;
        return std::nullopt;
      }
    }
    if (!request.bulletin.empty()) {
      why = "--chart draws a history, not a bulletin: " + quoted(request.bulletin) +
            " is one too many";
      return std::nullopt;
    }
    if (request.svg.empty() && request.html.empty()) {
      why = "--chart needs --svg FILE or --html FILE, where it draws";
      return std::nullopt;
    }
    // Left out, --top and --days leave the request's own defaults as they are.
    if (!top.empty()) {
      const std::optional<std::size_t> value = countOf("--top", top, kMostChartedConferences, why);
      if (!value) return std::nullopt;
      request.top = *value;
    }
    if (!days.empty()) {
      const std::optional<std::size_t> value = countOf("--days", days, kMostHistoryDays, why);
      if (!value) return std::nullopt;
      request.days = static_cast<int>(*value);
    }
    request.totals = totals;
    // Returns here because a chart has no bulletin, which the check below would demand.
    return result;
  }
  // No output option is required here, since a bulletin is shown in the terminal by default.
  if (request.bulletin.empty()) {
    why = "no bulletin named";
    return std::nullopt;
  }
  return result;
}

}  // namespace dorvex
