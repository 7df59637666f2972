#include "view/view_outputs.h"

#include <algorithm>

#include "run/console.h"
#include "run/cp437.h"

namespace dorvex {

namespace {

constexpr char kClearScreen[] = "\x1b[2J\x1b[H";
constexpr char kReset[] = "\x1b[0m";
constexpr char kMorePrompt[] = "-- more: press Enter --";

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

void writeTerminalRow(const ScreenRow& row, std::ostream& out) {
  bool first = true;
  CellColour current;
  for (const Cell& cell : row) {
    if (first || cell.colour != current) {
      out << terminalColour(cell.colour);
      current = cell.colour;
      first = false;
    }
    out << utf8(cp437Glyph(cell.byte));
  }
  out << kReset << '\n';
}

void waitForEnter(std::ostream& out, std::istream& in) {
  out << kMorePrompt << std::flush;
  std::string ignored;
  std::getline(in, ignored);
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

std::string htmlClass(const CellColour& colour) {
  return "f" + std::to_string(colour.foreground) + " b" +
         std::to_string(colour.background) + (colour.blink ? " k" : "");
}

}  // namespace

void writeTerminal(const std::vector<Screen>& screens, std::ostream& out,
                   bool interactive, std::istream& in) {
  for (std::size_t s = 0; s < screens.size(); ++s) {
    const Screen& screen = screens[s];
    if (interactive) {
      out << kClearScreen;
    } else if (s > 0) {
      out << '\n';
    }
    auto pause = screen.pausesAfterRows.begin();
    for (std::size_t r = 0; r <= screen.rows.size(); ++r) {
      for (; pause != screen.pausesAfterRows.end() && *pause == r; ++pause) {
        if (interactive) waitForEnter(out, in);
      }
      if (r < screen.rows.size()) writeTerminalRow(screen.rows[r], out);
    }
  }
  out.flush();
}

std::string htmlPage(const std::vector<Screen>& screens, std::string_view title) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  for (const char c : title) page += escapedHtml(static_cast<unsigned char>(c));
  page +=
      "</title>\n<style>\n"
      "body { background: #202020; margin: 16px; }\n"
      // Each row is exactly as tall as the font's own line (its ascent and
      // descent), which its box-drawing and block glyphs fill: the frame's
      // lines and bars join from row to row, as on the board's screen.
      ".screen { font: 16px/normal \"DejaVu Sans Mono\", \"Consolas\", monospace;"
      " width: 80ch; margin: 0 0 16px 0; padding: 0; background: #000000;"
      " color: #AAAAAA; white-space: pre; overflow: hidden; }\n"
      ".screen span { display: inline-block; vertical-align: top; }\n";
  for (int colour = 0; colour < 16; ++colour) {
    page += ".f" + std::to_string(colour) + " { color: " + kPalette[colour] + "; }\n";
  }
  for (int colour = 0; colour < 8; ++colour) {
    page += ".b" + std::to_string(colour) + " { background: " + kPalette[colour] + "; }\n";
  }
  page +=
      ".k { animation: blink 1s steps(1, end) infinite; }\n"
      "@keyframes blink { 50% { color: transparent; } }\n"
      "@media (prefers-reduced-motion: reduce) { .k { animation: none; } }\n"
      "</style>\n</head>\n<body>\n";
  for (const Screen& screen : screens) {
    page += "<pre class=\"screen\">";
    for (const ScreenRow& row : screen.rows) {
      // Each run of one colour is a span; the row is filled to 80 columns
      // in the screen's black.
      std::size_t at = 0;
      while (at < row.size()) {
        std::size_t end = at;
        while (end < row.size() && row[end].colour == row[at].colour) ++end;
        page += "<span class=\"" + htmlClass(row[at].colour) + "\">";
        for (std::size_t c = at; c < end; ++c) page += escapedHtml(row[c].byte);
        page += "</span>";
        at = end;
      }
      page += std::string(static_cast<std::size_t>(kScreenColumns) - row.size(), ' ');
      page += '\n';
    }
    page += "</pre>\n";
  }
  page += "</body>\n</html>\n";
  return page;
}

std::string ansiArt(const Screen& screen) {
  std::string art = kReset;
  for (const ScreenRow& row : screen.rows) {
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
  return art;
}

std::string ansiArt(const std::vector<Screen>& screens) {
  std::string art;
  for (std::size_t s = 0; s < screens.size(); ++s) {
    if (s > 0) art += kClearScreen;
    art += ansiArt(screens[s]);
  }
  return art;
}

}  // namespace dorvex
