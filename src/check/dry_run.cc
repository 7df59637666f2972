/*
 * Stands in for the real workplace while the stages run, sending their work files to a scratch
 * directory and recording the host files and bulletin they would have made. The creation checks
 * still look at the real destinations, so a refusal there ends the check with a RunFailure.
 */
#include "check/dry_run.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "files/scratch_directory.h"
#include "platform/file_system.h"
#include "files/file_refusals.h"
#include "platform/files.h"
#include "platform/interruption.h"
#include "platform/path_resolver.h"
#include "base/run_failure.h"
#include "board/work_files.h"
#include "history/history.h"

namespace dorvex {

namespace fs = std::filesystem;

namespace {

// What the check puts in its scratch directory, for the signal handlers
// and for the directory's removal: the work files and a history's copy.
constexpr const char* kScratchFileNames[] = {kTallyFileName,
                                             kTaggedFileName,
                                             kSortedFileName,
                                             kRankFileName,
                                             kHistoryCopyNames[0],
                                             kHistoryCopyNames[1],
                                             kHistoryCopyNames[2],
                                             kHistoryCopyNames[3],
                                             kHistoryCopyNames[4],
                                             kHistoryCopyNames[5],
                                             nullptr};
// The list above names six history files one by one. A seventh would stop the build here until it
// is listed too.
static_assert(kHistoryCopyNames[6] == nullptr);

}  // namespace

DryRun::DryRun(const PathResolver& ways, const std::vector<std::string>& boardDirectories)
    : Workplace(ways), scratch_("the check", "dorvex-check-", kScratchFileNames, boardDirectories) {}

// Destroying scratch_ removes the directory.
DryRun::~DryRun() = default;

std::string DryRun::workFilePath(const char* name) const {
  return (fs::path(scratch_.path()) / name).string();
}

void DryRun::checkWorkFileCreation(const char* name) const {
  // The bare name is checked, meaning the working directory a run would use, not the path
  // workFilePath gives.
  if (const Refusal refusal = creationRefusal(name, true, ways().program())) {
    throw RunFailure(std::string("cannot create ") + name + ": " + refusal.why());
  }
}

void DryRun::createHostFile(const std::string& path) {
  if (const Refusal refusal = creationRefusal(path, false, ways().program())) {
    throw RunFailure("cannot create " + shortened(path) + ": " + refusal.why());
  }
  // Noted only after the check has passed, so a refused path does not enter the report.
  hostFilesCreated.push_back(path);
}

// Keeps the last destination and size reported; the check's report reads them after the stages
// end.
void DryRun::noteBulletin(const std::string& destination, std::uint64_t sizeBytes) {
  bulletinDestination = destination;
  bulletinBytes = sizeBytes;
}


}  // namespace dorvex
