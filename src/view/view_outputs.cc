#include "view/view_outputs.h"

#include <algorithm>

#include "console/console.h"
#include "text/cp437.h"

namespace dorvex {

namespace {

constexpr char kClearScreen[] = "\x1b[2J\x1b[H";
constexpr char kReset[] = "\x1b[0m";
constexpr char kMorePrompt[] = "-- more: Enter or space goes on, q ends --";

constexpr const char* kPalette[16] = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA",
    "#AA5500", "#AAAAAA", "#555555", "#5555FF", "#55FF55", "#55FFFF",
    "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};

// The sequence that selects `colour` on an ANSI terminal, whose bright
// foregrounds are 90-97.
std::string terminalColour(const CellColour& colour) {
  return std::string("\x1b[0;") + (colour.blink ? "5;" : "") +
         std::to_string(ansiForeground(colour.foreground)) + ";" +
         std::to_string(ansiBackground(colour.background)) + "m";
}

// The sequence that selects `colour` in ANSI art, whose bright foregrounds
// are the bold base colours.
std::string artColour(const CellColour& colour) {
  return std::string("\x1b[0;") + (colour.foreground >= 8 ? "1;" : "") +
         (colour.blink ? "5;" : "") +
         std::to_string(ansiForeground(colour.foreground % 8)) + ";" +
         std::to_string(ansiBackground(colour.background)) + "m";
}

// Waits at the board's pause for one key on `in`: Enter or space goes on
// (as does the end of the input), q or Esc ends the showing; other keys
// are passed over.
void waitForKey(std::ostream& out, std::istream& in) {
  out << kMorePrompt << std::flush;
  for (;;) {
    const int key = in.get();
    if (key == 'q' || key == 'Q' || key == 27) {
      out << "\r\x1b[K" << std::flush;
      throw StopShowing{};
    }
    if (key == std::char_traits<char>::eof() || key == '\n' || key == '\r' || key == ' ') break;
  }
  out << "\r\x1b[K";
}

std::string escapedHtml(unsigned char byte) {
  switch (byte) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return utf8(cp437Glyph(byte));
  }
}

// The class that draws code page 437's block glyph `byte` (full, upper,
// lower, left and right half) in the cell's foreground; nullptr for any
// other byte.
const char* blockClass(unsigned char byte) {
  switch (byte) {
    case 0xDB: return "qa";
    case 0xDF: return "qu";
    case 0xDC: return "qd";
    case 0xDD: return "ql";
    case 0xDE: return "qr";
    default: return nullptr;
  }
}

std::string htmlClass(const CellColour& colour) {
  return "f" + std::to_string(colour.foreground) + " b" +
         std::to_string(colour.background) + (colour.blink ? " k" : "");
}

// `title` as HTML text: UTF-8 kept as it is, the markup characters escaped,
// a control byte or a byte that is not UTF-8 shown as U+FFFD.
std::string htmlTitle(std::string_view title) {
  std::string text;
  for (std::size_t i = 0; i < title.size();) {
    const auto byte = static_cast<unsigned char>(title[i]);
    std::size_t length = byte < 0x80 ? 1 : byte >= 0xC2 && byte <= 0xDF ? 2
                                     : byte >= 0xE0 && byte <= 0xEF   ? 3
                                     : byte >= 0xF0 && byte <= 0xF4   ? 4
                                                                      : 0;
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k >= title.size() || (static_cast<unsigned char>(title[i + k]) & 0xC0) != 0x80) {
        length = 0;
      }
    }
    if (length == 0 || byte < 0x20 || byte == 0x7F) {
      text += "\uFFFD";
      ++i;
    } else if (length == 1) {
      text += escapedHtml(byte);
      ++i;
    } else {
      text.append(title.substr(i, length));
      i += length;
    }
  }
  return text;
}

}  // namespace

void appendAnsiArtRow(const ScreenRow& row, std::string& art) {
  bool first = true;
  CellColour current;
  for (const Cell& cell : row) {
    if (first || cell.colour != current) {
      art += artColour(cell.colour);
      current = cell.colour;
      first = false;
    }
    // An ESC would start a sequence: it shows as the arrow nearest to it.
    art.push_back(static_cast<char>(cell.byte == 27 ? 0x11 : cell.byte));
  }
  art += kReset;
  // A full row wraps by itself; a line end would add an empty one.
  if (row.size() < static_cast<std::size_t>(kScreenColumns)) art += "\r\n";
}

namespace {

ByteWriter appendingTo(std::string& text) {
  return [&text](std::string_view bytes) { text.append(bytes); };
}

}  // namespace

void TerminalScreens::beginScreen() {
  if (interactive_) {
    out_ << kClearScreen;
  } else if (!first_) {
    out_ << '\n';
  }
  first_ = false;
}

void TerminalScreens::row(const ScreenRow& row) {
  bool first = true;
  CellColour current;
  for (const Cell& cell : row) {
    if (first || cell.colour != current) {
      out_ << terminalColour(cell.colour);
      current = cell.colour;
      first = false;
    }
    out_ << utf8(cp437Glyph(cell.byte));
  }
  out_ << kReset << '\n';
}

