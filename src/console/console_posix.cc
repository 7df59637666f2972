// Whether standard output is a terminal, which shows the console's colours.

#include <unistd.h>

#include "console/console.h"

namespace dorvex {

bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

void writeStandardOutputAsBytes() {}

}  // namespace dorvex
