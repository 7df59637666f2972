#pragma once

#include "run/settings.h"

namespace dorvex {

// The last stage: writes the bulletin, BulletinPath + ".BBS", from CONF.BIN.
void writeBulletin(const Settings& settings);

}  // namespace dorvex
