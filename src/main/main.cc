// dorvex: ranks a board's conferences by their message counts and writes the
// bulletin that shows them. Takes its settings from DORVEX.CFG in the current
// directory.

#include <csignal>
#include <iostream>
#include <string_view>

#include "run/console.h"
#include "run/interruption.h"
#include "run/run_stages.h"

namespace {

constexpr std::string_view kUsage =
    "usage: dorvex [--help | --version]\n"
    "\n"
    "Reads DORVEX.CFG in the current directory, counts the messages of every\n"
    "conference of the board's message base, ranks the conferences and writes\n"
    "the bulletin file the configuration names. Takes no other argument.\n"
    "\n"
    "Exit status: 0 bulletin written, 1 failure (one line on standard error),\n"
    "2 unknown argument.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string_view argument = argv[1];
    if (argc == 2 && (argument == "--help" || argument == "-h")) {
      std::cout << kUsage;
      return dorvex::kExitComplete;
    }
    if (argc == 2 && argument == "--version") {
      std::cout << dorvex::kTitleLine << '\n';
      return dorvex::kExitComplete;
    }
    if (argc == 2) {
      std::cerr << "dorvex: unknown argument '" << argument << "'";
    } else {
      std::cerr << "dorvex: too many arguments";
    }
    std::cerr << " (usage: dorvex [--help | --version])\n";
    return dorvex::kExitUsage;
  }
#ifdef SIGPIPE
  // A console nobody reads (a log pipe that closed) must not end the run
  // before the bulletin is written; the lost lines are only the console's.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  dorvex::stopCleanlyOnSignals("dorvex");
  dorvex::Console console(std::cout, dorvex::standardOutputIsTerminal());
  return dorvex::runStages(console, std::cerr);
}
