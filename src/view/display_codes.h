#pragma once

// Reads a file in the board's display-code convention into the screens a
// caller sees:
// - "@X" and two hexadecimal digits (either case) set the colour: the first
//   digit the background, the second the foreground; a background of 8 to F
//   is that colour less 8, blinking. "@X" followed by anything else is text;
// - "@CLS@" starts a new screen; "@MORE@" is the board's pause; "@MOREON@",
//   "@MOREOFF@", "@BREAKON@" and "@BREAKOFF@" show nothing; any other text,
//   a lone "@" included, shows as it stands;
// - text is code page 437: CR LF or a lone LF ends a line, a lone CR returns
//   to column 1, TAB moves to the next multiple of 8, NUL is a blank, byte 26
//   ends the display; writing column 80 moves to the next row at once, as
//   the board's 80-column screens do, so that a line end after a full line
//   ends an empty row;
// - the colour at the start is light grey on black.

#include <cstdint>
#include <string_view>
#include <vector>

namespace dorvex {

inline constexpr int kScreenColumns = 80;

struct CellColour {
  std::uint8_t foreground = 7;  // 0-15
  std::uint8_t background = 0;  // 0-7
  bool blink = false;

  friend bool operator==(const CellColour&, const CellColour&) = default;
};

struct Cell {
  unsigned char byte = ' ';  // the code page 437 byte shown
  CellColour colour;

  friend bool operator==(const Cell&, const Cell&) = default;
};

// One line of a screen: the cells written, from column 1; at most 80.
using ScreenRow = std::vector<Cell>;

struct Screen {
  std::vector<ScreenRow> rows;
  // The board pauses ("@MORE@") after this many rows have been shown, in
  // order; a pause may repeat a count.
  std::vector<std::size_t> pausesAfterRows;
};

// The screens of `bytes`, in order. A screen in which nothing was written
// (nothing before the first "@CLS@", say) is left out.
std::vector<Screen> readDisplayCodes(std::string_view bytes);

}  // namespace dorvex
