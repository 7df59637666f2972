#pragma once

// A program's command line, the platform's part of it: command_line_posix.cc
// (the arguments as the C runtime gives them) and command_line_win32.cc
// (the UTF-16 command line, whatever the console's code page).

#include <string>
#include <vector>

namespace dorvex {

// The arguments after the program's name, each as UTF-8 text.
std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace dorvex
