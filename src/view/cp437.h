#pragma once

#include <string>

namespace dorvex {

// The Unicode character that code page 437 shows for `byte`, with the usual
// glyphs for the control range (1-31 and 127); byte 0 shows as a blank.
char32_t cp437Glyph(unsigned char byte);

// `glyph` in UTF-8.
std::string utf8(char32_t glyph);

}  // namespace dorvex
