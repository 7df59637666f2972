// The Windows part of ReplacementFile: the temporary file made beside the
// target and moved over it, written through.

#include "files/replacement_file.h"

#include <windows.h>

#include <io.h>

#include <filesystem>
#include <system_error>

#include "platform/interruption.h"
#include "base/run_failure.h"
#include "files/output_file.h"

namespace dorvex {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void refuse(const std::string& target, const std::string& why) {
  throw RunFailure("cannot replace " + target + ": " + why);
}

}  // namespace

// The file that replacing `path` replaces: the target itself (Windows
// gives a program no link to follow). Raises RunFailure for a target that
// is not a regular file.
std::string ReplacementFile::destinationOf(const std::string& path, const std::string& target,
                                           const PathResolver& ways) {
  (void)ways;  // names as written
  if (const std::optional<std::string> kind = irregularKindOf(path)) {
    refuse(target, notRegularReason(*kind));
  }
  return path;
}

void ReplacementFile::createTemporary() {
  // The name is new at every attempt, and created only if no file has it.
  for (int attempt = 0;; ++attempt) {
    temporaryName_ = temporaryName();
    temporary_ = beside(temporaryName_);
    std::error_code error;
    try {
      const SignalsHeldBack heldBack;
      file_.emplace(temporary_, target_, OutputFile::Mode::kCreateNew);
      registerTemporaryFile(-1, temporary_.c_str());
      return;
    } catch (const RunFailure&) {
      if (attempt == 20 || !fs::exists(fs::symlink_status(temporary_, error))) throw;
    }
  }
}

ReplacementFile::~ReplacementFile() {
  if (!committed_ && file_) {
    file_.reset();
    std::error_code ignored;
    fs::remove(temporary_, ignored);
    forgetTemporaryFile();
  }
}

void ReplacementFile::commit(AfterCommit after) {
  if (!file_) return;  // only checked
  // What carries over from the earlier file: the one permission Windows
  // keeps in a file's attributes, read-only, set on the open file itself.
  const DWORD earlier = GetFileAttributesA(destination_.c_str());
  if (earlier != INVALID_FILE_ATTRIBUTES && (earlier & FILE_ATTRIBUTE_READONLY)) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file_->descriptor()));
    FILE_BASIC_INFO info{};
    if (GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info)) {
      info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
      SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info);
    }
  }
  file_->close(OutputFile::Durability::kFlushedToDisk);
  if (after == AfterCommit::kSignalsHeldUntilExit) holdSignalsUntilExit();
  // The move is written through, so that it survives a power cut.
  if (!MoveFileExA(temporary_.c_str(), destination_.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw RunFailure("cannot replace " + target_ + ": " +
                     std::system_category().message(static_cast<int>(GetLastError())));
  }
  committed_ = true;
  forgetTemporaryFile();
}

}  // namespace dorvex
