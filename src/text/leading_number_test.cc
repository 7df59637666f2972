/*
 * Pins down leadingNumber with a table of texts and their values, a list of texts that must raise
 * RunFailure, and one failure message compared in full.
 */
#include "text/leading_number.h"

#include <gtest/gtest.h>

#include <string>

#include "base/run_failure.h"
#include "test_helpers.h"

namespace dorvex {
namespace {

// Reading stops at the first character that does not fit: "&18" gives 1 because 8 is no octal
// digit. "&H8000" is 32768 - 65536 = -32768, while "&H10000" is past 16 bits and stays 65536.
TEST(LeadingNumberTest, ReadsTheNumberAtTheStart) {
  const struct {
    std::string text;
    double value;
  } cases[] = {
      {"100", 100},
      {"1 5", 15},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"-3", -3},
      {"+3", 3},
      {"2.5", 2.5},
      {".5", 0.5},
      {"5.", 5},
      {"1.2.3", 1.2},
      {"1E2", 100},
      {"1e2", 100},
      {"1D2", 100},
      {"1d-2", 0.01},
      {"2.5E+1", 25},
      {"1E", 1},
      {"1E+", 1},
      {"E5", 0},
      {"-", 0},
      {".", 0},
      {"  \t\r\n 42", 42},
      {"- 4 2 . 5", -42.5},
      {"1 E 2", 100},
      {"2.99999999", 2.99999999},
      {"7%", 7},
      {"-32768%", -32768},
      {"32767%", 32767},
      {"7 %", 7},
      {"7&", 7},
      {"-2147483648&", -2147483648.0},
      {"7!", 7},
      {"7.5#", 7.5},
      {"1E300!", 1e300},
      {"%", 0},
      {"1E-400", 0},
      {"&HFF", 255},
      {"&hff", 255},
      {"&H7FFF", 32767},
      {"&H8000", -32768},
      {"&HFFFF", -1},
      {"&H10000", 65536},
      {"&O17", 15},
      {"&o17", 15},
      {"&17", 15},
      {"&18", 1},
      {"  &H1F", 31},
      {"& H1F", 0},  // no blanks are skipped after the ampersand
      {"&", 0},
      {"&H", 0},
      {"&HG", 0},
      {"&HFFFF%", -1},
      {"&H10000&", 65536},
      {"&HFF!", 255},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(leadingNumber(c.text), c.value) << "text: \"" << c.text << "\"";
  }
}

// The marks judge how a number is written as well as its size: "1E2%" is only 100 but has an
// exponent, and "7E%" fails for its bare exponent letter.
TEST(LeadingNumberTest, RefusesBrokenMarksAndOverflow) {
  const char* cases[] = {
      "7.5%",     "40000%",       "-32769%",  "1E2%",  "7.%", "7E%",
      "2.5&",     "2147483648&",  "1E3&",     "1E309", "-1E309",
      "&H10000%", "&HFFFFFFFFFF&",
  };
  for (const char* text : cases) {
    EXPECT_THROW(leadingNumber(text), RunFailure) << "text: \"" << text << "\"";
  }
  // Both values pass the largest double, about 1.8e308, so overflow is refused without a mark in
  // the hexadecimal and the decimal reader alike.
  EXPECT_THROW(leadingNumber("&H" + std::string(300, 'F')), RunFailure);
  EXPECT_THROW(leadingNumber(std::string(400, '9')), RunFailure);
}

TEST(LeadingNumberTest, FailureQuotesTheNumber) {
  EXPECT_EQ(testing::failureOf([&] { leadingNumber("7.5%"); }),
            "the number \"7.5%\" does not fit the \"%\" mark (a whole "
            "number from -32768 to 32767)");
}

}  // namespace
}  // namespace dorvex
