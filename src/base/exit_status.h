#pragma once

namespace dorvex {

// Exit statuses of the programs, dorvex and dorvex-view alike.
inline constexpr int kExitComplete = 0;  // the work was done
inline constexpr int kExitFailed = 1;    // a failure: one line on standard error
inline constexpr int kExitUsage = 2;     // an argument the program does not take

}  // namespace dorvex
