// A scratch directory on POSIX systems: made by mkdtemp, opened once and
// checked.

#include "files/scratch_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/run_failure.h"
#include "platform/files.h"
#include "platform/path_resolver.h"

namespace dorvex {

namespace fs = std::filesystem;

namespace {


// Makes a private directory (mode 0700) in `base` and opens it; its path,
// or empty when it cannot. The directory opened must be the one made: a
// directory of this user's, which no one else may enter.
std::string madeScratchDirectory(const std::string& base, const char* prefix, int& descriptor,
                                 int& errorNumber) {
  std::string pattern = base;
  if (!pattern.ends_with('/')) pattern += '/';
  pattern += std::string(prefix) + "XXXXXX";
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
  return !refusalOfPath(base);
}

}  // namespace

std::string makeScratchDirectory(int& descriptor, const std::vector<std::string>& boardDirectories,
                                 const char* purpose, const char* prefix) {
  std::vector<std::string> avoided = boardDirectories;
  int errorNumber = 0;
  std::string directory;
  const char* tmpdir = std::getenv("TMPDIR");
  avoided.push_back(".");
  if (usableTemporaryDirectory(tmpdir, avoided)) {
    directory = madeScratchDirectory(tmpdir, prefix, descriptor, errorNumber);
  }
  if (directory.empty()) {
    if (const Refusal refusal = refusalOfPath("/tmp")) {
      throw RunFailure(std::string("cannot make a scratch directory for ") + purpose + ": " +
                       refusal.why());
    }
    directory = madeScratchDirectory("/tmp", prefix, descriptor, errorNumber);
  }
  if (directory.empty()) {
    throw RunFailure(std::string("cannot make a scratch directory for ") + purpose +
                     " in /tmp: " + errorText(errorNumber));
  }
  return directory;
}

}  // namespace dorvex
