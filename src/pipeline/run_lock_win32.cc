// The Windows run lock: DORVEX.LCK opened with no sharing and deleted when
// it is closed.

#include "pipeline/run_lock.h"

#include <windows.h>

#include <string>
#include <system_error>
#include <thread>

#include "base/run_failure.h"
#include "pipeline/run_lock_waiting.h"

namespace dorvex {

using run_lock::failHeld;
using run_lock::kRetryInterval;
using run_lock::sayWaitingOnce;

RunLock::RunLock(const PathResolver& ways, std::chrono::milliseconds wait,
                 const std::function<void(const std::string&)>& sayWaiting)
    : handle_(INVALID_HANDLE_VALUE) {
  (void)ways;  // names as written
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool said = false;
  for (;;) {
    // Share mode 0 makes this open fail while another handle to the file is open. OPEN_ALWAYS
    // accepts a file that is already there, so its mere existence does not block a run.
    handle_ = CreateFileA(kLockFileName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle_ != INVALID_HANDLE_VALUE) return;
    const DWORD error = GetLastError();
    // A file whose deletion is still pending answers with access denied, so that is retried like a
    // sharing violation.
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
      throw RunFailure(std::string("cannot create ") + kLockFileName + ": " +
                       std::system_category().message(static_cast<int>(error)));
    }
    // Tested after the attempt, so a wait of 0 still tries once.
    if (std::chrono::steady_clock::now() >= deadline) failHeld(wait);
    sayWaitingOnce(said, wait, sayWaiting);
    std::this_thread::sleep_for(kRetryInterval);
  }
}

// A constructor that throws never gets here, so the handle is valid.
RunLock::~RunLock() { CloseHandle(handle_); }

}  // namespace dorvex
