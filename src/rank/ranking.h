#pragma once

namespace dorvex {

// The third stage: sorts CONF2.BAK into CONF.MBS by descending message count,
// then writes CONF.BIN with one RankRecord per line, rank 1 first.
void rankConferences();

}  // namespace dorvex
