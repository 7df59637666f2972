#pragma once

// The pipeline of stages, written out once: the run and the check drive it
// alike, each with its own workplace (board/workplace.h) for what it writes.

#include <string_view>
#include <vector>

#include "board/work_files.h"
#include "board/workplace.h"
#include "history/activity.h"
#include "settings/settings.h"

namespace dorvex {

// Scans the conferences (CONF.BAK), tags their networks (CONF2.BAK), ranks
// them (CONF.MBS, CONF.BIN) and writes the bulletin with `credit` in its
// credit lines, each stage once and in that order, through `workplace`.
// With an `activity` (--history), its counts are taken between the tagging
// and the ranking (history/activity.h). Raises the RunFailure of the first
// stage that fails; the files written before it stay. Gives the listed
// conferences whose counts come near the count column, or pass it where
// the column shows gains (tally/conference_scan.h).
std::vector<LargeCount> produceBulletin(const Settings& settings, std::string_view credit,
                                        Workplace& workplace, Activity* activity = nullptr);

}  // namespace dorvex