void TerminalScreens::pause() {
  if (interactive_) waitForKey(out_, in_);
}

std::string htmlOfText(std::string_view text) { return htmlTitle(text); }

std::string htmlOfBoardText(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) text += escapedHtml(static_cast<unsigned char>(c));
  return text;
}

std::string htmlPageHead(std::string_view title) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
         htmlTitle(title) +
         "</title>\n<style>\n"
         "body { background: #202020; margin: 16px; }\n";
}

HtmlScreens::HtmlScreens(ByteWriter write, std::string_view title) : write_(std::move(write)) {
  std::string head = htmlPageHead(title);
  head +=
      // Each row is exactly as tall as the font's own line (its ascent and
      // descent), which its box-drawing and block glyphs fill: the frame's
      // lines and bars join from row to row, as on the board's screen.
      ".screen { font: 16px/normal \"DejaVu Sans Mono\", \"Consolas\", monospace;"
      " width: 80ch; margin: 0 0 16px 0; padding: 0; background: #000000;"
      " color: #AAAAAA; white-space: pre; overflow: hidden; }\n"
      ".screen span { display: inline-block; vertical-align: top; }\n";
  for (int colour = 0; colour < 16; ++colour) {
    head += ".f" + std::to_string(colour) + " { color: " + kPalette[colour] + "; }\n";
  }
  for (int colour = 0; colour < 8; ++colour) {
    head += ".b" + std::to_string(colour) + " { background: " + kPalette[colour] + "; }\n";
  }
  head +=
      // Block glyphs as boxes of the foreground over the background; after
      // the colour classes, whose shorthand would undo them.
      ".qa, .qu, .qd { background-image: linear-gradient(currentColor, currentColor);"
      " background-repeat: no-repeat; }\n"
      ".qu { background-size: 100% 50%; background-position: top; }\n"
      ".qd { background-size: 100% 50%; background-position: bottom; }\n"
      ".ql { background-image: linear-gradient(to right, currentColor 50%, transparent 50%);"
      " background-size: 1ch 100%; }\n"
      ".qr { background-image: linear-gradient(to left, currentColor 50%, transparent 50%);"
      " background-size: 1ch 100%; }\n"
      ".k { animation: blink 1s steps(1, end) infinite; }\n"
      "@keyframes blink { 50% { color: transparent; } }\n"
      "@media (prefers-reduced-motion: reduce) { .k { animation: none; } }\n"
      "</style>\n</head>\n<body>\n";
  write_(head);
}

void HtmlScreens::beginScreen() { write_("<pre class=\"screen\">"); }

void HtmlScreens::row(const ScreenRow& row) {
  // Each run of one colour is a span; the row is filled to 80 columns in
  // the screen's black.
  // A run of one block glyph is one box, drawn by the page rather than by
  // the font, so that the bars and shadows join at any zoom.
  text_.clear();
  std::size_t at = 0;
  while (at < row.size()) {
    const char* const block = blockClass(row[at].byte);
    std::size_t end = at;
    while (end < row.size() && row[end].colour == row[at].colour &&
           (block == nullptr ? blockClass(row[end].byte) == nullptr
                             : row[end].byte == row[at].byte)) {
      ++end;
    }
    text_ += "<span class=\"" + htmlClass(row[at].colour);
    if (block != nullptr) {
      text_ += std::string(" ") + block + "\">";
      text_.append(end - at, ' ');
    } else {
      text_ += "\">";
      for (std::size_t c = at; c < end; ++c) text_ += escapedHtml(row[c].byte);
    }
    text_ += "</span>";
    at = end;
  }
  text_.append(static_cast<std::size_t>(kScreenColumns) - row.size(), ' ');
  text_ += '\n';
  write_(text_);
}

void HtmlScreens::endScreen() { write_("</pre>\n"); }

void HtmlScreens::finish() { write_("</body>\n</html>\n"); }

void AnsiScreens::beginScreen() {
  write_(first_ ? std::string(kReset) : std::string(kClearScreen) + kReset);
  first_ = false;
}

void AnsiScreens::row(const ScreenRow& row) {
  text_.clear();
  appendAnsiArtRow(row, text_);
  write_(text_);
}

void writeTerminal(const std::vector<Screen>& screens, std::ostream& out,
                   bool interactive, std::istream& in) {
  TerminalScreens terminal(out, interactive, in);
  replayScreens(screens, terminal);
  out.flush();
}

std::string htmlPage(const std::vector<Screen>& screens, std::string_view title) {
  std::string page;
  HtmlScreens html(appendingTo(page), title);
  replayScreens(screens, html);
  html.finish();
  return page;
}

std::string ansiArt(const Screen& screen) {
  std::string art = kReset;
  for (const ScreenRow& row : screen.rows) appendAnsiArtRow(row, art);
  return art;
}

std::string ansiArt(const std::vector<Screen>& screens) {
  std::string art;
  AnsiScreens ansi(appendingTo(art));
  replayScreens(screens, ansi);
  return art;
}

}  // namespace dorvex
