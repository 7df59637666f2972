#include "base/board_numbers.h"
#include "history/history_layout.h"
#include "history/activity.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "base/run_failure.h"
#include "board/work_files.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "text/text_fields.h"

namespace dorvex {

namespace {

constexpr std::int64_t kDriftAllowed = 12 * 60 * 60;

// The value of a right-aligned number field: its digits after the blanks.
std::uint32_t valueOf(std::string_view field) {
  // Anything but a digit is skipped, so a field of blanks gives 0.
  std::uint32_t value = 0;
  for (const char c : field) {
    if (c >= '0' && c <= '9') value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

}  // namespace

std::int64_t secondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t comparisonTime(std::int64_t now, int days) {
  // For 1 day this is now - 86,400 + 43,200, so a record made 12 hours ago or earlier qualifies;
  // for 7 days the limit is six and a half days ago.
  return now - days * kSecondsADay + kDriftAllowed;
}

Comparison comparisonOf(History& history, std::int64_t now, int days) {
  Comparison comparison;
  comparison.record = history.latestAtOrBefore(comparisonTime(now, days));
  if (!comparison.record) {
    comparison.record = history.oldest();
    // Stays false for an empty history, where there is no earliest record either.
    comparison.fromEarliest = comparison.record.has_value();
  }
  return comparison;
}

ConferenceCount countOfTaggedLine(std::string_view line) {
  std::string_view name = line.substr(kNameColumn, kNameWidth);
  // For a name of blanks alone, find_last_not_of gives npos, and npos + 1 wraps to 0, which leaves
  // an empty name.
  name = name.substr(0, name.find_last_not_of(' ') + 1);
  return {valueOf(line.substr(kAreaColumn, kAreaWidth)), std::string(name),
          valueOf(line.substr(kCountColumn, kCountWidth))};
}

std::vector<std::uint64_t> gainsSince(History& history, const std::optional<HistoryRecord>& base,
                                      const std::vector<ConferenceCount>& now) {
  std::vector<std::uint64_t> gains(now.size(), 0);
  if (!base) return gains;
  // Each conference's rises in the records after the base, and its count
  // in the newest, by number.
  std::vector<std::uint64_t> risen(kNumbers, 0);
  history.forEachChangeAfter(base->id, [&risen](const History::CountChange& change) {
    if (change.before && change.after && *change.after > *change.before) {
      risen[change.conference] += *change.after - *change.before;
    }
  });
  std::vector<std::int64_t> newest(kNumbers, -1);
  for (const auto& [number, messages] : history.newestCounts()) {
    if (messages) newest[number] = *messages;
  }
  for (std::size_t i = 0; i < now.size(); ++i) {
    const std::uint32_t number = now[i].number;
    if (number >= kNumbers) continue;
    gains[i] = risen[number];
    if (newest[number] >= 0 && now[i].messages > newest[number]) {
      gains[i] += now[i].messages - static_cast<std::uint64_t>(newest[number]);
    }
  }
  return gains;
}

Activity::Activity(History& history, std::int64_t now, std::optional<int> sinceDays)
    : history_(history), now_(now), sinceDays_(sinceDays) {
  // A clock that went back is refused before the scan, as the record
  // would refuse it after the bulletin.
  history_.refuseRecordAt(now_);
  if (sinceDays_) comparison_ = comparisonOf(history_, now_, *sinceDays_);
}

void Activity::takeCounts(Workplace& workplace, const std::vector<LargeCount>& largeCounts) {
  // The lines themselves are kept only to be written again with the gains.
  using TaggedText = std::array<char, kTaggedLineChars>;
  std::vector<TaggedText> lines;
  counts_.clear();
  {
    InputFile tagged = workplace.openWorkFile(kTaggedFileName);
    constexpr std::size_t kLineBytes = kTaggedLineChars + kLineEndBytes;
    const auto expected = static_cast<std::size_t>(tagged.sizeBytes() / kLineBytes);
    counts_.reserve(expected);
    if (sinceDays_) lines.reserve(expected);
    TaggedText text;
    while (readFixedLine(tagged, kTaggedLineChars, counts_.size() + 1, text.data())) {
      counts_.push_back(countOfTaggedLine(std::string_view(text.data(), text.size())));
      if (sinceDays_) lines.push_back(text);
    }
  }
  // A count past the column (which then shows gains) is the scan's, and the
  // history holds it up to 32 bits. Both are in conference order.
  auto large = largeCounts.begin();
  for (ConferenceCount& count : counts_) {
    while (large != largeCounts.end() && large->number < count.number) ++large;
    if (large == largeCounts.end()) break;
    if (large->number != count.number || large->messages < kPastTheCountColumn) continue;
    if (large->messages > kMostCount) {
      throw RunFailure(large->path + ": " + std::to_string(large->messages) +
                       " messages do not fit the history's count (32 bits): purge or split the "
                       "conference");
    }
    count.messages = static_cast<std::uint32_t>(large->messages);
  }
  if (!sinceDays_) return;
  const std::vector<std::uint64_t> gains = gainsSince(history_, comparison_.record, counts_);
  OutputFile tagged = workplace.createWorkFile(kTaggedFileName);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Rises summed over a purge may pass the count itself, and the column.
    if (!rightAlign(gains[i], kCountWidth, lines[i].data() + kCountColumn)) {
      throw RunFailure("conference " + std::to_string(counts_[i].number) + " gained " +
                       std::to_string(gains[i]) + " messages since " + comparison_.record->night +
                       ", which do not fit the 5-character count column");
    }
    tagged.write(std::string_view(lines[i].data(), lines[i].size()));
    tagged.write(kLineEnd);
  }
  tagged.close();
}

void Activity::record(const std::string& failing) { history_.record(now_, counts_, failing); }

}  // namespace dorvex
