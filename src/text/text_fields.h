#pragma once

// The text operations that turn fixed record fields and whole numbers into
// the fixed-width columns of the work files. Lengths count bytes; text is
// single-byte (code page 437) and copied unchanged.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dorvex {

// `text` without the blanks before and after it.
std::string trimmed(std::string_view text);

// The bytes of a fixed text field before its first zero byte; nothing when
// the field holds no zero byte at all (the caller reports that failure).
std::optional<std::string_view> fieldText(std::string_view field);

// `text` made exactly `width` bytes long: a longer text keeps its first
// width - 1 bytes and ends in one blank; a shorter one is filled with blanks.
// REQUIRES: width >= 1.
std::string fitField(std::string_view text, std::size_t width);
// The same, written to the `width` bytes at `out`, for callers that keep
// their columns in fixed buffers.
void fitField(std::string_view text, std::size_t width, char* out);

// The decimal digits of `value`, preceded by blanks (rightAlign) or by "0"s
// (zeroPad) up to `width`; nothing when the digits are more than `width`
// (the number is never cut).
std::optional<std::string> rightAlign(std::uint64_t value, std::size_t width);
std::optional<std::string> zeroPad(std::uint64_t value, std::size_t width);
// rightAlign written to the `width` bytes at `out`; false, with nothing
// written, when the digits do not fit.
bool rightAlign(std::uint64_t value, std::size_t width, char* out);

}  // namespace dorvex
