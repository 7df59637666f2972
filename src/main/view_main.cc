// dorvex-view: shows a file in the board's display-code convention (a
// bulletin, say) as the board's callers see it: in the terminal, as a web
// page, as ANSI art or as PNG pictures.

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "base/exit_status.h"
#include "platform/command_line.h"
#include "platform/interruption.h"
#include "platform/path_resolver.h"
#include "privileges/privileges.h"
#include "base/version.h"
#include "view/view_arguments.h"
#include "view/viewer.h"

int main(int argc, char** argv) {
  std::string why;
  const std::optional<dorvex::ViewArguments> arguments =
      dorvex::readViewArguments(dorvex::commandLineArguments(argc, argv), why);
  if (!arguments) {
    std::cerr << "dorvex-view: " << why << '\n' << dorvex::kViewUsage;
    return dorvex::kExitUsage;
  }
  using Action = dorvex::ViewArguments::Action;
  if (arguments->action == Action::kHelp) {
    std::cout << dorvex::kViewHelpText;
    return dorvex::kExitComplete;
  }
  if (arguments->action == Action::kPrintVersion) {
    std::cout << dorvex::versionLine("dorvex-view") << '\n';
    return dorvex::kExitComplete;
  }
  if (!arguments->user.empty()) {
    // Every file, the one shown included, is opened as that user.
    if (const dorvex::UserChange change = dorvex::actAsUser(arguments->user, "dorvex-view");
        change.refusal) {
      std::cerr << "dorvex-view: " << change.refusal.why() << '\n'
                << (change.usageError ? dorvex::kViewUsage : std::string_view());
      return change.usageError ? dorvex::kExitUsage : dorvex::kExitFailed;
    }
  }
  const dorvex::ViewRequest& request = arguments->request;
  if (dorvex::standardOutputsOf(request) > 0) dorvex::writeStandardOutputAsBytes();
  // As root, the viewer writes nowhere another user could lead it.
  const dorvex::PathResolver ways = dorvex::resolverForThisRun("dorvex-view");
  const dorvex::PathResolver::Use use(ways);
  dorvex::stopCleanlyOnSignals("dorvex-view");
  return dorvex::runViewer(request, std::cout, dorvex::standardOutputIsTerminal(),
                           std::cerr, std::cin, ways);
}
