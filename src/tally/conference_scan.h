#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
// it. CONF.BAK and the header files created go through `workplace`.
//
// A count of 100,000 or more does not fit CONF.BAK's count column: it fails
// the scan ("msgs/M0003.HDR: 150000 messages do not fit the 5-character
// count column: purge or split the conference") where the bulletin shows
// the counts; where it shows what they gained instead (--since), the column
// holds 99999 until the gains take its place, and the count itself is in
// the scan's large counts.
struct ScanOptions {
  // Threads that take the header sizes: 0 for as many as the machine has,
  // up to 8, and one for a board too small to gain.
  std::size_t threads = 0;
  // Whether the bulletin shows the counts themselves.
  bool countsShown = true;
};

// What the scan gives the stages after it: the records of the conferences
// listed, which the tagging takes, and their large counts, in conference
// order.
struct ConferenceScan {
  ConferenceSnapshot records;
  std::vector<LargeCount> largeCounts;
};

ConferenceScan scanConferences(const Settings& settings, Workplace& workplace,
                               ScanOptions options = {});

}  // namespace dorvex
