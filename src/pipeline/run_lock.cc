/*
 * Builds the texts that both platforms' lock constructors use while another run holds the lock:
 * one notice when the wait begins, one failure when it ends.
 */
#include "pipeline/run_lock.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "base/quoting.h"
#include "base/run_failure.h"
#include "pipeline/run_lock_waiting.h"

namespace dorvex::run_lock {

namespace {

// Cut off, not rounded: 300 ms gives "0" and 60000 ms gives "60".
std::string seconds(std::chrono::milliseconds wait) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count());
}

}  // namespace

// The error_code overload keeps a failed lookup from throwing in place of the message being built.
std::string currentDirectoryName() {
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  return error ? std::string(".") : oneLine(shortened(current.string()));
}

[[noreturn]] void failHeld(std::chrono::milliseconds wait) {
  throw RunFailure(currentDirectoryName() +
                   ": another run of dorvex holds this working directory (waited " +
                   seconds(wait) + " seconds)");
}

void sayWaitingOnce(bool& said, std::chrono::milliseconds wait,
                    const std::function<void(const std::string&)>& sayWaiting) {
  // `said` lives in the caller's retry loop, so later rounds stay silent.
  if (said || !sayWaiting) return;
  said = true;
  sayWaiting("waiting for another run of dorvex in " + currentDirectoryName() + " (up to " +
             seconds(wait) + " s)");
}

}  // namespace dorvex::run_lock
