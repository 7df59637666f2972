#pragma once

#include <string_view>

#include "console/text_output.h"

namespace dorvex {

// Colours of the 16-colour text palette.
enum class Colour {
  kBlack = 0,
  kCyan = 3,
  kYellow = 14,
  kBrightWhite = 15,
};

// The run's console. On a terminal, clearing the screen and colours are ANSI
// sequences and the bell is byte 7; elsewhere (a log, a pipe) the same lines
// are plain text with no escape sequence and no bell. A quiet console
// (dorvex -q) writes nothing at all.
class Console {
 public:
  enum class Quiet { kNo, kYes };
  Console(TextOutput& out, bool isTerminal, Quiet quiet = Quiet::kNo)
      : out_(out), terminal_(isTerminal && quiet == Quiet::kNo), quiet_(quiet == Quiet::kYes) {}

  void clearScreen();
  // Sets the colours of the text written after it.
  void setColour(Colour foreground, Colour background);
  void writeLine(std::string_view text);
  void soundBell();
  // Passes on what the output holds back, so that it shows now.
  void flush() { out_.flush(); }
  // Gives the terminal back its own attributes and passes everything on;
  // the run calls it last.
  void restore();

 private:
  TextOutput& out_;
  bool terminal_;
  bool quiet_;
};

// The ANSI SGR numbers of a palette colour (0-15) as foreground (30-37,
// 90-97) and as background (40-47, 100-107).
int ansiForeground(int palette);
int ansiBackground(int palette);

// Whether standard output is a terminal.
bool standardOutputIsTerminal();

// Makes standard output take bytes as they are (on Windows, where it would
// otherwise write each LF as CR LF); nothing elsewhere.
void writeStandardOutputAsBytes();

}  // namespace dorvex
