#pragma once

// The ways dorvex-view shows the screens of a display-code file. Each is a
// ScreenSink that writes as it is told, so that it holds no more than a row
// at a time; the functions below take screens held at once.

#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "view/display_codes.h"

namespace dorvex {

// Where an output's bytes go, in order.
using ByteWriter = std::function<void(std::string_view)>;

// Raised at a pause when the reader asks to stop (q or Esc).
struct StopShowing {};

// The screens for a terminal: ANSI colours and UTF-8 glyphs. On a terminal
// (`interactive`), each screen starts with a clear-screen sequence and each
// "@MORE@" waits for one key on `in`: Enter or space (or the end of `in`)
// goes on, q or Esc raises StopShowing; otherwise screens are separated by a
// blank line and nothing waits.
class TerminalScreens : public ScreenSink {
 public:
  TerminalScreens(std::ostream& out, bool interactive, std::istream& in)
      : out_(out), interactive_(interactive), in_(in) {}
  void beginScreen() override;
  void row(const ScreenRow& row) override;
  void pause() override;

 private:
  std::ostream& out_;
  bool interactive_;
  std::istream& in_;
  bool first_ = true;
};

// One standalone HTML page (inline CSS, no script) titled `title` (UTF-8
// text; a byte that is not shows as U+FFFD): each screen an 80-column block
// of the 16-colour palette, blinking text a CSS animation that stops for
// readers who ask for reduced motion. The page's head is written at once,
// its end by finish().
class HtmlScreens : public ScreenSink {
 public:
  HtmlScreens(ByteWriter write, std::string_view title);
  void beginScreen() override;
  void row(const ScreenRow& row) override;
  void endScreen() override;
  void finish();

 private:
  ByteWriter write_;
  std::string text_;  // the row being made, reused
};

// The screens as one ANSI art file: code page 437 bytes, ESC [ colour
// sequences, CR LF line ends, a clear-screen sequence between screens.
class AnsiScreens : public ScreenSink {
 public:
  explicit AnsiScreens(ByteWriter write) : write_(std::move(write)) {}
  void beginScreen() override;
  void row(const ScreenRow& row) override;

 private:
  ByteWriter write_;
  std::string text_;
  bool first_ = true;
};

// Text for a web page: `text` as UTF-8, the markup characters escaped, a
// control byte or a byte that is not UTF-8 shown as U+FFFD.
std::string htmlOfText(std::string_view text);
// The board's code page 437 bytes as the board shows them, for a web page
// (or an SVG picture): each byte its glyph, the markup characters escaped.
std::string htmlOfBoardText(std::string_view bytes);
// The start of one of the viewer's web pages, titled `title`, up to and
// within its open style element, the page's background set.
std::string htmlPageHead(std::string_view title);

void writeTerminal(const std::vector<Screen>& screens, std::ostream& out,
                   bool interactive, std::istream& in);
std::string htmlPage(const std::vector<Screen>& screens, std::string_view title);
// One screen as ANSI art.
std::string ansiArt(const Screen& screen);
// Appends one row's ANSI art to `art`.
void appendAnsiArtRow(const ScreenRow& row, std::string& art);
std::string ansiArt(const std::vector<Screen>& screens);

}  // namespace dorvex
