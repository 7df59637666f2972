// The Windows part of the privileges: no root, and no other user to act as.

#include "privileges/privileges.h"

#include <filesystem>
#include <system_error>

#include "base/quoting.h"

namespace dorvex {

extern const bool kUserOptionAvailable = false;

bool runsAsRoot() { return false; }

UserChange actAsUser(const std::string& name, const char* program) {
  (void)name;
  return {Refusal(std::string("--user is not available on Windows, where ") + program +
                  " runs as the user who starts it"),
          true};
}

Refusal enterDirectory(const std::string& directory, const PathResolver& ways) {
  (void)ways;  // names as written
  std::error_code error;
  std::filesystem::current_path(directory, error);
  if (!error) return {};
  return Refusal("cannot work in " + locatedName(directory) + ": " + error.message());
}

}  // namespace dorvex
