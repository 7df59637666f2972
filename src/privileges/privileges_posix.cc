// The POSIX part of the privileges: root, and the change to another user.

#include "privileges/privileges.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>

#include "base/run_failure.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/path_resolver.h"

namespace dorvex {

extern const bool kUserOptionAvailable = true;

bool runsAsRoot() {
  return ::geteuid() == 0;
}

UserChange actAsUser(const std::string& name, const char* program) {
  const std::string shown = "--user " + oneLine(shortened(name));
  errno = 0;
  const passwd* user = ::getpwnam(name.c_str());
  if (user == nullptr) {
    // The user databases say "not found" in several ways; these are real
    // failures to look.
    const bool lookFailed = errno == EIO || errno == EINTR || errno == EMFILE ||
                            errno == ENFILE || errno == ENOMEM || errno == ERANGE;
    return {Refusal(shown + ": " +
                    (lookFailed ? errorText(errno) : std::string("no such user")))};
  }
  const uid_t uid = user->pw_uid;
  const gid_t gid = user->pw_gid;
  if (::geteuid() != 0) {
    if (uid == ::geteuid()) return {};
    return {Refusal(shown + ": only root may run " + std::string(program) + " as another user"),
            true};
  }
  if (uid == 0) return {};
  // The user's own groups replace every group root had (cron gives root
  // its group 0 as a supplementary group).
  if (::initgroups(user->pw_name, gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
    return {Refusal(shown + ": cannot act as that user: " + errorText(errno))};
  }
  if (::setuid(0) == 0 || ::geteuid() != uid || ::getuid() != uid || ::getegid() != gid ||
      ::getgid() != gid) {
    return {Refusal(shown + ": root could be regained after acting as that user")};
  }
  return {};
}

Refusal enterDirectory(const std::string& directory, const PathResolver& ways) {
  try {
    const file_system::Descriptor entered = ways.openDirectory(directory, DirectoryUse::kEnter);
    if (entered.get() >= 0 && ::fchdir(entered.get()) == 0) {
      ways.workingDirectoryChanged();
      return {};
    }
    return Refusal("cannot work in " + locatedName(directory) + ": " + errorText(errno));
  } catch (const RunFailure& refusal) {
    return Refusal(refusal.what());
  }
}

}  // namespace dorvex
