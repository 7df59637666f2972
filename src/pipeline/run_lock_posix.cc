// The POSIX run lock: DORVEX.LCK, this user's own, flock()ed, and checked
// after the lock to be still the file at its name.

#include "pipeline/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "base/run_failure.h"
#include "pipeline/run_lock_waiting.h"
#include "files/file_refusals.h"
#include "platform/files.h"
#include "platform/interruption.h"
#include "platform/path_resolver.h"

namespace dorvex {

namespace {

[[noreturn]] void failLockFile(const std::string& why) {
  throw RunFailure(std::string("cannot create ") + kLockFileName + ": " + why);
}

// Fails when what another user left at the lock's name in a sticky working
// directory (a directory, a file) keeps the run from making its own: there
// it can stop a run, never change what the run writes.
void refuseOthersLockName(const char* program) {
  if (const Refusal refusal = othersEntryRefusal(kLockFileName, program)) {
    throw RunFailure(refusal.why());
  }
}

// Opens the lock file, made anew when what is at its name is not this
// user's own private regular file with one link.
int openLockFile(const ResolvedPath& lock, const char* program) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int descriptor = ::openat(lock.directory, lock.name.c_str(),
                                    O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                                    0600);
    if (descriptor < 0) {
      const int errorNumber = errno;
      if (errorNumber == EISDIR || errorNumber == EACCES || errorNumber == EPERM) {
        refuseOthersLockName(program);
      }
      if (errorNumber == EISDIR) failLockFile(notRegularReason("a directory"));
      if (errorNumber != ELOOP) failLockFile(errorText(errorNumber));
      // A link at the name: it goes, and the file is made anew.
      if (::unlinkat(lock.directory, lock.name.c_str(), 0) != 0 && errno != ENOENT) {
        refuseOthersLockName(program);
        failLockFile(errorText(errno));
      }
      continue;
    }
    struct stat status;
    if (::fstat(descriptor, &status) != 0) {
      const int errorNumber = errno;
      ::close(descriptor);
      failLockFile(errorText(errorNumber));
    }
    if (S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && status.st_nlink == 1 &&
        (status.st_mode & 077) == 0) {
      return descriptor;
    }
    ::close(descriptor);
    // Another user's file, a hard link or a FIFO: it goes, if it is still
    // the file at the name.
    const std::optional<FileIdentity> there = identityAt(kLockFileName);
    if (there && there->device == static_cast<std::uint64_t>(status.st_dev) &&
        there->inode == static_cast<std::uint64_t>(status.st_ino) &&
        ::unlinkat(lock.directory, lock.name.c_str(), 0) != 0 && errno != ENOENT) {
      refuseOthersLockName(program);
      failLockFile(errorText(errno));
    }
  }
  failLockFile("other files keep appearing at its name");
}

bool isFileAtLockName(int descriptor) {
  struct stat status;
  if (::fstat(descriptor, &status) != 0) return false;
  const std::optional<FileIdentity> there = identityAt(kLockFileName);
  return there && there->device == static_cast<std::uint64_t>(status.st_dev) &&
         there->inode == static_cast<std::uint64_t>(status.st_ino);
}
}  // namespace

using run_lock::failHeld;
using run_lock::kRetryInterval;
using run_lock::sayWaitingOnce;

RunLock::RunLock(const PathResolver& ways, std::chrono::milliseconds wait,
                 const std::function<void(const std::string&)>& sayWaiting)
    : descriptor_(-1) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool said = false;
  for (;;) {
    {
      // From the file's making to its registering, no signal may come: it
      // would leave the file behind. The wait itself stays stoppable.
      const SignalsHeldBack heldBack;
      const ResolvedPath lock = ways.resolve(kLockFileName, LastLink::kKeep);
      if (lock.errorNumber != 0) failLockFile(errorText(lock.errorNumber));
      descriptor_ = openLockFile(lock, ways.program());
      if (::flock(descriptor_, LOCK_EX | LOCK_NB) == 0) {
        // The run that held it removed it as it ended: the lock is on a
        // file that no one else opens any more, so it is taken anew.
        if (isFileAtLockName(descriptor_)) {
          // A handle of the lock's own on its directory, which the stop
          // handlers remove the file by, for as long as the lock lives.
          lockDirectory_ = file_system::Descriptor(
              lock.directory == kWorkingDirectoryDescriptor
                  ? ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                  : ::fcntl(lock.directory, F_DUPFD_CLOEXEC, 0));
          if (lockDirectory_.get() < 0) {
            const int errorNumber = errno;
            ::close(descriptor_);
            failLockFile(errorText(errorNumber));
          }
          registerLockFile(lockDirectory_.get(), lock.name.c_str());
          return;
        }
        ::close(descriptor_);
        continue;
      }
      const int errorNumber = errno;
      ::close(descriptor_);
      if (errorNumber != EWOULDBLOCK && errorNumber != EINTR) {
        throw RunFailure(std::string("cannot lock ") + kLockFileName + ": " +
                         errorText(errorNumber));
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) failHeld(wait);
    sayWaitingOnce(said, wait, sayWaiting);
    std::this_thread::sleep_for(kRetryInterval);
  }
}

RunLock::~RunLock() {
  if (isFileAtLockName(descriptor_)) ::unlinkat(lockDirectory_.get(), kLockFileName, 0);
  forgetLockFile();
  ::close(descriptor_);
}

}  // namespace dorvex
