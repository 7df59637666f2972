// Whether a Windows console shows the console's colours.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include "console/console.h"

namespace dorvex {

bool standardOutputIsTerminal() {
  // A Windows console takes the same sequences once asked to; one that
  // cannot gets plain text.
  if (_isatty(_fileno(stdout)) == 0) return false;
  const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return GetConsoleMode(console, &mode) != 0 &&
         SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void writeStandardOutputAsBytes() { _setmode(_fileno(stdout), _O_BINARY); }

}  // namespace dorvex
