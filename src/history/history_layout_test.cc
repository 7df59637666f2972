/*
 * Pins the byte layout of the stored latest state and the text of the layout script. States
 * indexed by conference number are packed, compared with literal bytes and unpacked again; damaged
 * variants of a good packing must be refused. The previous version's form is only read, from bytes
 * written out by hand, and the script's two parts are measured against the whole.
 */
#include "history/history_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvex {
namespace {

TEST(HistoryLayoutTest, LatestStateRoundTripsEveryKindOfEntry) {
  // Kept in a variable because an entry's name is a view, so the string must outlive `latest`.
  const std::string longest(kLongestName, '\xDB');
  LatestOf latest(kNumbers);
  latest[1] = {.known = true, .messages = 0, .name = "Main"};
  latest[2] = {.known = true, .messages = std::nullopt, .name = "Gone"};  // left the ranking
  // The highest four-byte count is still a real one: absence is told by the flag byte before the
  // count, not by a reserved value.
  latest[300] = {.known = true, .messages = 4294967295u, .name = ""};
  latest[9999] = {.known = true, .messages = 70000, .name = longest};
  const std::string packed = packLatest(latest);
  // Two bytes of entry count, then eight per entry: number 2, flag 1, messages 4, name length 1.
  // The names therefore start at 2 + 4 * 8 = 34, and the third entry, number 300, at 2 + 2 * 8 =
  // 18.
  EXPECT_EQ(packed.size(), 2 + 4 * 8 + 4 + 4 + longest.size());
  // Four conferences; number 300 little-endian, a count, the count's four
  // bytes, no name; the names after the counts.
  EXPECT_EQ(packed.substr(0, 2), std::string("\x04\x00", 2));
  EXPECT_EQ(packed.substr(18, 8), std::string("\x2C\x01\x01\xFF\xFF\xFF\xFF\x00", 8));
  EXPECT_EQ(packed.substr(34), "MainGone" + longest);
  LatestOf read(kNumbers);
  ASSERT_TRUE(unpackLatest(packed, read));
  for (const std::size_t number : {std::size_t{1}, std::size_t{2}, std::size_t{300}, std::size_t{9999}}) {
    EXPECT_TRUE(read[number].known) << number;
    EXPECT_EQ(read[number].messages, latest[number].messages) << number;
    EXPECT_EQ(read[number].name, latest[number].name) << number;
  }
  EXPECT_FALSE(read[3].known);
  // Empty bytes are accepted as a state, not refused as cut short.
  EXPECT_TRUE(unpackLatest("", read));
}

TEST(HistoryLayoutTest, LatestStateThatIsNotWholeIsRefused) {
  LatestOf latest(kNumbers);
  latest[5] = {.known = true, .messages = 7, .name = "Five"};
  latest[6] = {.known = true, .messages = 8, .name = "Six"};
  const std::string packed = packLatest(latest);
  // The entries lie at 2 and 10 and the names at 18, so 14 bytes end inside the second entry. With
  // the count raised to 3, a third entry would need eight bytes where only the seven of "FiveSix"
  // remain. The reordered and repeated cases move the names along with their entries, leaving the
  // numbers as the only fault.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"cut in an entry", packed.substr(0, 14)},
      {"cut in a name", packed.substr(0, packed.size() - 1)},
      {"a byte past the names", packed + "x"},
      {"more conferences than entries", "\x03" + packed.substr(1)},
      {"numbers out of order",
       packed.substr(0, 2) + packed.substr(10, 8) + packed.substr(2, 8) + "SixFive"},
      {"a number twice", packed.substr(0, 10) + packed.substr(2, 8) + "FiveFive"},
      {"number 0", std::string("\x01\x00\x00\x00\x01\x01\x00\x00\x00\x00", 10)},
      {"number 10000", std::string("\x01\x00\x10\x27\x01\x01\x00\x00\x00\x00", 10)},
  };
  for (const auto& c : cases) {
    LatestOf read(kNumbers);
    EXPECT_FALSE(unpackLatest(c.bytes, read)) << c.what;
  }
}

// Version 2's latest state, each name after its count, as a migration
// reads it.
TEST(HistoryLayoutTest, VersionTwoLatestStateIsReadForItsMigration) {
  // No leading count here: 8 + 4 bytes, then 8 + 3, make 23. The literal is split before "Five"
  // because its F would otherwise be read as another hex digit of \x04.
  const std::string version2("\x05\x00\x01\x07\x00\x00\x00\x04" "Five"
                             "\x06\x00\x00\x00\x00\x00\x00\x03" "Six", 23);
  LatestOf read(kNumbers);
  ASSERT_TRUE(unpackVersion2Latest(version2, read));
  EXPECT_EQ(read[5].messages, std::optional<std::uint32_t>(7));
  EXPECT_EQ(read[5].name, "Five");
  EXPECT_TRUE(read[6].known);
  EXPECT_EQ(read[6].messages, std::nullopt);  // it had left the ranking
  EXPECT_EQ(read[6].name, "Six");
  LatestOf cut(kNumbers);
  // One byte less leaves "Si" where the length says 3.
  EXPECT_FALSE(unpackVersion2Latest(version2.substr(0, 22), cut));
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
  // With the index absent from the first part, equal total lengths show that splitting drops or
  // repeats no other text.
  EXPECT_EQ(last.size() + index.size(), whole.size());
}

}  // namespace
}  // namespace dorvex
