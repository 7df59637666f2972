#pragma once

#include "run/settings.h"

namespace dorvex {

// The first stage: writes CONF.BAK with one TallyLine for every conference of
// MessageBasePath + "MCONF.DAT" whose level is below LevelLimit.
void scanConferences(const Settings& settings);

}  // namespace dorvex
