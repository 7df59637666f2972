#pragma once

#include <cstddef>

#include "settings/settings.h"
#include "board/workplace.h"
#include "tally/conference_file.h"

namespace dorvex {

// The first stage: writes CONF.BAK with one TallyLine for every conference of
// MessageBasePath + "MCONF.DAT" whose level is below LevelLimit.
//
// The header files' sizes are taken on `threads` threads (0: as many as the
// machine has, up to 8, and one for a board too small to gain) before any
// line is written; all else happens in conference order, as in one thread:
// a missing header file is created in that order, the first failure in that
// order is the one raised, and CONF.BAK then holds exactly the lines before
// it. CONF.BAK and the header files created go through `workplace`. Gives
// the records of the conferences listed, which the tagging takes.
ConferenceSnapshot scanConferences(const Settings& settings, Workplace& workplace,
                                   std::size_t threads = 0);

}  // namespace dorvex
