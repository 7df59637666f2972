#pragma once

#include <cstdint>
#include <string_view>

#include "bulletin/bulletin_lines.h"
#include "settings/settings.h"
#include "board/workplace.h"

namespace dorvex {

// The row limit of a top-N table: TopCount rounded to single precision, as
// the comparison with the row number sees it; infinity beyond its range.
// Single precision because the board's program holds the limit so: a count
// of 16777217 gives a table of 16777216 rows there, and must here too.
double rowLimitOf(double topCount);

// The pages of a paged bulletin of `ranked` conferences, 15 rows a page.
std::uint64_t pageCountOf(std::uint64_t ranked);

// The last stage: writes the bulletin, BulletinPath + ".BBS", from CONF.BIN,
// with `credit` (creditText) in its credit lines.
// With TopCount above 0, one table of the first TopCount ranked conferences
// (at most the ranked count), ended by the page closer; otherwise every
// ranked conference in pages of 15 rows, each a complete table, pages
// separated by the page closer (no ranked conference: an empty bulletin).
// The bulletin is replaced only when it is complete: a failure (CONF.BIN
// missing, TopCount breaking a rule of leadingNumber, a write error) leaves
// the earlier bulletin as it was. CONF.BIN and the bulletin go through
// `workplace`, which is told of the bulletin once it is in place.
// The count column's caption is `column`'s.
void writeBulletin(const Settings& settings, std::string_view credit, Workplace& workplace,
                   CountColumn column = CountColumn::kMessages);

}  // namespace dorvex
