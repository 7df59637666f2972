#include "history/history_layout.h"

namespace dorvex {

std::string layoutScript(LayoutPart part) {
  constexpr std::string_view kTimeIndex = "nightly_record_by_time";
  std::string script;
  for (const SchemaEntry& entry : kSchema) {
    const bool timeIndex = entry.name == kTimeIndex;
    if ((part == LayoutPart::kTimeIndexLast && timeIndex) ||
        (part == LayoutPart::kTimeIndexOnly && !timeIndex)) {
      continue;
    }
    script += std::string(entry.sql) + ";";
  }
  if (part == LayoutPart::kTimeIndexOnly) return script;
  return script + "PRAGMA application_id = " + std::to_string(kApplicationId) +
         "; PRAGMA user_version = " + std::to_string(kHistoryVersion) + ";";
}

std::string migrationFromVersion2() {
  const auto statementOf = [](std::string_view name) {
    for (const SchemaEntry& entry : kSchema) {
      if (entry.name == name) return std::string(entry.sql) + ";";
    }
    return std::string();
  };
  // A count row's count before is the conference's row before it.
  return "DROP VIEW nightly_counts; DROP INDEX conference_count_by_record;"
         "ALTER TABLE conference_count RENAME TO earlier_conference_count;" +
         statementOf("conference_count") +
         "INSERT INTO conference_count (from_record, conference, messages, messages_before)"
         " SELECT from_record, conference, messages, lag(messages) OVER"
         " (PARTITION BY conference ORDER BY from_record) FROM earlier_conference_count"
         " ORDER BY from_record, conference;"
         "DROP TABLE earlier_conference_count;" +
         statementOf("nightly_counts") +
         "PRAGMA user_version = " + std::to_string(kHistoryVersion) + ";";
}

std::string packLatest(const LatestOf& latest) {
  std::string packed;
  for (std::uint32_t number = 1; number < kNumbers && number < latest.size(); ++number) {
    const LatestEntry& entry = latest[number];
    if (!entry.known) continue;
    const std::uint32_t messages = entry.messages.value_or(0);
    const char fixed[] = {static_cast<char>(number & 0xFF),
                          static_cast<char>(number >> 8),
                          static_cast<char>(entry.messages ? 1 : 0),
                          static_cast<char>(messages & 0xFF),
                          static_cast<char>((messages >> 8) & 0xFF),
                          static_cast<char>((messages >> 16) & 0xFF),
                          static_cast<char>(messages >> 24),
                          static_cast<char>(entry.name.size())};
    packed.append(fixed, sizeof fixed);
    packed.append(entry.name);
  }
  return packed;
}

bool unpackLatest(std::string_view packed, LatestOf& latest) {
  std::uint32_t previous = 0;
  for (std::size_t at = 0; at < packed.size();) {
    if (packed.size() - at < 8) return false;
    const auto byte = [&](std::size_t i) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(packed[at + i]));
    };
    const std::uint32_t number = byte(0) | byte(1) << 8;
    const std::size_t length = byte(7);
    if (number <= previous || number >= kNumbers || number >= latest.size() ||
        packed.size() - at - 8 < length) {
      return false;
    }
    LatestEntry& entry = latest[number];
    entry.known = true;
    if (byte(2) != 0) entry.messages = byte(3) | byte(4) << 8 | byte(5) << 16 | byte(6) << 24;
    entry.name = packed.substr(at + 8, length);
    previous = number;
    at += 8 + length;
  }
  return true;
}

}  // namespace dorvex
