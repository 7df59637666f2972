/*
 * Gives a checked run its scratch directory and records what a real run would create. The
 * constructor makes the directory and registers it for the signal handlers; the destructor empties
 * it, removes it and only then withdraws the registration.
 */
#include "check/dry_run.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "check/scratch_directory.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/interruption.h"
#include "platform/path_resolver.h"
#include "base/run_failure.h"
#include "board/work_files.h"
#include "history/history.h"

namespace dorvex {

namespace fs = std::filesystem;

namespace {

// What the check puts in its scratch directory, for the signal handlers.
constexpr const char* kScratchFileNames[] = {kTallyFileName,   kTaggedFileName,
                                              kSortedFileName,  kRankFileName,
                                              kHistoryCopyName, kHistoryCopyJournalName,
                                              nullptr};

}  // namespace

DryRun::DryRun(const std::vector<std::string>& boardDirectories) {
  // A signal between the directory's making and its registering would leave
  // it behind.
  const SignalsHeldBack heldBack;
  directory_ = makeScratchDirectory(descriptor_, boardDirectories);
  // The handlers get a pointer into directory_, so that string must not change until the
  // registration is withdrawn.
  registerScratchDirectory(directory_.c_str(), descriptor_, kScratchFileNames);
}

DryRun::~DryRun() {
  // Done here because in the base destructor workFilePath would no longer be this class's.
  for (const char* name : kWorkFileNames) removeWorkFile(name);
  for (const char* name : {kHistoryCopyName, kHistoryCopyJournalName}) {
    std::error_code ignored;
    fs::remove(fs::path(directory_) / name, ignored);
  }
  std::error_code ignored;
  // Removes only an empty directory, so the files go first. Errors are dropped, as a destructor
  // must not throw.
  fs::remove(directory_, ignored);
  forgetScratchDirectory();
  // Closed last, since the handlers may use the descriptor until the registration is gone.
  if (descriptor_ >= 0) file_system::closeDescriptor(descriptor_);
}

std::string DryRun::workFilePath(const char* name) const {
  return (fs::path(directory_) / name).string();
}

void DryRun::checkWorkFileCreation(const char* name) const {
  // Asks about the bare name, which means the working directory and not the scratch path.
  const std::string refusal = creationRefusal(name, true);
  if (!refusal.empty()) throw RunFailure(std::string("cannot create ") + name + ": " + refusal);
}

void DryRun::createHostFile(const std::string& path) {
  const std::string refusal = creationRefusal(path, false);
  if (!refusal.empty()) throw RunFailure("cannot create " + shortened(path) + ": " + refusal);
  hostFilesCreated.push_back(path);
}

void DryRun::noteBulletin(const std::string& destination, std::uint64_t sizeBytes) {
  bulletinDestination = destination;
  bulletinBytes = sizeBytes;
}


}  // namespace dorvex
