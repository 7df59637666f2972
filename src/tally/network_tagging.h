#pragma once

#include <cstdint>
#include <string_view>

#include "settings/settings.h"
#include "board/workplace.h"
#include "tally/conference_file.h"

namespace dorvex {

// The label of a conference that is not networked: "Local" and 15 blanks.
inline constexpr std::string_view kLocalLabel = "Local               ";

// The network whose name labels a networked conference: the highest set bit
// wins, and any bit of the second byte (networks 9-16) wins over the first
// (networks 1-8). 0 when no bit is set.
int networkNumber(std::uint8_t networkBitsLow, std::uint8_t networkBitsHigh);

// Whether IncludeFlagged lets flagged conferences in: the whole text, with
// a-z raised to A-Z and nothing else changed, is "Y".
bool includesFlagged(std::string_view includeFlagged);

// The second stage: reads CONF.BAK line by line and writes CONF2.BAK, each
// line with its 20-character network label appended: the network's name from
// MessageBasePath + "NETWORK.DAT" for a networked conference with a network
// bit, "Local" and 15 blanks otherwise. Flagged conferences are left out
// unless includesFlagged(IncludeFlagged). The flag bytes are taken from
// `conferences`, the records the scan read. Raises RunFailure when a file
// cannot be opened, read or written, a network name holds no zero byte, or
// CONF.BAK names a conference the scan did not list. The work files and a
// missing NETWORK.DAT go through `workplace`.
void tagNetworks(const Settings& settings, Workplace& workplace,
                 const ConferenceSnapshot& conferences);

}  // namespace dorvex
