#pragma once

// How every line for the operator quotes a value it did not write itself (a
// path from DORVEX.CFG, a name from the board, an argument): short enough to
// read, and never able to split the line or drive the terminal.

#include <cstddef>
#include <string>
#include <string_view>

namespace dorvex {

// The most bytes of one value that a line quotes.
inline constexpr std::size_t kQuotedBytes = 80;

// Whether `byte` is a control byte (0-31 and 127), which a quoted value shows
// escaped and a credit text may not hold.
inline constexpr bool isControlByte(unsigned char byte) { return byte < 32 || byte == 127; }

// `value` as a line quotes it: unchanged up to kQuotedBytes; a longer one
// keeps its first and last bytes around the mark "[...]", so that the line
// stays short and still shows the file's own name.
inline std::string shortened(std::string_view value) {
  if (value.size() <= kQuotedBytes) return std::string(value);
  constexpr std::string_view kCutMark = "[...]";
  constexpr std::size_t kKept = (kQuotedBytes - kCutMark.size()) / 2;
  return std::string(value.substr(0, kKept)) + std::string(kCutMark) +
         std::string(value.substr(value.size() - kKept));
}

// `text` as one line for the operator, the one rule for every text from
// outside the program (a configuration line, a path, an argument, the
// working directory) that reaches standard output or error: printable
// UTF-8 passes as it is; control characters (C0, DEL, and C1, U+0080 to
// U+009F) and bytes that are not UTF-8 are escaped, as \e, \n, \r, \t
// or \xNN, so that no text can split the line or drive the terminal.
inline std::string oneLine(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string line;
  line.reserve(text.size());
  const auto escape = [&line](unsigned char byte) {
    switch (byte) {
      case 0x1B: line += "\\e"; return;
      case '\n': line += "\\n"; return;
      case '\r': line += "\\r"; return;
      case '\t': line += "\\t"; return;
      default:
        line += "\\x";
        line.push_back(kHex[byte >> 4]);
        line.push_back(kHex[byte & 15]);
    }
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (isControlByte(byte)) {
        escape(byte);
      } else {
        line.push_back(static_cast<char>(byte));
      }
      ++i;
      continue;
    }
    // The length of a well-formed UTF-8 sequence that starts here, and the
    // range its second byte must lie in (no overlong form, no surrogate,
    // nothing above U+10FFFF); 0 for a byte that starts none.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3;
      if (byte == 0xE0) low = 0xA0;
      if (byte == 0xED) high = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4;
      if (byte == 0xF0) low = 0x90;
      if (byte == 0xF4) high = 0x8F;
    }
    bool wellFormed = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; wellFormed && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      wellFormed = k == 1 ? next >= low && next <= high : (next & 0xC0) == 0x80;
    }
    if (!wellFormed) {
      escape(byte);
      ++i;
      continue;
    }
    // C1 controls, U+0080 to U+009F: 0xC2 0x80 to 0xC2 0x9F.
    const bool control = byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    for (std::size_t k = 0; k < length; ++k) {
      if (control) {
        escape(static_cast<unsigned char>(text[i + k]));
      } else {
        line.push_back(text[i + k]);
      }
    }
    i += length;
  }
  return line;
}

}  // namespace dorvex
