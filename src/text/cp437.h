#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dorvex {

// The Unicode character that code page 437 shows for `byte`, with the usual
// glyphs for the control range (1-31 and 127); byte 0 shows as a blank.
char32_t cp437Glyph(unsigned char byte);

// `glyph` in UTF-8.
std::string utf8(char32_t glyph);

// The board's code page 437 `text` (a header, a conference's name) as one
// line for the operator: each byte as the board shows it, in UTF-8, but its
// control bytes (1-31 and 127), escaped as base/quoting.h's oneLine escapes
// them, and byte 0 as \x00.
std::string shownBoardText(std::string_view text);

// Whether `text` holds a byte above 127 and is valid UTF-8 throughout: text
// written by a UTF-8 editor where code page 437 is meant ("Café" shows as
// "Caf├⌐" on the board).
bool looksLikeUtf8(std::string_view text);

// `text`, valid UTF-8, as code page 437 bytes: ASCII as it is, every other
// character by the byte that shows it (bytes 128-255). Nothing when `text`
// is not valid UTF-8 or holds a character that code page 437 lacks, or a
// control character.
std::optional<std::string> cp437FromUtf8(std::string_view text);

}  // namespace dorvex
