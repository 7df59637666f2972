#pragma once

// The ranking stage: the tagged lines of CONF2.BAK in descending order, as
// the RankRecords of CONF.BIN (layouts in board/work_files.h).

#include <string_view>

#include "board/work_files.h"
#include "board/workplace.h"

namespace dorvex {

// The record of one line of CONF.MBS: each field cut to its width or filled
// with blanks. A line shorter than 59 characters gives what its columns
// hold (the network, its last 20 characters).
RankRecord rankRecordOf(std::string_view line);

// The third stage: writes the lines of CONF2.BAK to CONF.MBS in descending
// order, comparing whole lines byte by byte (the blank sorts below the
// digits, so the right-aligned counts never rise, and equal counts are
// ordered by the rest of the line), then writes CONF.BIN (which it empties
// first) with the RankRecord of each line of CONF.MBS, in order. Raises
// RunFailure when a file cannot be opened, read or written, or a tagged file
// holds something other than whole 59-character lines ended by CR LF. The
// work files go through `workplace`.
void rankConferences(Workplace& workplace);

}  // namespace dorvex
