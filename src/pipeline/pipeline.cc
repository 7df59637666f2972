#include "pipeline/pipeline.h"

#include "bulletin/bulletin_writer.h"
#include "rank/ranking.h"
#include "tally/conference_scan.h"
#include "tally/network_tagging.h"

namespace dorvex {

void produceBulletin(const Settings& settings, std::string_view credit, Workplace& workplace) {
  scanConferences(settings, workplace);
  tagNetworks(settings, workplace);
  rankConferences(workplace);
  writeBulletin(settings, credit, workplace);
}

}  // namespace dorvex
