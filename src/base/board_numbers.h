#pragma once

// The numbers that the board's files, the history and the views share.

#include <cstdint>

namespace dorvex {

// The highest conference a board numbers: its header files are M0001.HDR
// to M9999.HDR, four digits.
inline constexpr std::int64_t kHighestConference = 9999;

// The seconds of a day, as the history's nights count them (UTC days, and
// a run's drift allowed).
inline constexpr std::int64_t kSecondsADay = 24 * 60 * 60;

}  // namespace dorvex
