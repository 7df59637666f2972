/*
 * Keeps the state of a check run and answers whether a file could be created, without creating it.
 * The constructor makes a private scratch directory and publishes the object through one file-wide
 * pointer, which active() hands out; the destructor withdraws the pointer and removes the
 * directory. creationRefusal stands apart from that state and just asks the file system.
 */
#include "run/dry_run.h"

#include <cerrno>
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
#include "run/run_failure.h"

namespace dorvex {

namespace fs = std::filesystem;

namespace {

// Not owned. It has room for one dry run: constructing another replaces it, and destroying either
// clears it.
DryRun* activeDryRun = nullptr;

bool writable(const std::string& path) {
#ifdef _WIN32
  return _access(path.c_str(), 2) == 0;
#else
  return ::access(path.c_str(), W_OK) == 0;
#endif
}

}  // namespace

DryRun::DryRun() {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  std::random_device random;
  for (int attempt = 0; attempt < 20; ++attempt) {
    const fs::path candidate =
        base / ("dorvex-check-" + std::to_string(random()) + std::to_string(random()));
    // create_directory gives false for a name already taken, so the loop draws another, up to 20
    // times. The pointer is set only once the directory exists; after a throw it is unchanged.
    if (fs::create_directory(candidate, error)) {
      directory_ = candidate.string();
      activeDryRun = this;
      return;
    }
  }
  throw RunFailure("cannot make a scratch directory for the check in " +
                   shortened(base.string()) + ": " + error.message());
}

DryRun::~DryRun() {
  activeDryRun = nullptr;
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(directory_, ignored);
}

DryRun* DryRun::active() { return activeDryRun; }

std::string DryRun::workFilePath(const char* name) const {
  return (fs::path(directory_) / name).string();
}

std::string creationRefusal(const std::string& path, bool replacing) {
  std::error_code error;
  // symlink_status looks at the name itself; status() would follow a link and hide it from the
  // test below.
  const fs::file_status status = fs::symlink_status(path, error);
  if (fs::is_symlink(status)) {
    // As the opens themselves: a file replaced refuses any link; a file made
    // new finds its name taken by a link that leads nowhere.
    return replacing ? kLinkRefusal : kDanglingLinkRefusal;
  }
  if (fs::exists(status)) {
    if (const std::optional<std::string> kind = irregularKindOf(path)) {
      return notRegularReason(*kind);
    }
    // Replacing needs write permission on the file itself, whereas a new name needs it on the
    // directory, as tested further down.
    if (replacing && !writable(path)) return errorText(EACCES);
    return "";
  }
  const fs::path parent = fs::path(path).parent_path();
  // A bare file name has an empty parent, which stands for the working directory.
  const std::string directory = parent.empty() ? "." : parent.string();
  if (!fs::is_directory(directory, error)) return errorText(ENOENT);
  if (!writable(directory)) return errorText(EACCES);
  return "";
}

}  // namespace dorvex
