#pragma once

// What both platforms' run locks (run_lock_posix.cc, run_lock_win32.cc) say
// and how often they try, from run_lock.cc.

#include <chrono>
#include <functional>
#include <string>

namespace dorvex::run_lock {

inline constexpr auto kRetryInterval = std::chrono::milliseconds(50);

// The working directory as the lines name it, quoted.
std::string currentDirectoryName();
// Raises the RunFailure of a lock another run held for all of `wait`.
[[noreturn]] void failHeld(std::chrono::milliseconds wait);
// Says once, through `sayWaiting`, that the run waits.
void sayWaitingOnce(bool& said, std::chrono::milliseconds wait,
                    const std::function<void(const std::string&)>& sayWaiting);

}  // namespace dorvex::run_lock
