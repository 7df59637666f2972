// A history's contents from anywhere: the bytes of the database file, the
// seeds real histories that this program recorded, of each layout (the
// earlier one read as a copy in memory). Each is read as a
// --since run reads it (the record compared against, and the gains of a
// board's conferences since it) and as the chart reads it, and drawn. The
// only failure is one line (RunFailure) naming the history: no crash, no
// endless work, no undefined arithmetic on any value that is read.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/run_failure.h"
#include "fuzz_scratch.h"
#include "history/activity.h"
#include "history/history.h"
#include "view/history_chart.h"

using namespace dorvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::EmptyScratch scratch;
  {
    std::ofstream file("hist.db", std::ios::binary);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    History history("hist.db", History::Use::kRead,
                    HistoryOptions{.ways = &fuzzing::kViewerWays});
    history.migrateEarlierLayout();
    // As a --since 7 run made a day after the newest record.
    const std::optional<HistoryRecord> newest = history.newest();
    const std::int64_t now = newest ? newest->time + 86400 : 1796000000;
    const Comparison comparison = comparisonOf(history, now, 7);
    const std::vector<ConferenceCount> tonight = {{1, "Main", 10}, {2, "Chat", 0}, {9999, "Last", 7}};
    const std::vector<std::uint64_t> gains = gainsSince(history, comparison.record, tonight);
    if (gains.size() != tonight.size()) std::abort();
    // As the chart, of all nights and of the last one, of the new messages
    // and of those held.
    for (const bool totals : {false, true}) {
      for (const std::optional<int> days : {std::optional<int>(), std::optional<int>(1)}) {
        const ChartData chart = chartDataOf(history, {.top = 20, .days = days, .totals = totals});
        if (chartSvg(chart, "fuzz").find("</svg>") == std::string::npos) std::abort();
      }
    }
  } catch (const RunFailure& failure) {
    const std::string line = failure.what();
    // The operator sees it as one line (oneLine); it must say something.
    if (line.empty()) std::abort();
  }
  return 0;
}
