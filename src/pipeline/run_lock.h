#pragma once

// One run per working directory. Two runs at once (two nodes' nightly
// events, cron and a manual run) would empty each other's work files; the
// lock makes the second wait for the first.

#include <chrono>
#include <functional>
#include <string>

#include "platform/file_system.h"
#include "platform/path_resolver.h"

namespace dorvex {

// How long a run waits for another run's lock by default.
inline constexpr std::chrono::milliseconds kLockWait = std::chrono::seconds(60);

inline constexpr char kLockFileName[] = "DORVEX.LCK";

// An exclusive lock on the current directory, held while the object lives:
// the file DORVEX.LCK, which only the run's own user can open (on POSIX
// systems: mode 0600, opened without following a link, belonging to this
// user with one link, flock'ed and checked to be still the file at that
// name; anything else at the name is removed and made anew; on Windows:
// opened with no sharing and deleted when closed). It is removed when the
// lock ends, and by the signal handlers (platform/interruption.h); a file left
// by a run that was killed is taken over by the next.
class RunLock {
 public:
  // Waits up to `wait` for the lock, calling `sayWaiting` once with a line
  // for the operator when it has to wait. Raises RunFailure "DIRECTORY:
  // another run of dorvex holds this working directory" when another run
  // still holds it, or naming what failed. The lock file's way is found by
  // `ways`.
  explicit RunLock(const PathResolver& ways, std::chrono::milliseconds wait = kLockWait,
                   const std::function<void(const std::string&)>& sayWaiting = {});
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

 private:
  // The platform's: run_lock_posix.cc, run_lock_win32.cc. On Windows, the
  // lock file's handle.
  void* handle_ = nullptr;
  int descriptor_ = -1;
  // The directory the lock file is in, the lock's own (POSIX).
  file_system::Descriptor lockDirectory_;
};

}  // namespace dorvex
