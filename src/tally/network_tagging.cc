#include "tally/network_tagging.h"

namespace dorvex {

void tagNetworks(const Settings&) {}

}  // namespace dorvex
