#pragma once

// A private scratch directory for a fuzz target, made once per process and
// emptied between inputs.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "platform/path_resolver.h"

namespace dorvex::fuzzing {

// A fuzz target takes names as written, as the program does unless it runs
// as root (where it installs a guarded resolver of its own).
inline const PathResolver kWays;
// The viewer's, for the reads the viewer makes.
inline const PathResolver kViewerWays("dorvex-view");
inline const PathResolver::Use kWaysInUse(kWays);

// The directory, removed again when the fuzzer exits.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "dorvex-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline const std::filesystem::path& scratchDirectory() {
  static const ScratchDirectory directory;
  return directory.path();
}

// Empties the scratch directory and makes it the current directory for the
// life of the object; the fuzzer's own directory comes back afterwards (it
// writes its corpus by relative paths).
class EmptyScratch {
 public:
  EmptyScratch() : previous_(std::filesystem::current_path()) {
    const std::filesystem::path& directory = scratchDirectory();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
    std::filesystem::current_path(directory);
  }
  ~EmptyScratch() { std::filesystem::current_path(previous_); }
  EmptyScratch(const EmptyScratch&) = delete;
  EmptyScratch& operator=(const EmptyScratch&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace dorvex::fuzzing
