// The Windows resolver: no root and no links a board's user could plant for
// an administrator's task, so names are taken as written.

#include "platform/path_resolver.h"

#include <cerrno>

namespace dorvex {

const int kWorkingDirectoryDescriptor = -100;

void guardWaysAgainstOtherUsers(const char* program) { (void)program; }

bool waysAreGuarded() { return false; }

ResolvedPath resolvePath(const std::string& path, LastLink last) {
  (void)last;
  ResolvedPath resolved;
  resolved.directory = kWorkingDirectoryDescriptor;
  resolved.name = path;
  return resolved;
}

std::string refusalOfWay(const std::string& directory) {
  (void)directory;
  return "";
}

std::string systemPathOf(const std::string& path) { return path; }

std::optional<std::uint32_t> sharedDirectoryMode(const std::string& path) {
  (void)path;
  return std::nullopt;
}

int openResolvedDirectory(const std::string& directory, DirectoryUse use) {
  (void)directory;
  (void)use;
  errno = ENOSYS;
  return -1;
}

void pinDirectory(const std::string& directory, int descriptor) {
  (void)directory;
  (void)descriptor;
}

void unpinDirectory(const std::string& directory) { (void)directory; }

void forgetResolvedWays() {}

}  // namespace dorvex
