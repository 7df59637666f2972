#pragma once

// The command line of dorvex-view:
//   dorvex-view [--user NAME] [--html FILE [--title TEXT]] [--ans FILE] ... BULLETIN
//   dorvex-view [--user NAME] --chart HISTORY [--svg FILE] ...
//   dorvex-view -h | --help | --version
// A value may also be written --title=TEXT, and must be when it begins with
// "-".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "view/viewer.h"

namespace dorvex {

struct ViewArguments {
  enum class Action { kShow, kHelp, kPrintVersion };
  Action action = Action::kShow;
  ViewRequest request;
  // The user acted as, as root (--user); empty: the one running.
  std::string user;
};

// The help text and the usage it begins with (the lines every usage error
// ends with), each line at most 80 columns.
extern const std::string_view kViewHelpText;
extern const std::string_view kViewUsage;

// Reads the arguments after the program's name. Returns nothing and sets
// `why` to a message for the operator when they are not the viewer's: an
// unknown argument, an option without its value or given twice, a value
// that begins with "-" (unless written --title=TEXT), no bulletin or more
// than one. An argument quoted in `why` has its control bytes escaped and
// is cut to about 80 bytes.
std::optional<ViewArguments> readViewArguments(const std::vector<std::string>& arguments,
                                               std::string& why);

}  // namespace dorvex
