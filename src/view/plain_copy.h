#pragma once

// The plain copy of a display-code file, for callers whose terminals show no
// colour: boards keep a colour and a plain copy of each display file and show
// the plain one to such callers. The colour codes ("@X" and two hexadecimal
// digits) go; every other byte and code stays (the board still acts on
// @MORE@ and @CLS@), and lines end in CR LF, so that the rows line up
// exactly as in the colour copy. The ASCII form, for terminals without
// code page 437, holds printable ASCII, CR and LF alone: every other byte
// shows as the ASCII character nearest its glyph, one character for one
// (the box drawing and blocks as "+", "-", "|", "#" and blanks).

#include <cstddef>
#include <string>
#include <string_view>

#include "view/view_outputs.h"

namespace dorvex {

class PlainCopy {
 public:
  enum class Glyphs { kCodePage437, kAscii };

  PlainCopy(ByteWriter write, Glyphs glyphs) : write_(std::move(write)), glyphs_(glyphs) {}

  // Takes the next bytes of the file, in any pieces: a code split between
  // two pieces is still removed whole.
  void read(std::string_view bytes);
  // Writes what is held back at the end of the file.
  void finish();

 private:
  void take(char byte);
  void put(char byte);

  ByteWriter write_;
  Glyphs glyphs_;
  std::string held_;     // the start of a colour code, not yet whole
  std::string out_;      // the piece being written
  bool afterCr_ = false;  // the last byte put was a CR
};

// The ASCII character that shows the code page 437 `byte`: box drawing as
// "+", "-" or "|", the full block and the dark shade as "#", the other block
// and shade glyphs as a blank; a letter, sign or control glyph as the
// printable ASCII nearest it ("e" for 0x82, "o" for the smiling face at
// 0x01); printable ASCII, CR and LF as they are.
char asciiGlyph(unsigned char byte);

}  // namespace dorvex
