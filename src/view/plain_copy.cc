#include "view/plain_copy.h"

namespace dorvex {

namespace {

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

char asciiGlyph(unsigned char byte) {
  switch (byte) {
    case 0xC4: case 0xCD:  // horizontal lines, single and double
      return '-';
    case 0xB3: case 0xBA:  // vertical lines
      return '|';
    case 0xDB: case 0xB2:  // the full block, the dark shade
      return '#';
    case 0xB0: case 0xB1: case 0xDC: case 0xDD: case 0xDE: case 0xDF:
      return ' ';  // the light and medium shades, the half blocks
    default:
      // Corners and junctions: 0xB4-0xB9, 0xBB-0xC3, 0xC5-0xCC, 0xCE-0xDA.
      if ((byte >= 0xB4 && byte <= 0xDA) && byte != 0xBA && byte != 0xC4 && byte != 0xCD) {
        return '+';
      }
      return static_cast<char>(byte);
  }
}

void PlainCopy::put(char byte) {
  // A line feed that no CR precedes ends its line with CR LF, as the
  // board's lines end.
  if (byte == '\n' && !afterCr_) out_.push_back('\r');
  afterCr_ = byte == '\r';
  out_.push_back(glyphs_ == Glyphs::kAscii ? asciiGlyph(static_cast<unsigned char>(byte)) : byte);
}

void PlainCopy::take(char byte) {
  if (held_.empty()) {
    if (byte == '@') {
      held_.push_back(byte);
    } else {
      put(byte);
    }
    return;
  }
  held_.push_back(byte);
  const bool stillACode =
      (held_.size() == 2 && byte == 'X') || (held_.size() > 2 && isHexDigit(byte));
  if (!stillACode) {
    // Not a colour code: its bytes are text, and the last may start one.
    const std::string text = held_;
    held_.clear();
    put(text[0]);
    for (std::size_t i = 1; i < text.size(); ++i) take(text[i]);
    return;
  }
  if (held_.size() == 4) held_.clear();  // a whole colour code: gone
}

void PlainCopy::read(std::string_view bytes) {
  out_.clear();
  for (const char byte : bytes) take(byte);
  if (!out_.empty()) write_(out_);
}

void PlainCopy::finish() {
  out_.clear();
  for (const char byte : held_) put(byte);
  held_.clear();
  if (!out_.empty()) write_(out_);
}

}  // namespace dorvex
