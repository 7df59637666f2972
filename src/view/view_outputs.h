#pragma once

// The ways dorvex-view shows the screens of a display-code file.

#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "view/display_codes.h"

namespace dorvex {

// The screens for a terminal: ANSI colours and UTF-8 glyphs. On a terminal
// (`interactive`), each screen starts with a clear-screen sequence and each
// "@MORE@" waits for Enter on `in` (going on at once at its end); otherwise
// screens are separated by a blank line and nothing waits.
void writeTerminal(const std::vector<Screen>& screens, std::ostream& out,
                   bool interactive, std::istream& in);

// One standalone HTML page (inline CSS, no script) titled `title`: each
// screen an 80-column block of the 16-colour palette, blinking text a CSS
// animation that stops for readers who ask for reduced motion.
std::string htmlPage(const std::vector<Screen>& screens, std::string_view title);

// The screen as ANSI art: code page 437 bytes, ESC [ colour sequences, CR LF
// line ends.
std::string ansiArt(const Screen& screen);
// All screens as one ANSI art file, a clear-screen sequence between them.
std::string ansiArt(const std::vector<Screen>& screens);

}  // namespace dorvex
