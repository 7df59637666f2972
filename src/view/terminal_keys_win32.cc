// The Windows console's mode at the viewer's pause.

#include "view/terminal_keys.h"

#include <windows.h>

#include "platform/interruption.h"

namespace dorvex {

namespace {

DWORD savedConsoleMode = 0;
volatile bool consoleModeSaved = false;

}  // namespace

void restoreTerminal() {
  if (consoleModeSaved) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), savedConsoleMode);
}
void forgetTerminal() { consoleModeSaved = false; }
// Sets the console to give each key at once, unechoed; false when standard
// input is no console.
bool takeKeysWithoutEnter() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (!GetConsoleMode(input, &savedConsoleMode)) return false;
  consoleModeSaved = true;
  registerStopCleanup(restoreTerminal);
  SetConsoleMode(input, savedConsoleMode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  return true;
}

}  // namespace dorvex
