#include "check/dry_run.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/files.h"
#include "platform/interruption.h"
#include "platform/path_resolver.h"
#include "base/run_failure.h"
#include "board/work_files.h"

namespace dorvex {

namespace fs = std::filesystem;

namespace {

// What the check puts in its scratch directory, for the signal handlers.
constexpr const char* kScratchFileNames[] = {kTallyFileName, kTaggedFileName, kSortedFileName,
                                              kRankFileName, nullptr};

#ifdef _WIN32

// Makes the check's scratch directory in the system's temporary directory;
// its path. Raises RunFailure when it cannot.
std::string makeScratchDirectory(int& descriptor, const std::vector<std::string>& avoided) {
  (void)avoided;
  descriptor = -1;
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  std::random_device random;
  for (int attempt = 0; !error && attempt < 20; ++attempt) {
    const fs::path candidate =
        base / ("dorvex-check-" + std::to_string(random()) + std::to_string(random()));
    if (fs::create_directory(candidate, error)) return candidate.string();
  }
  throw RunFailure("cannot make a scratch directory for the check in " +
                   shortened(base.string()) + ": " + error.message());
}

#else

// Makes a private directory (mode 0700) in `base` and opens it; its path,
// or empty when it cannot. The directory opened must be the one made: a
// directory of this user's, which no one else may enter.
std::string madeScratchDirectory(const std::string& base, int& descriptor, int& errorNumber) {
  std::string pattern = base;
  if (!pattern.ends_with('/')) pattern += '/';
  pattern += "dorvex-check-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    errorNumber = errno;
    return "";
  }
  descriptor = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat status;
  if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != ::geteuid() || (status.st_mode & 07777) != 0700) {
    errorNumber = descriptor < 0 ? errno : EPERM;
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
    return "";
  }
  return pattern;
}

// Whether the scratch may go in TMPDIR `base`: an absolute path, not the
// working directory, and, where ways are guarded, a directory no other user
// can change (a sticky one such as /tmp, where no other user can rename
// root's entries, is one).
bool usableTemporaryDirectory(const char* base, const std::vector<std::string>& avoided) {
  if (base == nullptr || base[0] != '/') return false;
  for (const std::string& directory : avoided) {
    std::error_code error;
    if (fs::equivalent(base, directory.empty() ? "." : directory, error)) return false;
  }
  return refusalOfWay(base).empty();
}

// Makes the check's scratch directory: in TMPDIR when it names a directory
// the check can use, else in /tmp; never in the working directory. Its
// path and its descriptor. Raises RunFailure when it cannot.
std::string makeScratchDirectory(int& descriptor, std::vector<std::string> avoided) {
  int errorNumber = 0;
  std::string directory;
  const char* tmpdir = std::getenv("TMPDIR");
  avoided.push_back(".");
  if (usableTemporaryDirectory(tmpdir, avoided)) {
    directory = madeScratchDirectory(tmpdir, descriptor, errorNumber);
  }
  if (directory.empty()) {
    if (const std::string refusal = refusalOfWay("/tmp"); !refusal.empty()) {
      throw RunFailure("cannot make a scratch directory for the check: " + refusal);
    }
    directory = madeScratchDirectory("/tmp", descriptor, errorNumber);
  }
  if (directory.empty()) {
    throw RunFailure("cannot make a scratch directory for the check in /tmp: " +
                     errorText(errorNumber));
  }
  return directory;
}

#endif

}  // namespace

DryRun::DryRun(const std::vector<std::string>& boardDirectories) {
  // A signal between the directory's making and its registering would leave
  // it behind.
  const SignalsHeldBack heldBack;
  int descriptor = -1;
  directory_ = makeScratchDirectory(descriptor, boardDirectories);
  registerScratchDirectory(directory_.c_str(), descriptor, kScratchFileNames);
  if (descriptor >= 0) {
    // Every scratch file is made and removed through this descriptor.
    pinDirectory(directory_, descriptor);
  }
}

DryRun::~DryRun() {
  for (const char* name : kWorkFileNames) removeWorkFile(name);
  unpinDirectory(directory_);
  std::error_code ignored;
  fs::remove(directory_, ignored);
  forgetScratchDirectory();
}

std::string DryRun::workFilePath(const char* name) const {
  return (fs::path(directory_) / name).string();
}

void DryRun::checkWorkFileCreation(const char* name) const {
  const std::string refusal = creationRefusal(name, true);
  if (!refusal.empty()) throw RunFailure(std::string("cannot create ") + name + ": " + refusal);
}

void DryRun::createHostFile(const std::string& path) {
  const std::string refusal = creationRefusal(path, false);
  if (!refusal.empty()) throw RunFailure("cannot create " + shortened(path) + ": " + refusal);
  hostFilesCreated.push_back(path);
}

void DryRun::noteBulletin(const std::string& destination, std::uint64_t sizeBytes) {
  bulletinDestination = destination;
  bulletinBytes = sizeBytes;
}


}  // namespace dorvex
