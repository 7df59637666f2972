#include "tally/conference_scan.h"

namespace dorvex {

void scanConferences(const Settings&) {}

}  // namespace dorvex
