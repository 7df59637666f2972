#include "view/plain_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvex {
namespace {

// The plain copy of `pieces`, read in those pieces.
std::string plainCopyOf(const std::vector<std::string>& pieces,
                        PlainCopy::Glyphs glyphs = PlainCopy::Glyphs::kCodePage437) {
  std::string copy;
  PlainCopy plain([&copy](std::string_view bytes) { copy += bytes; }, glyphs);
  for (const std::string& piece : pieces) plain.read(piece);
  plain.finish();
  return copy;
}

TEST(PlainCopyTest, ColourCodesGoAndEverythingElseStays) {
  const struct {
    std::vector<std::string> pieces;
    std::string copy;
  } cases[] = {
      {{"@X1FHello@X07 there\r\n"}, "Hello there\r\n"},
      // A code split between two reads goes whole.
      {{"ab@X", "1", "Fcd"}, "abcd"},
      {{"ab@", "X1Fcd"}, "abcd"},
      // What is no colour code is text: another letter, too few digits, a
      // second "@" before it, the file's end in the middle.
      {{"@XZZ @x1F @X1 @Y07"}, "@XZZ @x1F @X1 @Y07"},
      {{"@@X1Fa"}, "@a"},
      {{"@ABC @X1G"}, "@ABC @X1G"},
      // A CR LF split between two reads is one line end.
      {{"a\r", "\nb"}, "a\r\nb"},
      {{"end@X1"}, "end@X1"},
      // The board's commands stay; lines end in CR LF.
      {{"@CLS@a\nb\r\nc@MORE@\n"}, "@CLS@a\r\nb\r\nc@MORE@\r\n"},
      {{"\xC4\xDB\x82"}, "\xC4\xDB\x82"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plainCopyOf(c.pieces), c.copy) << c.pieces.front();
  }
}

TEST(PlainCopyTest, AsciiShowsBoxDrawingAndBlocksOneCharacterForOne) {
  EXPECT_EQ(plainCopyOf({"@X1F\xDA\xC4\xC2\xBF\r\n\xB3\xBA\xDB\xB2\xB0\xDC\xDF\r\n\xC0\xCD\xD9"},
                        PlainCopy::Glyphs::kAscii),
            "+-++\r\n||##   \r\n+-+");
  // The box-drawing and block bytes, 0xB0 to 0xDF, one by one.
  std::string boxes;
  for (int byte = 0xB0; byte <= 0xDF; ++byte) boxes.push_back(asciiGlyph(static_cast<unsigned char>(byte)));
  EXPECT_EQ(boxes, std::string("  #|") + "++++++" + "|" + "+++++++++" + "-" + "++++++++" + "-" +
                       "+++++++++++++" + "#    ");
  // Every byte has one character of printable ASCII (or is CR or LF):
  // printable ASCII stays, nothing else does.
  for (int byte = 0; byte < 256; ++byte) {
    const char shown = asciiGlyph(static_cast<unsigned char>(byte));
    const bool kept = (byte >= 0x20 && byte < 0x7F) || byte == '\r' || byte == '\n';
    EXPECT_EQ(shown == static_cast<char>(byte), kept) << byte;
    EXPECT_TRUE((shown >= 0x20 && shown < 0x7F) || shown == '\r' || shown == '\n') << byte;
    if (byte >= 0xB0 && byte <= 0xDF) {
      EXPECT_NE(std::string("+-|# ").find(shown), std::string::npos) << byte;
    }
  }
  // Letters by their letter, and a bulletin's control bytes made harmless.
  EXPECT_EQ(plainCopyOf({"Caf\x82 \x8E\x99\x9A \x1B]0;x\x07 \x9B" "2J \xE1"},
                        PlainCopy::Glyphs::kAscii),
            "Cafe AOU <]0;x* c2J B");
}

}  // namespace
}  // namespace dorvex
