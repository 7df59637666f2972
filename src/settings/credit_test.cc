/*
 * Checks creditText's centring and fixed width over a table of operator's texts.
 */
#include "settings/credit.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvex {
namespace {

TEST(CreditTextTest, CentresTheProgramAndTheOperatorsTextIn43Columns) {
  // The program alone leaves 32 blanks, 16 on each side. The fourth text has the full 29 bytes and
  // leaves none. \x82 is a single byte and so counts as one column.
  const struct {
    std::string extra;
    std::string text;
  } cases[] = {
      {"", std::string(16, ' ') + "Dorvex v2.0" + std::string(16, ' ')},
      {"My BBS", std::string(11, ' ') + "Dorvex v2.0 * My BBS" + std::string(12, ' ')},
      {"Even", std::string(12, ' ') + "Dorvex v2.0 * Even" + std::string(13, ' ')},
      {"Lanterns Reach BBS * 555-0142", "Dorvex v2.0 * Lanterns Reach BBS * 555-0142"},
      {"caf\x82", std::string(12, ' ') + "Dorvex v2.0 * caf\x82" + std::string(13, ' ')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(creditText(c.extra), c.text) << '"' << c.extra << '"';
    EXPECT_EQ(creditText(c.extra).size(), kCreditTextBytes);
  }
}

}  // namespace
}  // namespace dorvex
