/*
 * Holds what the platforms share in replacing a file. The constructor settles the destination and
 * splits it into directory and name, then makes the temporary file or only asks whether one could
 * be made. Written bytes go to that file until the platform's commit moves it into place.
 */
#include "files/replacement_file.h"

#include <filesystem>

#include "files/file_refusals.h"
#include "platform/file_system.h"
#include "base/run_failure.h"

namespace dorvex {

namespace fs = std::filesystem;

ReplacementFile::ReplacementFile(const PathResolver& ways, const std::string& target,
                                 Writing writing, const std::string& found)
    : target_(shortened(target)), program_(ways.program()) {
  // In the body, after every member has its first value: the platform's
  // part keeps the destination's directory open.
  destination_ = destinationOf(found.empty() ? target : found, target_, ways);
  const fs::path destination(destination_);
  directory_ = destination.has_parent_path() ? destination.parent_path().string() : "";
  name_ = destination.filename().string();
  // file_ stays empty here, so write only counts and commit returns at once.
  if (writing == Writing::kCheckOnly) {
    if (const Refusal refusal = creationRefusal(beside(temporaryName()), false, ways.program())) {
      throw RunFailure("cannot create " + target_ + ": " + refusal.why());
    }
    return;
  }
  createTemporary();
}

void ReplacementFile::write(std::string_view bytes) {
  if (file_) file_->write(bytes);
  bytesWritten_ += bytes.size();
}

bool isTemporaryFileName(std::string_view name) {
  constexpr std::string_view kStart = "dorvex-";
  constexpr std::string_view kEnd = ".tmp";
  constexpr std::size_t kDigits = 16;
  // 7 + 16 + 4 = 27 characters; testing the length first keeps substr in range.
  if (name.size() != kStart.size() + kDigits + kEnd.size() || !name.starts_with(kStart) ||
      !name.ends_with(kEnd)) {
    return false;
  }
  for (const char c : name.substr(kStart.size(), kDigits)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string ReplacementFile::temporaryName() {
  static constexpr char kHex[] = "0123456789abcdef";
  unsigned char random[8];
  file_system::randomBytes(random, sizeof random);
  std::string name = "dorvex-";
  for (const unsigned char byte : random) {
    // High half first: 0x3a gives "3a". Eight bytes make the 16 lower-case digits that
    // isTemporaryFileName expects.
    name.push_back(kHex[byte >> 4]);
    name.push_back(kHex[byte & 15]);
  }
  return name + ".tmp";
}

std::string ReplacementFile::beside(const std::string& name) const {
  // A bare target such as "TOPCONF.BBS" has no directory, so the name stays relative too.
  return directory_.empty() ? name : (fs::path(directory_) / name).string();
}

}  // namespace dorvex
