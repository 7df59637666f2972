#include "check/dry_run.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "run/files.h"
#include "run/interruption.h"
#include "run/run_failure.h"
#include "run/work_files.h"

namespace dorvex {

namespace fs = std::filesystem;

namespace {

// What the check puts in its scratch directory, for the signal handlers.
constexpr const char* kScratchFileNames[] = {kTallyFileName, kTaggedFileName, kSortedFileName,
                                              kRankFileName, nullptr};

#ifdef _WIN32

// Makes the check's scratch directory in the system's temporary directory;
// its path. Raises RunFailure when it cannot.
std::string makeScratchDirectory() {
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

// Makes a private directory (mode 0700) in `base`; empty when it cannot.
std::string madeScratchDirectory(const std::string& base, int& errorNumber) {
  std::string pattern = base;
  if (!pattern.ends_with('/')) pattern += '/';
  pattern += "dorvex-check-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    errorNumber = errno;
    return "";
  }
  return pattern;
}

// Makes the check's scratch directory: in TMPDIR when it names a directory
// the check can use, else in /tmp; never in the working directory. Its
// path. Raises RunFailure when it cannot.
std::string makeScratchDirectory() {
  int errorNumber = 0;
  std::string directory;
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] == '/') directory = madeScratchDirectory(tmpdir, errorNumber);
  if (directory.empty()) directory = madeScratchDirectory("/tmp", errorNumber);
  if (directory.empty()) {
    throw RunFailure("cannot make a scratch directory for the check in /tmp: " +
                     errorText(errorNumber));
  }
  return directory;
}

#endif

}  // namespace

DryRun::DryRun() {
  // A signal between the directory's making and its registering would leave
  // it behind.
  const SignalsHeldBack heldBack;
  directory_ = makeScratchDirectory();
  registerScratchDirectory(directory_.c_str(), kScratchFileNames);
}

DryRun::~DryRun() {
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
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
