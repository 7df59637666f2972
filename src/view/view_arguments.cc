#include "view/view_arguments.h"

#include "base/quoting.h"

namespace dorvex {

const char kViewUsageLine[] =
    "usage: dorvex-view [--html FILE [--title TEXT]] [--ans FILE] [--png PREFIX] [--plain FILE] "
    "[--plain-ascii FILE] BULLETIN";

const char kViewHelpText[] =
    "usage: dorvex-view [--html FILE [--title TEXT]] [--ans FILE] [--png PREFIX]\n"
    "                   [--plain FILE] [--plain-ascii FILE] BULLETIN\n"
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
    "\n"
    "Exit status: 0 shown, 1 failure (one line on standard error), 2 usage.\n";

namespace {

std::string quoted(std::string_view argument) {
  return "'" + oneLine(shortened(argument)) + "'";
}

}  // namespace

std::optional<ViewArguments> readViewArguments(const std::vector<std::string>& arguments,
                                               std::string& why) {
  ViewArguments result;
  ViewRequest& request = result.request;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      result.action = ViewArguments::Action::kHelp;
      return result;
    }
    if (argument == "--version") {
      result.action = ViewArguments::Action::kPrintVersion;
      return result;
    }
    const std::size_t equals = argument.find('=');
    const std::string option = argument.substr(0, equals);
    std::string* value = option == "--html"    ? &request.html
                         : option == "--ans"   ? &request.ans
                         : option == "--png"   ? &request.png
                         : option == "--title" ? &request.title
                         : option == "--plain" ? &request.plain
                         : option == "--plain-ascii" ? &request.plainAscii
                                               : nullptr;
    if (value != nullptr) {
      const std::string needs = option + (option == "--title" ? " needs a text" : " needs a file name");
      if (!value->empty()) {
        why = option + " is given twice";
        return std::nullopt;
      }
      if (equals != std::string::npos) {
        *value = argument.substr(equals + 1);
      } else if (i + 1 < arguments.size()) {
        *value = arguments[++i];
        if (value->starts_with("-")) {
          why = needs + ", not " + quoted(*value) + " (a value that begins with \"-\" is written " +
                option + "=VALUE)";
          return std::nullopt;
        }
      }
      if (value->empty()) {
        why = needs;
        return std::nullopt;
      }
    } else if (argument.starts_with("-") && argument != "-") {
      why = "unknown argument " + quoted(argument);
      return std::nullopt;
    } else if (!request.bulletin.empty()) {
      why = "more than one bulletin named";
      return std::nullopt;
    } else {
      request.bulletin = argument;
    }
  }
  if (request.bulletin.empty()) {
    why = "no bulletin named";
    return std::nullopt;
  }
  return result;
}

}  // namespace dorvex
