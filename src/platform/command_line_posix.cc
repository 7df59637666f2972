// The POSIX command line: the arguments as the C runtime gives them.

#include "platform/command_line.h"

namespace dorvex {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace dorvex
