#pragma once

// One run per working directory. Two runs at once (two nodes' nightly
// events, cron and a manual run) would empty each other's work files; the
// lock makes the second wait for the first.

#include <chrono>

namespace dorvex {

// How long a run waits for another run's lock by default.
inline constexpr std::chrono::milliseconds kLockWait = std::chrono::seconds(60);

// An exclusive lock on the current directory, held while the object lives,
// which the system releases when the process ends, however it ends, and
// which leaves nothing behind: on POSIX systems flock on an open descriptor
// of the directory itself; on Windows the file DORVEX.LCK, opened with no
// sharing and deleted when closed, so that it exists only while a run holds
// it.
class RunLock {
 public:
  // Waits up to `wait` for the lock. Raises RunFailure "DIRECTORY: another
  // run of dorvex holds this working directory" when another run still holds
  // it, or naming what failed.
  explicit RunLock(std::chrono::milliseconds wait = kLockWait);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

 private:
#ifdef _WIN32
  void* handle_;
#else
  int descriptor_;
#endif
};

}  // namespace dorvex
