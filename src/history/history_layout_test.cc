#include "history/history_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvex {
namespace {

TEST(HistoryLayoutTest, LatestStateRoundTripsEveryKindOfEntry) {
  const std::string longest(kLongestName, '\xDB');
  LatestOf latest(kNumbers);
  latest[1] = {.known = true, .messages = 0, .name = "Main"};
  latest[2] = {.known = true, .messages = std::nullopt, .name = "Gone"};  // left the ranking
  latest[300] = {.known = true, .messages = 4294967295u, .name = ""};
  latest[9999] = {.known = true, .messages = 70000, .name = longest};
  const std::string packed = packLatest(latest);
  EXPECT_EQ(packed.size(), 4 * 8 + 4 + 4 + longest.size());
  // Number 300 little-endian, a count, the count's four bytes, no name.
  EXPECT_EQ(packed.substr(24, 8), std::string("\x2C\x01\x01\xFF\xFF\xFF\xFF\x00", 8));
  LatestOf read(kNumbers);
  ASSERT_TRUE(unpackLatest(packed, read));
  for (const std::size_t number : {std::size_t{1}, std::size_t{2}, std::size_t{300}, std::size_t{9999}}) {
    EXPECT_TRUE(read[number].known) << number;
    EXPECT_EQ(read[number].messages, latest[number].messages) << number;
    EXPECT_EQ(read[number].name, latest[number].name) << number;
  }
  EXPECT_FALSE(read[3].known);
  EXPECT_TRUE(unpackLatest("", read));
}

TEST(HistoryLayoutTest, LatestStateThatIsNotWholeIsRefused) {
  LatestOf latest(kNumbers);
  latest[5] = {.known = true, .messages = 7, .name = "Five"};
  latest[6] = {.known = true, .messages = 8, .name = "Six"};
  const std::string packed = packLatest(latest);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"cut in an entry", packed.substr(0, 10)},
      {"cut in a name", packed.substr(0, packed.size() - 1)},
      {"numbers out of order", packed.substr(12) + packed.substr(0, 12)},
      {"a number twice", packed.substr(0, 12) + packed.substr(0, 12)},
      {"number 0", std::string("\x00\x00\x01\x01\x00\x00\x00\x00", 8)},
      {"number 10000", std::string("\x10\x27\x01\x01\x00\x00\x00\x00", 8)},
  };
  for (const auto& c : cases) {
    LatestOf read(kNumbers);
    EXPECT_FALSE(unpackLatest(c.bytes, read)) << c.what;
  }
}

TEST(HistoryLayoutTest, LayoutScriptInTwoPartsIsTheWholeOne) {
  const std::string whole = layoutScript();
  for (const SchemaEntry& entry : kSchema) {
    EXPECT_NE(whole.find(std::string(entry.sql) + ";"), std::string::npos) << entry.name;
  }
  EXPECT_TRUE(whole.ends_with("PRAGMA application_id = 1146246744; PRAGMA user_version = 3;"));
  const std::string last = layoutScript(LayoutPart::kTimeIndexLast);
  const std::string index = layoutScript(LayoutPart::kTimeIndexOnly);
  EXPECT_EQ(index, "CREATE INDEX nightly_record_by_time ON nightly_record (taken_at);");
  EXPECT_EQ(last.find("nightly_record_by_time"), std::string::npos);
  EXPECT_EQ(last.size() + index.size(), whole.size());
}

}  // namespace
}  // namespace dorvex
