/*
 * Builds fixed-width columns and takes text out of fixed fields. The forms that write to a
 * caller's buffer do the work; the string forms allocate a full-width column and pass its data to
 * them, so both give the same bytes. The buffer forms add no terminating zero.
 */
#include "text/text_fields.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace dorvex {

namespace {

bool padded(std::uint64_t value, std::size_t width, char fill, char* out) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so to_chars has room for any
  // value.
  char digits[20];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  const auto count = static_cast<std::size_t>(end - digits);
  // Refusing before the first write leaves `out` untouched and keeps width - count from wrapping.
  if (count > width) return false;
  std::fill_n(out, width - count, fill);
  std::copy_n(digits, count, out + (width - count));
  return true;
}

std::optional<std::string> padded(std::uint64_t value, std::size_t width, char fill) {
  std::string column(width, fill);
  if (!padded(value, width, fill, column.data())) return std::nullopt;
  return column;
}

}  // namespace

std::optional<std::string_view> fieldText(std::string_view field) {
  const std::size_t zero = field.find('\0');
  if (zero == std::string_view::npos) return std::nullopt;
  return field.substr(0, zero);
}

void fitField(std::string_view text, std::size_t width, char* out) {
  // A 31-byte text at width 30 keeps 29 bytes, and the fill below supplies the closing blank.
  const std::size_t kept = text.size() > width ? width - 1 : text.size();
  std::copy_n(text.begin(), kept, out);
  std::fill(out + kept, out + width, ' ');
}

std::string fitField(std::string_view text, std::size_t width) {
  std::string fitted(width, ' ');
  fitField(text, width, fitted.data());
  return fitted;
}

std::optional<std::string> rightAlign(std::uint64_t value, std::size_t width) {
  return padded(value, width, ' ');
}

std::optional<std::string> zeroPad(std::uint64_t value, std::size_t width) {
  return padded(value, width, '0');
}

bool rightAlign(std::uint64_t value, std::size_t width, char* out) {
  return padded(value, width, ' ', out);
}

std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  // Empty or all blanks. Tabs and line ends are not trimmed.
  if (first == std::string_view::npos) return "";
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace dorvex
