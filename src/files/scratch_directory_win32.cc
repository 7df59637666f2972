// A scratch directory on Windows, in the system's temporary
// directory.

#include "files/scratch_directory.h"

#include <filesystem>
#include <random>
#include <system_error>

#include "base/run_failure.h"

namespace dorvex {

namespace fs = std::filesystem;

std::string makeScratchDirectory(int& descriptor, const std::vector<std::string>& avoided,
                                 const char* purpose, const char* prefix) {
  (void)avoided;
  // This version opens no descriptor, and says so before anything below can throw.
  descriptor = -1;
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  std::random_device random;
  // A failed lookup of the temporary directory leaves error set, so no name is tried and the throw
  // reports it.
  for (int attempt = 0; !error && attempt < 20; ++attempt) {
    const fs::path candidate =
        base / (prefix + std::to_string(random()) + std::to_string(random()));
    // False with error clear means the directory already exists, so another name is drawn; a real
    // error ends the loop.
    if (fs::create_directory(candidate, error)) return candidate.string();
  }
  throw RunFailure(std::string("cannot make a scratch directory for ") + purpose + " in " +
                   shortened(base.string()) + ": " + error.message());
}

}  // namespace dorvex
