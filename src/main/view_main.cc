// dorvex-view: shows a file in the board's display-code convention (a
// bulletin, say) as the board's callers see it: in the terminal, as a web
// page, as ANSI art or as PNG pictures.

#include <iostream>
#include <string>
#include <string_view>

#include "run/console.h"
#include "run/exit_status.h"
#include "run/interruption.h"
#include "run/version.h"
#include "view/viewer.h"

namespace {

constexpr std::string_view kUsage =
    "usage: dorvex-view [--html FILE [--title TEXT]] [--ans FILE] [--png PREFIX] BULLETIN\n"
    "       dorvex-view -h | --help | --version\n"
    "\n"
    "Shows BULLETIN, a file of the board's display codes, as callers see it:\n"
    "in the terminal (the default), or written as a web page (--html), as ANSI\n"
    "art (--ans) or as one PNG picture a screen, PREFIX-1.png ... (--png).\n"
    "The web page's title is BULLETIN's file name, or TEXT (--title).\n"
    "\n"
    "Exit status: 0 shown, 1 failure (one line on standard error), 2 usage.\n";

int usageError(const std::string& why) {
  std::cerr << "dorvex-view: " << why << " (usage: dorvex-view [--html FILE] "
            << "[--ans FILE] [--png PREFIX] BULLETIN)\n";
  return dorvex::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  dorvex::ViewRequest request;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::cout << kUsage;
      return dorvex::kExitComplete;
    }
    if (argument == "--version") {
      std::cout << dorvex::versionLine("dorvex-view") << '\n';
      return dorvex::kExitComplete;
    }
    std::string* value = argument == "--html"    ? &request.html
                         : argument == "--ans"   ? &request.ans
                         : argument == "--png"   ? &request.png
                         : argument == "--title" ? &request.title
                                                 : nullptr;
    if (value != nullptr) {
      if (i + 1 == argc || argv[i + 1][0] == '\0') {
        return usageError(std::string(argument) +
                          (argument == "--title" ? " needs a text" : " needs a file name"));
      }
      *value = argv[++i];
    } else if (argument.starts_with("-") && argument != "-") {
      return usageError("unknown argument '" + std::string(argument) + "'");
    } else if (!request.bulletin.empty()) {
      return usageError("more than one bulletin named");
    } else {
      request.bulletin = argument;
    }
  }
  if (request.bulletin.empty()) return usageError("no bulletin named");
  dorvex::stopCleanlyOnSignals("dorvex-view");
  return dorvex::runViewer(request, std::cout, dorvex::standardOutputIsTerminal(),
                           std::cerr, std::cin);
}
