#include "text/leading_number.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "base/run_failure.h"

namespace dorvex {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the text from `pos` on, skipping blanks.
class BlankSkippingCursor {
 public:
  BlankSkippingCursor(std::string_view text, std::size_t pos)
      : text_(text), pos_(pos) {}

  // The next character other than a blank, or '\0' at the end.
  char peek() {
    while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  void advance() { ++pos_; }

 private:
  std::string_view text_;
  std::size_t pos_;
};

[[noreturn]] void failNumber(std::string_view text, const std::string& why) {
  constexpr std::size_t kShownChars = 40;
  const std::string shown = text.size() <= kShownChars
                                ? std::string(text)
                                : std::string(text.substr(0, kShownChars)) + "...";
  throw RunFailure("the number \"" + shown + "\" " + why);
}

void checkTypeMark(std::string_view text, char mark, double value,
                   bool digitsAlone) {
  if (mark == '%' && !(digitsAlone && value >= -32768 && value <= 32767)) {
    failNumber(text, "does not fit the \"%\" mark (a whole number from "
                     "-32768 to 32767)");
  }
  if (mark == '&' &&
      !(digitsAlone && value >= -2147483648.0 && value <= 2147483647.0)) {
    failNumber(text, "does not fit the \"&\" mark (a whole number from "
                     "-2147483648 to 2147483647)");
  }
}

double radixNumber(std::string_view text, std::size_t pos) {
  // `pos` is just past the ampersand.
  int radix = 8;
  if (pos < text.size() && (text[pos] == 'H' || text[pos] == 'h')) {
    radix = 16;
    ++pos;
  } else if (pos < text.size() && (text[pos] == 'O' || text[pos] == 'o')) {
    ++pos;
  }
  double value = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    int digit;
    if (isDigit(c)) {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      break;
    }
    if (digit >= radix) break;
    value = value * radix + digit;
    if (std::isinf(value)) failNumber(text, "is too large");
  }
  if (value >= 32768 && value <= 65535) value -= 65536;
  if (pos < text.size()) checkTypeMark(text, text[pos], value, true);
  return value;
}

// Reads an exponent (E or D in either case, a sign, digits) and appends it to
// `plain` as "e" and its digits; an exponent letter without digits appends
// nothing. Returns whether an exponent letter was written.
bool readExponent(BlankSkippingCursor& cursor, std::string& plain) {
  const char letter = cursor.peek();
  if (letter != 'E' && letter != 'e' && letter != 'D' && letter != 'd') return false;
  cursor.advance();
  std::string exponent = "e";
  if (cursor.peek() == '+' || cursor.peek() == '-') {
    exponent.push_back(cursor.peek());
    cursor.advance();
  }
  bool anyDigit = false;
  while (isDigit(cursor.peek())) {
    anyDigit = true;
    exponent.push_back(cursor.peek());
    cursor.advance();
  }
  if (anyDigit) plain += exponent;
  return true;
}

// The decimal form from `start` on: blanks skipped anywhere, a sign, digits
// with at most one point, an exponent, then a type mark.
double decimalNumber(std::string_view text, std::size_t start) {
  // Gather what the decimal form accepts into a plain number text, which
  // strtod then reads (this program never changes the C locale, so the
  // decimal point is '.').
  BlankSkippingCursor cursor(text, start);
  std::string plain;
  // At most every character of the text and one more: one allocation, so
  // that a huge number line is copied once.
  plain.reserve(text.size() - start + 1);
  bool digitsAlone = true;
  bool anyDigit = false;
  if (cursor.peek() == '+' || cursor.peek() == '-') {
    plain.push_back(cursor.peek());
    cursor.advance();
  }
  bool seenPoint = false;
  for (char c = cursor.peek(); isDigit(c) || (c == '.' && !seenPoint);
       c = cursor.peek()) {
    if (c == '.') {
      seenPoint = true;
      digitsAlone = false;
    } else {
      anyDigit = true;
    }
    plain.push_back(c);
    cursor.advance();
  }
  if (!anyDigit) return 0;

  if (readExponent(cursor, plain)) digitsAlone = false;

  const double value = std::strtod(plain.c_str(), nullptr);
  if (std::isinf(value)) {
    failNumber(text, "is beyond the double-precision range");
  }
  checkTypeMark(text, cursor.peek(), value, digitsAlone);
  return value;
}

}  // namespace

double leadingNumber(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && isBlank(text[start])) ++start;
  if (start < text.size() && text[start] == '&') {
    return radixNumber(text, start + 1);
  }
  return decimalNumber(text, start);
}

}  // namespace dorvex
