#include "text/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvex {
namespace {

TEST(Cp437Test, GlyphsOfTheWholeTable) {
  EXPECT_EQ(utf8(cp437Glyph(0)), " ");
  EXPECT_EQ(utf8(cp437Glyph(1)), "\u263A");
  EXPECT_EQ(utf8(cp437Glyph(13)), "\u266A");
  EXPECT_EQ(utf8(cp437Glyph(26)), "\u2192");
  EXPECT_EQ(utf8(cp437Glyph('A')), "A");
  EXPECT_EQ(utf8(cp437Glyph(127)), "\u2302");
  EXPECT_EQ(utf8(cp437Glyph(0x82)), "\u00E9");
  EXPECT_EQ(utf8(cp437Glyph(0xB3)), "\u2502");
  EXPECT_EQ(utf8(cp437Glyph(0xDB)), "\u2588");
  EXPECT_EQ(utf8(cp437Glyph(0xFF)), "\u00A0");
}

TEST(Cp437Test, EveryGlyphReadsBackAsItsByte) {
  // The printable table, both ways: a table shifted by one (its upper half
  // starting at byte 127, say) fails here for the bytes it shifts. Bytes
  // 1-31 and 127 show glyphs too, but a text's characters never become
  // control bytes.
  for (int byte = 32; byte < 256; ++byte) {
    if (byte == 127) continue;
    const std::string glyph = utf8(cp437Glyph(static_cast<unsigned char>(byte)));
    EXPECT_EQ(cp437FromUtf8(glyph), std::string(1, static_cast<char>(byte))) << byte;
  }
  EXPECT_EQ(cp437FromUtf8("\u2302"), std::nullopt);  // byte 127's house: a control byte
  EXPECT_EQ(cp437FromUtf8("Caf\xC3\xA9"), "Caf\x82");
  EXPECT_EQ(cp437FromUtf8("\xE2\x82\xAC"), std::nullopt);  // the euro sign
  EXPECT_EQ(cp437FromUtf8("caf\x82"), std::nullopt);         // not UTF-8
}

}  // namespace
}  // namespace dorvex
