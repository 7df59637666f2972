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
#include <memory>
#include <string>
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

// What a reader of display codes tells, in order, as it reads: each screen
// begins, gives its rows in order (each once, when it is complete) and the
// board's pauses between them, and ends. A screen in which nothing was
// written (nothing before the first "@CLS@", say) is never begun.
class ScreenSink {
 public:
  virtual ~ScreenSink() = default;
  virtual void beginScreen() {}
  virtual void row(const ScreenRow& row) = 0;
  // The board pauses after the rows of this screen given so far.
  virtual void pause() {}
  virtual void endScreen() {}
};

// Reads a display-code file part by part, telling `sink` the screens as it
// goes, so that it holds no more than one row whatever the file's length.
class DisplayCodeReader {
 public:
  explicit DisplayCodeReader(ScreenSink& sink);
  ~DisplayCodeReader();
  DisplayCodeReader(const DisplayCodeReader&) = delete;
  DisplayCodeReader& operator=(const DisplayCodeReader&) = delete;

  // Reads the next part of the file.
  void read(std::string_view bytes);
  // The file ends here: what is left is read and the last screen ends.
  void finish();

 private:
  class Cursor;
  // Reads bytes_ up to where a code could still go on in the next part,
  // or to its end when `final`.
  void consume(bool final);

  std::unique_ptr<Cursor> cursor_;
  std::string bytes_;  // read but not yet taken: at most a code's length
  bool ended_ = false;  // byte 26 was read
};

// The screens of `bytes`, in order, all held at once.
std::vector<Screen> readDisplayCodes(std::string_view bytes);

// Tells `sink` the screens `screens`, as a DisplayCodeReader would.
void replayScreens(const std::vector<Screen>& screens, ScreenSink& sink);

}  // namespace dorvex
