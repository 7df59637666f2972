// The Windows part of the privileges: no root, and no other user to act as.

#include "privileges/privileges.h"

#include <filesystem>
#include <system_error>

#include "base/quoting.h"

namespace dorvex {

extern const bool kUserOptionAvailable = false;

bool runsAsRoot() { return false; }

UserChange actAsUser(const std::string& name, std::string& why) {
  (void)name;
  why = "--user is not available on Windows";
  return UserChange::kUsageError;
}

bool enterDirectory(const std::string& directory, std::string& why) {
  std::error_code error;
  std::filesystem::current_path(directory, error);
  if (!error) return true;
  why = "cannot work in " + oneLine(shortened(directory)) + ": " + error.message();
  return false;
}

}  // namespace dorvex
