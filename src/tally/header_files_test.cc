/*
 * Checks the header file names at the edges of the four-digit range and the message counts that
 * messageCount takes from files of chosen sizes. The files lie in a scratch directory, and one is
 * left missing to see it created.
 */
#include "tally/header_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "board_fixture.h"
#include "tally/header_files.h"
#include "test_helpers.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::makeFileOfSize;
using testing::ScratchDirectory;

TEST(HeaderFileTest, NamesAndCountsMessages) {
  EXPECT_EQ(headerFileName(1), "M0001.HDR");
  EXPECT_EQ(headerFileName(9999), "M9999.HDR");
  EXPECT_EQ(headerFileName(10000), std::nullopt);
  // The scan's own way to the name, appended to a path it reuses.
  std::string path = "msgs/";
  for (const std::uint64_t conference : {1u, 10u, 407u, 1000u, 9999u}) {
    // Cuts the path back to "msgs/", so that each name is appended to the directory alone.
    path.resize(5);
    appendHeaderFileName(path, conference);
    EXPECT_EQ(path, "msgs/" + *headerFileName(conference));
  }

  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  fs::create_directory("msgs");
  const struct {
    std::uint64_t sizeBytes;
    std::uint64_t messages;
  } cases[] = {{0, 0},     {1023, 0},     {1024, 1},
               {5119, 4},  {102399999, 99999},
               {std::uint64_t{1} << 32, std::uint64_t{1} << 22}};
  // Each size gets a conference of its own, so no file is written twice.
  std::uint64_t conference = 1;
  for (const auto& c : cases) {
    // The sizes stand on both sides of a block's end: 1023 gives 0, 1024 gives 1, and 2^32 gives
    // 2^22, beyond what the count column holds but no failure here.
    makeFileOfSize("msgs/" + *headerFileName(conference), c.sizeBytes);
    EXPECT_EQ(messageCount("msgs/", conference, workplace), c.messages) << c.sizeBytes;
    ++conference;
  }
  // No row has used conference 77, so its file is missing: it counts 0 and is created.
  EXPECT_EQ(messageCount("msgs/", 77, workplace), 0u);
  EXPECT_TRUE(fs::exists("msgs/M0077.HDR"));
}

}  // namespace
}  // namespace dorvex
