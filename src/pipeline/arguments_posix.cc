// The POSIX command line: the arguments as the C runtime gives them.

#include "pipeline/arguments.h"

namespace dorvex {

extern const bool kUserOptionAvailable = true;

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return argumentsOf(argc, argv);
}

}  // namespace dorvex
