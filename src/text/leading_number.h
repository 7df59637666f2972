#pragma once

#include <string_view>

namespace dorvex {

// The number at the start of `text`, as a double; a text with no number at
// its start gives 0. The forms read:
// - decimal: blanks (space, tab, CR, LF) are skipped wherever they stand,
//   then an optional sign, digits with at most one decimal point, and an
//   optional exponent (E or D in either case, an optional sign, digits);
//   reading stops at the first character that does not fit;
// - "&H" + hexadecimal digits, "&O" or "&" + octal digits (no blanks skipped
//   after the "&"); a value of 16 bits or fewer is a signed 16-bit number, so
//   "&HFFFF" is -1;
// - a type mark after the number: "%" needs a whole number written with
//   digits alone, within -32768 to 32767; "&" likewise within -2147483648 to
//   2147483647; "!" and "#" change nothing.
// Raises RunFailure when a mark's rule is broken or the value lies beyond the
// double-precision range. Its text names the number, not where it came from.
double leadingNumber(std::string_view text);

}  // namespace dorvex
