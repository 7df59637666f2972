/*
 * Sends one fixed header message to a terminal console and to a plain one, and compares every byte
 * that comes out.
 */
#include "console/console.h"

#include <gtest/gtest.h>


namespace dorvex {
namespace {

void showHeaderMessage(Console& console) {
  console.clearScreen();
  console.setColour(Colour::kYellow, Colour::kBlack);
  console.writeLine("Dorvex v2.0");
  console.setColour(Colour::kCyan, Colour::kBlack);
  console.writeLine("notice");
  console.soundBell();
  console.setColour(Colour::kBrightWhite, Colour::kBlack);
  console.writeLine("");
  console.restore();
}

TEST(ConsoleTest, TerminalGetsAnsiSequencesAndTheBell) {
  StringOutput out;
  Console console(out, true);
  showHeaderMessage(console);
  // Yellow is palette colour 14: 90 plus the ANSI number 3 of entry 6 gives 93. Cyan, 3, gives 30
  // plus 6, and black as background 40.
  EXPECT_EQ(out.str(),
            "\x1b[2J\x1b[H"
            "\x1b[0;93;40mDorvex v2.0\n"
            "\x1b[0;36;40mnotice\n"
            "\a"
            "\x1b[0;97;40m\n"
            "\x1b[0m");
}

TEST(ConsoleTest, LogGetsPlainLines) {
  StringOutput out;
  Console console(out, false);
  showHeaderMessage(console);
  EXPECT_EQ(out.str(), "Dorvex v2.0\nnotice\n\n");
}

}  // namespace
}  // namespace dorvex
