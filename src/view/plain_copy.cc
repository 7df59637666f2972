#include "view/plain_copy.h"

namespace dorvex {

namespace {

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

// Each byte's character, 32 to a line: the control glyphs and code page
// 437's letters, signs and symbols by the ASCII nearest them (an accented
// letter by its letter), the box drawing, blocks and shades as above; CR
// and LF as they are.
constexpr char kAsciiGlyphs[] =
    " oo******o\noo\r**><|!PS-|^v><L-^v"
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
    "aiounNao?--//!<>  #|++++++|+++++"
    "++++-++++++++-+++++++++++++#    "
    "aBGnEsutOOOd8oen=+><||/~o..vn2# ";
static_assert(sizeof kAsciiGlyphs == 257);

char asciiGlyph(unsigned char byte) { return kAsciiGlyphs[byte]; }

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
