#pragma once

// What --history and --since bring to a run. Between the tagging and the
// ranking, the conferences the ranking takes are read from the tagged file
// for the record the run adds once its bulletin is in place; with --since,
// each count in the tagged file is then replaced by what its conference
// gained since the record compared against, so that the ranking and the
// bulletin, unchanged, rank and show the gains.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/workplace.h"
#include "history/history.h"

namespace dorvex {


// The time now, in seconds since 1970 (UTC).
std::int64_t secondsNow();

// The time a --since DAYS run made at `now` compares against: DAYS days
// before, and 12 hours later, so that a nightly job's few minutes of drift
// still find the record of DAYS nights ago.
std::int64_t comparisonTime(std::int64_t now, int days);

// The record such a run compares against: the latest made at or before
// comparisonTime, or, when there is none that old, the earliest
// (`fromEarliest`); nothing in an empty history.
struct Comparison {
  std::optional<HistoryRecord> record;
  bool fromEarliest = false;
};
Comparison comparisonOf(History& history, std::int64_t now, int days);

// The conference of one tagged line (board/work_files.h): its number, its
// name without the blanks after it, its count.
ConferenceCount countOfTaggedLine(std::string_view line);

// What each of `now` gained since `base`: the sum of its rises between
// consecutive records from `base` on, and from the last of them to `now`
// (a fall, as after a purge, is no rise: cut from 12,250 to 10,000 and then
// given 83, it gained 83); a conference missing from `base` counts from its
// first record after it, and one that no record there holds gained 0.
// Without a base (an empty history), every gain is 0.
std::vector<std::uint64_t> gainsSince(History& history, const std::optional<HistoryRecord>& base,
                                      const std::vector<ConferenceCount>& now);
class Activity {
 public:
  // For a run made at `now` (seconds since 1970, UTC) that records into
  // `history`, ranking by the gains of `sinceDays` days when given.
  Activity(History& history, std::int64_t now, std::optional<int> sinceDays);

  // Between the tagging and the ranking: takes the conferences of the
  // tagged file and, with --since, writes it again with their gains in the
  // count column. Raises RunFailure as the work files and the history do.
  // `largeCounts` are the scan's (board/work_files.h): a count past the
  // count column is taken from there.
  void takeCounts(Workplace& workplace, const std::vector<LargeCount>& largeCounts = {});
  // Adds the run's record; `failing` is what the line that ends a record
  // stopped or overdue says first (History::record). Raises RunFailure with
  // the reason.
  void record(const std::string& failing);

  const Comparison& comparison() const { return comparison_; }
  // Whether the run ranks by gains (--since).
  bool ranksGains() const { return sinceDays_.has_value(); }
  const std::vector<ConferenceCount>& counts() const { return counts_; }
  History& history() { return history_; }

 private:
  History& history_;
  std::int64_t now_;
  std::optional<int> sinceDays_;
  Comparison comparison_;
  std::vector<ConferenceCount> counts_;
};

}  // namespace dorvex
