/*
 * Works out which file is to be replaced and in which directory its temporary file belongs, then
 * passes the bytes on while counting them. A check-only run creates nothing: it asks whether the
 * temporary file could be created and stops there.
 */
#include "run/replacement_file.h"

#include <filesystem>
#include <random>

#include "run/file_names.h"
#include "run/run_failure.h"

namespace dorvex {

namespace fs = std::filesystem;

ReplacementFile::ReplacementFile(const std::string& target, Writing writing)
    : target_(shortened(target)),
      destination_(destinationOf(existingOrCaseMatchingPath(target), target_)) {
  const fs::path destination(destination_);
  // A bare name such as "A.BBS" has no parent path; the empty directory_ makes beside return a
  // name relative to the working directory.
  directory_ = destination.has_parent_path() ? destination.parent_path().string() : "";
  name_ = destination.filename().string();
  if (writing == Writing::kCheckOnly) {
    const std::string refusal = creationRefusal(beside(temporaryName()), false);
    if (!refusal.empty()) throw RunFailure("cannot create " + target_ + ": " + refusal);
    return;
  }
  createTemporary();
}

void ReplacementFile::write(std::string_view bytes) {
  if (file_) file_->write(bytes);
  bytesWritten_ += bytes.size();
}

std::string ReplacementFile::temporaryName() {
  static std::random_device random;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "dorvex-";
  for (int i = 0; i < 4; ++i) {
    const unsigned value = random();
    // Takes the low 16 bits of each draw, lowest digit first: 0x12ab adds "ba21". Four draws give
    // 16 digits.
    for (int shift = 0; shift < 16; shift += 4) name.push_back(kHex[(value >> shift) & 15]);
  }
  return name + ".tmp";
}

std::string ReplacementFile::beside(const std::string& name) const {
  return directory_.empty() ? name : (fs::path(directory_) / name).string();
}

}  // namespace dorvex
