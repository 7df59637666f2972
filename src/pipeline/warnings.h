#pragma once

// What is legal in DORVEX.CFG, the credit and the board but likely a
// mistake. A run writes these to standard error when it completes
// ("dorvex: warning: DORVEX.CFG line 7: ..."), and --check lists them in its
// report; neither changes anything else for them. Each is one line that
// names where it comes from: a DORVEX.CFG line, the credit, or a file of the
// board.

#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"
#include "board/workplace.h"

namespace dorvex {

// The warnings of DORVEX.CFG's lines and of the credit (code page 437),
// from the settings alone.
std::vector<std::string> configurationWarnings(const Settings& settings,
                                               std::string_view creditExtra);

// The warnings of the board, from the work files the stages wrote: a
// conference name that holds control bytes. Reads CONF.BAK through
// `workplace`.
std::vector<std::string> boardWarnings(const Settings& settings, Workplace& workplace);

// A listed conference whose count comes near what the bulletin's count
// column holds, one line each ("msgs/M0003.HDR: 95,120 messages, near the
// 99,999 the bulletin's count column holds: purge or split the
// conference"), so that a run warns nights before the count stops it; and
// one past it, which only a run that shows gains (--since) completes with.
std::vector<std::string> countWarnings(const std::vector<LargeCount>& largeCounts);

// What --check remarks on the board's ordinary state, which a run does not
// warn of: a top count above the number ranked. Reads CONF.BIN through
// `workplace`.
std::vector<std::string> boardRemarks(const Settings& settings, Workplace& workplace);

// A temporary file an earlier run left beside the bulletin (killed before
// it could remove it), named with the command that removes it; never
// removed here, as another run may be writing it. Asked once the run's own
// temporary file has become the bulletin.
std::vector<std::string> leftoverWarnings(const Settings& settings);

}  // namespace dorvex
