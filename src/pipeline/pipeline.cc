#include "pipeline/pipeline.h"

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "bulletin/bulletin_writer.h"
#include "base/run_failure.h"
#include "rank/ranking.h"
#include "tally/conference_scan.h"
#include "tally/network_tagging.h"

namespace dorvex {

namespace {

// Runs `stage`; memory that runs out in it fails the run with a line
// saying where, as every other failure does.
template <typename Stage>
void runStage(const char* doing, Stage stage) {
  try {
    stage();
  } catch (const std::bad_alloc&) {
    throw RunFailure(std::string("out of memory while ") + doing);
  }
}

}  // namespace

std::vector<LargeCount> produceBulletin(const Settings& settings, std::string_view credit,
                                        Workplace& workplace, Activity* activity) {
  // MCONF.DAT is read once: the tagging takes the records the scan read.
  ConferenceScan scan;
  const bool countsShown = activity == nullptr || !activity->ranksGains();
  runStage("scanning the conferences", [&] {
    scan = scanConferences(settings, workplace, {.countsShown = countsShown});
  });
  runStage("tagging the networks", [&] { tagNetworks(settings, workplace, scan.records); });
  if (activity != nullptr) {
    runStage("reading the history", [&] { activity->takeCounts(workplace, scan.largeCounts); });
  }
  runStage("ranking the conferences", [&] { rankConferences(workplace); });
  // Ranked by gains, the count column says so.
  const CountColumn column = activity != nullptr && activity->ranksGains()
                                 ? CountColumn::kNewMessages
                                 : CountColumn::kMessages;
  runStage("writing the bulletin",
           [&] { writeBulletin(settings, credit, workplace, column); });
  return std::move(scan.largeCounts);
}

}  // namespace dorvex
