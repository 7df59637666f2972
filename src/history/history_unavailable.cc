// A build without SQLite keeps no history: every opening says so, and the
// command lines refuse --history, --since and --chart before anything runs.

#include "base/quoting.h"
#include "base/run_failure.h"
#include "history/history.h"

namespace dorvex {

// Defines the members of History for a build that has no database behind them. The constructor
// throws from its body, so no object it was building is ever completed, and the members after it
// serve to link callers and satisfy return types.
const bool kHistoryAvailable = false;

// Empty, and a different definition from the one in sqlite_database.h: one program must not
// contain both.
struct HistoryDatabase {};

// program_ is read from ways_, so the class must declare ways_ first: members are initialised in
// declaration order.
History::History(const std::string& path, Use use, HistoryOptions options)
    : name_(oneLine(shortened(path))),
      path_(path),
      ways_(options.ways != nullptr ? *options.ways : resolverInUse()),
      program_(ways_.program()),
      use_(use) {
  // The members already initialised are destroyed as this leaves, but ~History does not run.
  throw RunFailure(kHistoryUnavailable);
}

History::~History() = default;

void History::open(const std::string&, Opening) {}
void History::checkSideFiles() const {}
void History::confirmIdentity() const {}
void History::createForRecord() {}
bool History::checkExisting() { return false; }
void History::checkLayout() {}
void History::readLayout() {}
void History::openPrivateCopy(const std::string&, const std::string&) {}
HistoryRecord History::checkedRecord(std::int64_t, std::int64_t, std::string, std::int64_t,
                                     std::int64_t) const {
  return {};
}
void History::migrateEarlierLayout() {}
void History::forEachChangeAfter(std::int64_t, const std::function<void(const CountChange&)>&) {}
std::vector<std::pair<std::uint32_t, std::optional<std::uint32_t>>> History::newestCounts() {
  return {};
}
std::string History::nameOf(std::uint32_t) { return ""; }
void History::refuseRecordAt(std::int64_t) {}
void History::failDamaged(const std::string& what) const { throw RunFailure(what); }
// Zero records agrees with oldest() and newest() giving nothing.
std::uint64_t History::recordCount() { return 0; }
std::optional<HistoryRecord> History::oldest() { return std::nullopt; }
std::optional<HistoryRecord> History::newest() { return std::nullopt; }
std::optional<HistoryRecord> History::latestAtOrBefore(std::int64_t) { return std::nullopt; }
std::optional<HistoryRecord> History::recordBefore(const HistoryRecord&) { return std::nullopt; }
std::vector<HistoryRecord> History::recordsOfNightsFrom(const std::string&) { return {}; }
std::vector<ConferenceCount> History::countsOf(std::int64_t, Names) { return {}; }
// Throws where the other stubs return quietly, so counts handed over are not silently dropped.
void History::record(std::int64_t, const std::vector<ConferenceCount>&, const std::string&) {
  throw RunFailure(kHistoryUnavailable);
}

}  // namespace dorvex
