// A build without SQLite keeps no history: every opening says so, and the
// command lines refuse --history, --since and --chart before anything runs.

#include "base/run_failure.h"
#include "history/history.h"

namespace dorvex {

const bool kHistoryAvailable = false;

struct History::Database {};

History::History(const std::string& path, Use use, const char*)
    : name_(shortened(path)), use_(use) {
  throw RunFailure(kHistoryUnavailable);
}

History::~History() = default;

void History::open(bool) {}
void History::checkLayout() {}
void History::readLayout() {}
std::uint64_t History::recordCount() { return 0; }
std::optional<HistoryRecord> History::oldest() { return std::nullopt; }
std::optional<HistoryRecord> History::newest() { return std::nullopt; }
std::optional<HistoryRecord> History::latestAtOrBefore(std::int64_t) { return std::nullopt; }
std::vector<HistoryRecord> History::recordsFrom(std::int64_t) { return {}; }
std::vector<ConferenceCount> History::countsOf(std::int64_t, Names) { return {}; }
std::optional<std::uint32_t> History::firstCountOf(std::uint32_t) { return std::nullopt; }
void History::record(std::int64_t, const std::vector<ConferenceCount>&) {
  throw RunFailure(kHistoryUnavailable);
}

}  // namespace dorvex
