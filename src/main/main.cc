// dorvex: ranks a board's conferences by their message counts and writes the
// bulletin that shows them. Takes its settings from DORVEX.CFG in the current
// directory (or the one -C names); as root, acts as the board's user when
// --user names it.

#include <csignal>
#include <optional>
#include <ostream>
#include <string>

#include "pipeline/arguments.h"
#include "platform/command_line.h"
#include "console/console.h"
#include "check/run_check.h"
#include "platform/interruption.h"
#include "platform/path_resolver.h"
#include "privileges/privileges.h"
#include "pipeline/run_stages.h"
#include "console/text_output.h"

int main(int argc, char** argv) {
  using dorvex::StandardOutput;
  StandardOutput out(StandardOutput::Which::kOutput, StandardOutput::Buffering::kHeldBack);
  // The console's lines, held back, go out before any failure or warning
  // line: on a terminal, the title's clear-screen must not wipe it.
  StandardOutput errors(StandardOutput::Which::kError, StandardOutput::Buffering::kPassedOn, &out);
  std::string why;
  const std::optional<dorvex::Arguments> arguments =
      dorvex::readArguments(dorvex::commandLineArguments(argc, argv), why);
  if (!arguments) {
    errors.write("dorvex: " + why + "\n" + std::string(dorvex::kUsage));
    return dorvex::kExitUsage;
  }
  using Action = dorvex::Arguments::Action;
  if (arguments->action == Action::kHelp) {
    out.write(dorvex::kHelpText);
    return dorvex::kExitComplete;
  }
  if (arguments->action == Action::kPrintVersion) {
    out.write(dorvex::versionLine("dorvex") + "\n");
    return dorvex::kExitComplete;
  }
  if (!arguments->user.empty()) {
    // Everything from here on, DORVEX.CFG included, is done as that user.
    if (const dorvex::UserChange change = dorvex::actAsUser(arguments->user, "dorvex");
        change.refusal) {
      errors.write("dorvex: " + change.refusal.why() + "\n" +
                   (change.usageError ? std::string(dorvex::kUsage) : std::string()));
      return change.usageError ? dorvex::kExitUsage : dorvex::kExitFailed;
    }
  }
  // The program's one resolver: a run that is still root's guards every way
  // to a file, -C's included.
  const dorvex::PathResolver ways = dorvex::resolverForThisRun("dorvex");
  const dorvex::PathResolver::Use use(ways);
  if (!arguments->directory.empty()) {
    if (const dorvex::Refusal refusal = dorvex::enterDirectory(arguments->directory, ways)) {
      errors.write("dorvex: " + refusal.why() + "\n");
      return dorvex::kExitFailed;
    }
  }
#ifdef SIGPIPE
  // A console nobody reads (a log pipe that closed) must not end the run
  // before the bulletin is written; the lost lines are only the console's.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  dorvex::stopCleanlyOnSignals("dorvex");
  const dorvex::RunOptions options{.creditExtra = arguments->creditExtra,
                                   .historyPath = arguments->history,
                                   .sinceDays = arguments->sinceDays,
                                   .ways = &ways};
  if (arguments->action == Action::kCheck) {
    // The check's report is written as C++ streams; its failure line goes
    // out whole, at its end.
    StandardOutput checkErrors(StandardOutput::Which::kError, StandardOutput::Buffering::kHeldBack,
                               &out);
    dorvex::TextOutputBuffer outBuffer(out);
    dorvex::TextOutputBuffer errorBuffer(checkErrors);
    std::ostream outStream(&outBuffer);
    std::ostream errorStream(&errorBuffer);
    std::ostream nowhere(nullptr);
    const int status =
        dorvex::checkRun(arguments->quiet ? nowhere : outStream, errorStream, options);
    outStream.flush();
    errorStream.flush();
    return status;
  }
  dorvex::Console console(out, dorvex::standardOutputIsTerminal(),
                          arguments->quiet ? dorvex::Console::Quiet::kYes
                                           : dorvex::Console::Quiet::kNo);
  return dorvex::runStages(console, errors, options);
}
