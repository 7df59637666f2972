/*
 * Converts between code page 437 bytes and Unicode text through one table indexed by byte. Going
 * out, shownBoardText looks each byte up and encodes its glyph with utf8. Coming in, cp437FromUtf8
 * decodes the whole text first, then searches the table's upper half for each character beyond
 * printable ASCII. looksLikeUtf8 uses the same decoder, so both functions agree on which texts
 * decode. The table is constant and no state is kept between calls.
 */
#include "text/cp437.h"

#include <cstdint>

#include "base/quoting.h"

namespace dorvex {

namespace {

// An entry's position is its byte, so one glyph put in or left out shifts all that follow. Entries
// from 128 on are distinct, which gives the reverse search a single answer; the blank occurs at
// both 0 and 32.
constexpr char32_t kGlyphs[256] = {
    U' ',    U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

// The characters of `text`, valid UTF-8 (shortest forms only, no
// surrogates); nothing when it is not.
std::optional<std::u32string> decodeUtf8(std::string_view text) {
  std::u32string characters;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 && lead <= 0xF4 ? 4
                               : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
    // Also keeps text[i + k] below within the text when the last character is cut short.
    if (length == 0 || i + length > text.size()) return std::nullopt;
    // The shift leaves the lead byte's payload bits: 5, 4 or 3 for lengths 2, 3 and 4. Bytes E2 82
    // AC start from 2 and end as 0x20AC.
    std::uint32_t code = length == 1 ? std::uint32_t{lead}
                                     : static_cast<std::uint32_t>(lead & (0x7Fu >> length));
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code = (code << 6) | (next & 0x3F);
    }
    // Indexed by length: the smallest code that needs that many bytes. E0 82 A9 decodes to 0xA9,
    // below 0x800, so it is refused as an overlong form.
    const std::uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < shortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return std::nullopt;
    }
    characters.push_back(static_cast<char32_t>(code));
    i += length;
  }
  return characters;
}

}  // namespace

char32_t cp437Glyph(unsigned char byte) { return kGlyphs[byte]; }

// Pure ASCII gives false without decoding, since its bytes read the same in both encodings.
bool looksLikeUtf8(std::string_view text) {
  bool anyHigh = false;
  for (const char c : text) anyHigh = anyHigh || static_cast<unsigned char>(c) >= 0x80;
  return anyHigh && decodeUtf8(text).has_value();
}

std::optional<std::string> cp437FromUtf8(std::string_view text) {
  const std::optional<std::u32string> characters = decodeUtf8(text);
  if (!characters) return std::nullopt;
  std::string bytes;
  for (const char32_t character : *characters) {
    // Control characters and U+007F fall through to the search, find no entry there and fail the
    // whole conversion; a line feed does so too.
    if (character >= 0x20 && character < 0x7F) {
      bytes.push_back(static_cast<char>(character));
      continue;
    }
    // Bytes 128-255 only: the pictures of the control range stand for
    // control bytes, which no text may hold.
    int found = -1;
    // For U+00E9 the search stops at byte 0x82.
    for (int byte = 128; byte < 256 && found < 0; ++byte) {
      if (kGlyphs[byte] == character) found = byte;
    }
    if (found < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(found));
  }
  return bytes;
}

// Writes one to three bytes, enough for the table's glyphs, which all lie below U+10000; `glyph`
// must stay below that too. U+2588 becomes E2 96 88.
std::string utf8(char32_t glyph) {
  std::string bytes;
  const auto put = [&bytes](std::uint32_t value) {
    bytes.push_back(static_cast<char>(value));
  };
  const auto code = static_cast<std::uint32_t>(glyph);
  if (code < 0x80) {
    put(code);
  } else if (code < 0x800) {
    put(0xC0 | (code >> 6));
    put(0x80 | (code & 0x3F));
  } else {
    put(0xE0 | (code >> 12));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  }
  return bytes;
}

std::string shownBoardText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // A plain char may be signed, and a negative value could not index the table.
    const auto byte = static_cast<unsigned char>(c);
    // Decided before the lookup, because the table has glyphs for these bytes too: byte 10 would
    // otherwise show as U+25D9 rather than escaped.
    if (byte == 0 || isControlByte(byte)) {
      shown += oneLine(std::string_view(&c, 1));
    } else {
      shown += utf8(cp437Glyph(byte));
    }
  }
  return shown;
}

}  // namespace dorvex
