// leadingNumber on arbitrary text: a finite value or a RunFailure, and the
// same value as a second, plain reading of the same rules where one is
// easy to state:
// - a text of the plain decimal form (sign, digits, point, E exponent, no
//   blanks) reads as strtod reads it;
// - blanks (space, tab, CR, LF) change nothing in the decimal form.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

#include "text/leading_number.h"
#include "base/run_failure.h"

using dorvex::leadingNumber;
using dorvex::RunFailure;

namespace {

std::optional<double> reading(const std::string& text) {
  try {
    const double value = leadingNumber(text);
    if (!std::isfinite(value)) std::abort();
    return value;
  } catch (const RunFailure&) {
    return std::nullopt;
  }
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<double> value = reading(text);

  static const std::regex plainDecimal(
      R"([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)");
  if (size < 400 && std::regex_match(text, plainDecimal)) {
    const double expected = std::strtod(text.c_str(), nullptr);
    if (std::isinf(expected) ? value.has_value() : value != expected) std::abort();
  }

  std::string withoutBlanks;
  for (const char c : text) {
    if (!isBlank(c)) withoutBlanks.push_back(c);
  }
  const bool radixForm = !withoutBlanks.empty() && withoutBlanks[0] == '&';
  if (!radixForm && reading(withoutBlanks) != value) std::abort();
  return 0;
}
