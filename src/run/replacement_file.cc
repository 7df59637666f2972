#include "run/replacement_file.h"

#include <filesystem>
#include <random>
#include <system_error>

#include "run/file_names.h"
#include "run/run_failure.h"

namespace dorvex {

namespace fs = std::filesystem;

namespace {

// A board may link its display file to the one this program writes: the
// file behind the link is the one replaced, and the link stays.
std::string followLinks(const std::string& target) {
  std::error_code error;
  if (!fs::is_symlink(target, error)) return target;
  const fs::path resolved = fs::weakly_canonical(target, error);
  return error ? target : resolved.string();
}

}  // namespace

ReplacementFile::ReplacementFile(const std::string& target)
    : target_(target),
      destination_(followLinks(existingOrCaseMatchingPath(target))) {
  // The name is new at every attempt, and created only if no file has it.
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    temporary_ = destination_ + "." + std::to_string(random() % 1000000) + ".tmp";
    try {
      file_.emplace(temporary_, target_, OutputFile::Mode::kCreateNew);
      return;
    } catch (const RunFailure&) {
      std::error_code error;
      if (attempt == 20 || !fs::exists(temporary_, error)) throw;
    }
  }
}

ReplacementFile::~ReplacementFile() {
  if (committed_) return;
  file_.reset();
  std::error_code ignored;
  fs::remove(temporary_, ignored);
}

void ReplacementFile::commit() {
  file_->close();
  std::error_code error;
  const fs::file_status old = fs::status(destination_, error);
  if (!error && fs::exists(old)) {
    fs::permissions(temporary_, old.permissions(), error);
  }
  error.clear();
  fs::rename(temporary_, destination_, error);
  if (error) {
    throw RunFailure("cannot replace " + target_ + ": " + error.message());
  }
  committed_ = true;
}

}  // namespace dorvex
