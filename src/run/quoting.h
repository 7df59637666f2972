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

// `text` as one line of standard error: control bytes shown as \xNN, so that
// a name holding CR or LF cannot split the line, nor ESC reach the terminal.
inline std::string oneLine(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (isControlByte(byte)) {
      line += "\\x";
      line.push_back(kHex[byte >> 4]);
      line.push_back(kHex[byte & 15]);
    } else {
      line.push_back(c);
    }
  }
  return line;
}

}  // namespace dorvex
