// dorvex: ranks a board's conferences by their message counts and writes the
// bulletin that shows them. Takes its settings from DORVEX.CFG in the current
// directory (or the one -C names); as root, acts as the board's user when
// --user names it.

#include <csignal>
#include <iostream>
#include <optional>
#include <string>

#include "pipeline/arguments.h"
#include "run/console.h"
#include "check/run_check.h"
#include "run/interruption.h"
#include "run/privileges.h"
#include "pipeline/run_stages.h"

int main(int argc, char** argv) {
  std::string why;
  const std::optional<dorvex::Arguments> arguments =
      dorvex::readArguments(dorvex::commandLineArguments(argc, argv), why);
  if (!arguments) {
    std::cerr << "dorvex: " << why << " (" << dorvex::kUsageLine << ")\n";
    return dorvex::kExitUsage;
  }
  using Action = dorvex::Arguments::Action;
  if (arguments->action == Action::kHelp) {
    std::cout << dorvex::kHelpText;
    return dorvex::kExitComplete;
  }
  if (arguments->action == Action::kPrintVersion) {
    std::cout << dorvex::versionLine("dorvex") << '\n';
    return dorvex::kExitComplete;
  }
  if (!arguments->user.empty()) {
    // Everything from here on, DORVEX.CFG included, is done as that user.
    const dorvex::UserChange change = dorvex::actAsUser(arguments->user, why);
    if (change == dorvex::UserChange::kUsageError) {
      std::cerr << "dorvex: " << why << " (" << dorvex::kUsageLine << ")\n";
      return dorvex::kExitUsage;
    }
    if (change == dorvex::UserChange::kFailed) {
      std::cerr << "dorvex: " << why << '\n';
      return dorvex::kExitFailed;
    }
  }
  if (!arguments->directory.empty() && !dorvex::enterDirectory(arguments->directory, why)) {
    std::cerr << "dorvex: " << why << '\n';
    return dorvex::kExitFailed;
  }
#ifdef SIGPIPE
  // A console nobody reads (a log pipe that closed) must not end the run
  // before the bulletin is written; the lost lines are only the console's.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  dorvex::stopCleanlyOnSignals("dorvex");
  const dorvex::RunOptions options{.creditExtra = arguments->creditExtra};
  if (arguments->action == Action::kCheck) {
    std::ostream nowhere(nullptr);
    return dorvex::checkRun(arguments->quiet ? nowhere : std::cout, std::cerr, options);
  }
  dorvex::Console console(std::cout, dorvex::standardOutputIsTerminal(),
                          arguments->quiet ? dorvex::Console::Quiet::kYes
                                           : dorvex::Console::Quiet::kNo);
  return dorvex::runStages(console, std::cerr, options);
}
