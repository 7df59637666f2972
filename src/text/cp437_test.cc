#include "text/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvex {
namespace {

// Code page 437 as IBM defined it, written out here apart from the
// program's own table: the usual glyphs for the control range (byte 0 a
// blank), ASCII, then the upper half. Every entry is compared, so that no
// two glyphs can trade places unseen.
constexpr char32_t kCodePage437[256] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~',
    U'\u2302',
    // 0x80
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // 0xB0
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    // 0xE0
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

TEST(Cp437Test, GlyphsOfTheWholeTable) {
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(cp437Glyph(static_cast<unsigned char>(byte)), kCodePage437[byte])
        << "byte 0x" << std::hex << byte;
  }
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
