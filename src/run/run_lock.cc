/*
 * Holds an exclusive lock on the working directory for the life of an object, trying again at
 * intervals until a deadline. The constructor returns only with the lock held and raises
 * RunFailure otherwise. No destructor runs after a constructor that throws, so the POSIX branch
 * closes its descriptor before each throw that follows the open.
 */
#include "run/run_lock.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "run/files.h"
#include "run/run_failure.h"

namespace dorvex {

namespace {

constexpr auto kRetryInterval = std::chrono::milliseconds(50);

std::string currentDirectoryName() {
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  // Falls back to "." so that a failed lookup does not hide the failure being reported.
  return error ? std::string(".") : shortened(current.string());
}

[[noreturn]] void failHeld(std::chrono::milliseconds wait) {
  throw RunFailure(currentDirectoryName() +
                   ": another run of dorvex holds this working directory (waited " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) +
                   " seconds)");
}

}  // namespace

#ifdef _WIN32

RunLock::RunLock(std::chrono::milliseconds wait) : handle_(INVALID_HANDLE_VALUE) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // Share mode 0 makes a second open fail for as long as this handle is open.
    handle_ = CreateFileA("DORVEX.LCK", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                          nullptr);
    if (handle_ != INVALID_HANDLE_VALUE) return;
    const DWORD error = GetLastError();
    // Access denied is also tried again, since Windows can answer so while a deleted file's last
    // handle is closing.
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
      throw RunFailure("cannot create DORVEX.LCK: " +
                       std::system_category().message(static_cast<int>(error)));
    }
    if (std::chrono::steady_clock::now() >= deadline) failHeld(wait);
    std::this_thread::sleep_for(kRetryInterval);
  }
}

RunLock::~RunLock() { CloseHandle(handle_); }

#else

RunLock::RunLock(std::chrono::milliseconds wait)
    : descriptor_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (descriptor_ < 0) {
    throw RunFailure("cannot open the working directory " + currentDirectoryName() +
                     ": " + errorText(errno));
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
    // Kept because close and the directory lookup may change errno before the message is built.
    const int errorNumber = errno;
    if (errorNumber != EWOULDBLOCK && errorNumber != EINTR) {
      ::close(descriptor_);
      throw RunFailure("cannot lock the working directory " + currentDirectoryName() +
                       ": " + errorText(errorNumber));
    }
    // Checked after an attempt, so a wait of zero still tries once.
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(descriptor_);
      failHeld(wait);
    }
    std::this_thread::sleep_for(kRetryInterval);
  }
}

RunLock::~RunLock() { ::close(descriptor_); }

#endif

}  // namespace dorvex
