#include "console/console.h"

#include <string>

namespace dorvex {

namespace {

// ANSI numbers of the palette's eight base colours, in palette order (black,
// blue, green, cyan, red, magenta, brown, light grey).
constexpr int kAnsiOfPalette[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

int ansiForeground(int palette) {
  return (palette < 8 ? 30 : 90) + kAnsiOfPalette[palette % 8];
}

int ansiBackground(int palette) {
  return (palette < 8 ? 40 : 100) + kAnsiOfPalette[palette % 8];
}

void Console::clearScreen() {
  if (terminal_) out_.write("\x1b[2J\x1b[H");
}

void Console::setColour(Colour foreground, Colour background) {
  if (terminal_) {
    out_.write("\x1b[0;" + std::to_string(ansiForeground(static_cast<int>(foreground))) + ";" +
               std::to_string(ansiBackground(static_cast<int>(background))) + "m");
  }
}

void Console::writeLine(std::string_view text) {
  if (quiet_) return;
  out_.write(text);
  out_.write("\n");
}

void Console::soundBell() {
  if (terminal_) out_.write("\a");
}

void Console::restore() {
  if (terminal_) out_.write("\x1b[0m");
  out_.flush();
}


}  // namespace dorvex
