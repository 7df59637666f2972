// The Windows command line: UTF-16, taken whole, whatever the console's code
// page.

#include "platform/command_line.h"

#include <windows.h>
#include <shellapi.h>

namespace dorvex {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr) {
    for (int i = 1; i < count; ++i) {
      // The length -1 makes the size count the closing zero: "abc" gives 4, and the string holds
      // 3. A failed conversion gives 0 and leaves an empty argument, so later ones keep their
      // places.
      const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
      std::string text(static_cast<std::size_t>(bytes > 0 ? bytes - 1 : 0), '\0');
      if (bytes > 1) {
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), bytes, nullptr, nullptr);
      }
      arguments.push_back(std::move(text));
    }
    LocalFree(wide);
    return arguments;
  }
  // Reached only when the system could not split the command line.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace dorvex
