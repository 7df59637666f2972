/*
 * Runs checkRun on small boards written to disk and searches its report for whole lines. Each test
 * makes its scratch directory first, because the configuration and the board are written under
 * relative names, and shows the error text when the exit status is not kExitComplete.
 */
#include "check/run_check.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "test_helpers.h"

namespace dorvex {
namespace {

TEST(CheckTest, FiguresSayWhatTheyAreInTheRightNumber) {
  const struct {
    const char* topCount;
    std::vector<std::string> lines;
  } cases[] = {
      {"1", {"  mode: one table of the busiest conferences, 1 row"}},
      {"0", {"  mode: every conference in pages of 15, 1 page",
             "  networked: 1 (a network without a name 1)"}},
  };
  for (const auto& c : cases) {
    testing::ScratchDirectory scratch;
    testing::writeFile("DORVEX.CFG", testing::ConfigLines{.topCount = c.topCount}.text());
    testing::FixtureBoard board;
    board.networks = {""};
    board.conferences = {{.name = "Echo", .networkLow = 1, .flags = 1, .headerBytes = 1024}};
    board.writeTo("msgs");
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(checkRun(out, err), kExitComplete) << err.str();
    for (const std::string& line : c.lines) {
      // The line ends on both sides make this match whole lines, the first included: "1 pages"
      // does not pass for "1 page".
      EXPECT_NE(("\n" + out.str()).find("\n" + line + "\n"), std::string::npos)
          << line << "\n" << out.str();
    }
    EXPECT_EQ(testing::entriesOf("."), (std::vector<std::string>{"DORVEX.CFG", "msgs"}))
        << "the check wrote in the working directory";
  }
}

// The networks in their numbers' order, not their names' (Net 2 before Net
// 10), however the conferences come.
TEST(CheckTest, NetworkSummaryIsInTheNetworksOrder) {
  testing::ScratchDirectory scratch;
  testing::writeFile("DORVEX.CFG", testing::ConfigLines{.topCount = "1"}.text());
  testing::FixtureBoard board;
  board.networks = std::vector<std::string>{};
  for (int n = 1; n <= 10; ++n) board.networks->push_back("Net " + std::to_string(n));
  // Ten comes first and sets only networkHigh, so neither the order of the conferences nor
  // networkLow alone gives the expected line.
  board.conferences = {
      {.name = "Ten", .networkHigh = 2, .flags = 1, .headerBytes = 1024},
      {.name = "Two", .networkLow = 2, .flags = 1, .headerBytes = 1024},
      {.name = "One", .networkLow = 1, .flags = 1, .headerBytes = 1024},
      {.name = "Also two", .networkLow = 2, .flags = 1, .headerBytes = 1024},
  };
  board.writeTo("msgs");
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(checkRun(out, err), kExitComplete) << err.str();
  // The first figure is the sum of the others, 1 + 2 + 1 = 4; networks 3 to 9 have no conference
  // and are left out.
  EXPECT_NE(out.str().find("\n  networked: 4 (Net 1 1, Net 2 2, Net 10 1)\n"), std::string::npos)
      << out.str();
}

}  // namespace
}  // namespace dorvex
