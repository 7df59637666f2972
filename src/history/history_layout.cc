/*
 * Builds the SQL that creates or upgrades a history's tables, and turns latest_state's bytes into
 * entries indexed by conference number and back. Both scripts take their CREATE statements from
 * kSchema, so a migrated history gets the same text as a new one; they are only returned, and
 * running them is left to the caller. The two unpackers differ in where the names lie and share
 * takeEntry, which checks the numbers.
 */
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
  // The marks go with the tables, so a layout made in two parts sets them once.
  if (part == LayoutPart::kTimeIndexOnly) return script;
  return script + "PRAGMA application_id = " + std::to_string(kApplicationId) +
         "; PRAGMA user_version = " + std::to_string(kHistoryVersion) + ";";
}

// The view goes first because it reads the table about to be renamed, and the rename frees the
// name for the new table. A conference with 100 messages from record 3 and 120 from record 5 gets
// NULL and then 100 as its counts before. latest_state is not touched here, though the two
// versions pack it differently.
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

namespace {

constexpr std::size_t kEntryBytes = 8;

// The byte `at` of `packed`.
std::uint32_t byteAt(std::string_view packed, std::size_t at) {
  // Without the unsigned step, a byte such as 0xFF could extend to 0xFFFFFFFF where char is signed
  // and spoil the values ORed together.
  return static_cast<unsigned char>(packed[at]);
}

// The conference whose 8 bytes are at `at` in `packed` into `latest`, its
// name `name`; false where its number does not follow `previous` or is
// out of range.
bool takeEntry(std::string_view packed, std::size_t at, std::string_view name,
               std::uint32_t& previous, LatestOf& latest) {
  const std::uint32_t number = byteAt(packed, at) | byteAt(packed, at + 1) << 8;
  // As previous starts at 0, this refuses number 0 as well as duplicates.
  if (number <= previous || number >= kNumbers || number >= latest.size()) return false;
  LatestEntry& entry = latest[number];
  entry.known = true;
  // A zero flag leaves messages untouched, so latest must come in without counts; the flag tells a
  // conference that left from one with 0 messages.
  if (byteAt(packed, at + 2) != 0) {
    entry.messages = byteAt(packed, at + 3) | byteAt(packed, at + 4) << 8 |
                     byteAt(packed, at + 5) << 16 | byteAt(packed, at + 6) << 24;
  }
  entry.name = name;
  previous = number;
  return true;
}

}  // namespace

std::string packLatest(const LatestOf& latest) {
  std::string packed(2, '\0');
  std::string names;
  std::uint32_t conferences = 0;
  for (std::uint32_t number = 1; number < kNumbers && number < latest.size(); ++number) {
    const LatestEntry& entry = latest[number];
    if (!entry.known) continue;
    ++conferences;
    const std::uint32_t messages = entry.messages.value_or(0);
    const char fixed[kEntryBytes] = {static_cast<char>(number & 0xFF),
                                     static_cast<char>(number >> 8),
                                     static_cast<char>(entry.messages ? 1 : 0),
                                     static_cast<char>(messages & 0xFF),
                                     static_cast<char>((messages >> 8) & 0xFF),
                                     static_cast<char>((messages >> 16) & 0xFF),
                                     static_cast<char>(messages >> 24),
                                     static_cast<char>(entry.name.size())};
    packed.append(fixed, sizeof fixed);
    names.append(entry.name);
  }
  packed[0] = static_cast<char>(conferences & 0xFF);
  packed[1] = static_cast<char>(conferences >> 8);
  return packed + names;
}

bool unpackLatest(std::string_view packed, LatestOf& latest) {
  if (packed.empty()) return true;  // no record yet
  if (packed.size() < 2) return false;
  const std::size_t conferences = byteAt(packed, 0) | byteAt(packed, 1) << 8;
  // This also keeps name within packed, so that the subtraction in the loop cannot wrap. With 2
  // conferences the names start at byte 18.
  if (packed.size() < 2 + conferences * kEntryBytes) return false;
  std::size_t name = 2 + conferences * kEntryBytes;
  std::uint32_t previous = 0;
  for (std::size_t i = 0; i < conferences; ++i) {
    const std::size_t at = 2 + i * kEntryBytes;
    const std::size_t length = byteAt(packed, at + 7);
    if (packed.size() - name < length ||
        !takeEntry(packed, at, packed.substr(name, length), previous, latest)) {
      return false;
    }
    name += length;
  }
  // Bytes left over after the last name make the whole value invalid.
  return name == packed.size();
}

bool unpackVersion2Latest(std::string_view packed, LatestOf& latest) {
  std::uint32_t previous = 0;
  // There is no leading total here: entries run until the bytes are used up exactly, and empty
  // input gives none.
  for (std::size_t at = 0; at < packed.size();) {
    if (packed.size() - at < kEntryBytes) return false;
    const std::size_t length = byteAt(packed, at + 7);
    if (packed.size() - at - kEntryBytes < length ||
        !takeEntry(packed, at, packed.substr(at + kEntryBytes, length), previous, latest)) {
      return false;
    }
    at += kEntryBytes + length;
  }
  return true;
}

}  // namespace dorvex
