#pragma once

#include "run/settings.h"

namespace dorvex {

// The second stage: writes CONF2.BAK from CONF.BAK, each line with its
// network label appended, flagged conferences left out unless IncludeFlagged
// lets them in.
void tagNetworks(const Settings& settings);

}  // namespace dorvex
