// The POSIX part of ReplacementFile: the destination found by the
// resolver's walk (platform/path_resolver.h), its directory opened once by
// it, the temporary file made in that directory and set up through its
// descriptor, the rename in it.

#include "files/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "files/file_refusals.h"
#include "platform/interruption.h"
#include "platform/path_resolver.h"
#include "base/run_failure.h"
#include "files/output_file.h"

namespace dorvex {

namespace {

[[noreturn]] void refuse(const std::string& target, const std::string& why) {
  throw RunFailure("cannot replace " + target + ": " + why);
}

// Refuses the program's own standard output or error as a target, the file
// that `status` describes.
void refuseOwnOutputs(const struct stat& status, const std::string& target) {
  const struct {
    int descriptor;
    const char* what;
  } outputs[] = {{STDOUT_FILENO, "standard output"}, {STDERR_FILENO, "standard error"}};
  for (const auto& output : outputs) {
    struct stat open;
    if (::fstat(output.descriptor, &open) == 0 && open.st_dev == status.st_dev &&
        open.st_ino == status.st_ino) {
      refuse(target, std::string("it is this program's own ") + output.what);
    }
  }
}

FileIdentity identityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}
}  // namespace

// The file that replacing `path` replaces, found by the resolver's walk;
// its directory is kept open for the temporary file and the rename.
std::string ReplacementFile::destinationOf(const std::string& path, const std::string& target,
                                           const PathResolver& ways) {
  PathResolver::Destination destination = ways.resolveDestination(path);
  if (!destination.refusal.empty()) refuse(target, destination.refusal);
  directoryHandle_ = std::move(destination.directory);
  directoryError_ = destination.errorNumber;
  if (destination.stat.found) {
    // The file is the one the walk's last look found: not a link.
    struct stat status {};
    status.st_dev = static_cast<dev_t>(destination.stat.device);
    status.st_ino = static_cast<ino_t>(destination.stat.inode);
    refuseOwnOutputs(status, target);
    if (!S_ISREG(static_cast<mode_t>(destination.stat.mode))) {
      if (const std::optional<std::string> kind = irregularKindOf(destination.path)) {
        refuse(target, notRegularReason(*kind));
      }
    }
  }
  return destination.path;
}

void ReplacementFile::createTemporary() {
  if (directoryHandle_.get() < 0) {
    throw RunFailure("cannot create " + target_ + ": " + errorText(directoryError_));
  }
  try {
    // The name is new at every attempt, and created only if no file has it.
    for (int attempt = 0;; ++attempt) {
      temporaryName_ = temporaryName();
      temporary_ = beside(temporaryName_);
      // A signal between the file's making and its registering would leave
      // it behind.
      const SignalsHeldBack heldBack;
      const int descriptor =
          ::openat(directoryHandle_.get(), temporaryName_.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
      if (descriptor < 0) {
        if (errno == EEXIST && attempt < 20) continue;
        // Whose the directory is, and what to do, where a right is missing.
        throw RunFailure("cannot create " + target_ + ": " +
                         directoryRefusal(destination_, errno, program_));
      }
      registerTemporaryFile(directoryHandle_.get(), temporaryName_.c_str());
      try {
        file_.emplace(descriptor, target_);
        temporaryIdentity_ = file_->identity();
      } catch (const RunFailure&) {
        file_.reset();
        ::unlinkat(directoryHandle_.get(), temporaryName_.c_str(), 0);
        forgetTemporaryFile();
        throw;
      }
      return;
    }
  } catch (const RunFailure&) {
    directoryHandle_.reset();
    throw;
  }
}

ReplacementFile::~ReplacementFile() {
  if (!committed_ && file_) {
    file_.reset();
    ::unlinkat(directoryHandle_.get(), temporaryName_.c_str(), 0);
    forgetTemporaryFile();
  }
}

void ReplacementFile::commit(AfterCommit after) {
  if (!file_) return;  // only checked
  // What carries over from the earlier file: its permission bits, never
  // set-user-ID, set-group-ID or sticky, and, as root, its owner and group.
  struct stat old;
  if (::fstatat(directoryHandle_.get(), name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(old.st_mode)) {
    if (::geteuid() == 0 && ::fchown(file_->descriptor(), old.st_uid, old.st_gid) != 0) {
      refuse(target_, "cannot give the new file the earlier one's owner: " + errorText(errno));
    }
    if (::fchmod(file_->descriptor(), old.st_mode & 0777) != 0) {
      refuse(target_, "cannot give the new file the earlier one's permissions: " +
                          errorText(errno));
    }
  }
  file_->close(OutputFile::Durability::kFlushedToDisk);
  {
    std::optional<SignalsHeldBack> heldBack;
    if (after == AfterCommit::kSignalsHeldUntilExit) {
      holdSignalsUntilExit();
    } else {
      heldBack.emplace();
    }
    struct stat now;
    if (::fstatat(directoryHandle_.get(), temporaryName_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        identityOf(now) != temporaryIdentity_) {
      refuse(target_, "another program moved its new contents away during the run");
    }
    if (::renameat(directoryHandle_.get(), temporaryName_.c_str(), directoryHandle_.get(),
                   name_.c_str()) != 0) {
      // Gone since the look just above: moved away in between.
      refuse(target_, errno == ENOENT ? "another program moved its new contents away during the run"
                                      : errorText(errno));
    }
    // Renamed: nothing of this run's is left at the temporary name.
    committed_ = true;
    forgetTemporaryFile();
    // What the rename put in place must be the file written: another
    // program could swap the temporary name between the look and the
    // rename, and the run must then not say that its bulletin is in place.
    if (::fstatat(directoryHandle_.get(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        identityOf(now) != temporaryIdentity_) {
      refuse(target_, "another program moved its new contents away during the run");
    }
  }
  // Has the system put the directory (its list of names) on the disk, so
  // that the rename survives a power cut. Some file systems cannot flush a
  // directory; theirs is written anyway.
  if (::fsync(directoryHandle_.get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
    throw RunFailure("cannot flush the directory of " + target_ + ": " + errorText(errno) +
                     " (the new file is in place, but may not survive a power cut)");
  }
}

}  // namespace dorvex
