/*
 * Builds fixed-width text columns and reads text up to a field's zero byte; both number aligners
 * go through one padding helper.
 */
#include "tally/text_fields.h"

namespace dorvex {

namespace {

std::optional<std::string> padded(std::uint64_t value, std::size_t width,
                                  char fill) {
  const std::string digits = std::to_string(value);
  // Checked first because the subtraction below is unsigned and would wrap.
  if (digits.size() > width) return std::nullopt;
  return std::string(width - digits.size(), fill) + digits;
}

}  // namespace

std::optional<std::string_view> fieldText(std::string_view field) {
  const std::size_t zero = field.find('\0');
  if (zero == std::string_view::npos) return std::nullopt;
  return field.substr(0, zero);
}

std::string fitField(std::string_view text, std::size_t width) {
  // Needs width of at least 1. At width 30, a 31-byte text keeps 29 bytes and one blank.
  if (text.size() > width) {
    return std::string(text.substr(0, width - 1)) + ' ';
  }
  std::string fitted(text);
  fitted.resize(width, ' ');
  return fitted;
}

std::optional<std::string> rightAlign(std::uint64_t value, std::size_t width) {
  return padded(value, width, ' ');
}

std::optional<std::string> zeroPad(std::uint64_t value, std::size_t width) {
  return padded(value, width, '0');
}

}  // namespace dorvex
