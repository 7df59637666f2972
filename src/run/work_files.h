#pragma once

namespace dorvex {

// The run's work files, in the current directory, in the order in which they
// are written and deleted.
inline constexpr char kTallyFileName[] = "CONF.BAK";
inline constexpr char kTaggedFileName[] = "CONF2.BAK";
inline constexpr char kSortedFileName[] = "CONF.MBS";
inline constexpr char kRankFileName[] = "CONF.BIN";

}  // namespace dorvex
