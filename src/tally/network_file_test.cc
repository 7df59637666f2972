/*
 * A missing NETWORK.DAT is created with size 0 by the first read, and the record asked for then
 * has a blank name.
 */
#include "tally/network_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "board_fixture.h"
#include "tally/network_file.h"
#include "text/text_fields.h"
#include "test_helpers.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDirectory;

TEST(NetworkFileTest, MissingNetworkFileIsCreatedEmptyAndReadsAsZero) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  EXPECT_EQ(fieldText(textOf(readNetworkRecord("", 3, workplace).networkName)), "");
  EXPECT_TRUE(fs::is_regular_file("NETWORK.DAT"));
  EXPECT_EQ(fs::file_size("NETWORK.DAT"), 0u);
  // Opening alone gives nothing for a missing file; the creation above belongs to the network
  // reader.
  EXPECT_FALSE(HostFile::openIfExists("MISSING", 1, 1).has_value());
}

}  // namespace
}  // namespace dorvex
