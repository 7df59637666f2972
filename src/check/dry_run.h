#pragma once

// A check of a run (dorvex --check): the stages run as they do in a run, but
// nothing in the working directory, the message base or the bulletin's
// directory is written. In a DryRun, the stages' workplace:
// - the work files live in a private scratch directory of the system's,
//   after a check that the run could create them in the working directory;
// - a missing host file is noted instead of created, after a check that the
//   run could create it;
// - the bulletin's bytes are counted instead of written, after a check that
//   the run could replace it.
// Each check raises the RunFailure the run would meet there.

#include <cstdint>
#include <string>
#include <vector>

#include "board/workplace.h"
#include "files/scratch_directory.h"

namespace dorvex {

class DryRun : public Workplace {
 public:
  // Makes the scratch directory, never in the working directory nor in one
  // of `boardDirectories` (a TMPDIR naming one is passed over for /tmp).
  // Raises RunFailure when it cannot be made.
  // Its ways are resolved by `ways`, as a Workplace's.
  explicit DryRun(const PathResolver& ways, const std::vector<std::string>& boardDirectories = {});
  // Removes the scratch directory with all it holds.
  ~DryRun() override;
  DryRun(const DryRun&) = delete;
  DryRun& operator=(const DryRun&) = delete;

  void createHostFile(const std::string& path) override;
  ReplacementFile::Writing bulletinWriting() const override {
    return ReplacementFile::Writing::kCheckOnly;
  }
  void noteBulletin(const std::string& destination, std::uint64_t sizeBytes) override;

  // The scratch directory's path.
  const std::string& scratchDirectory() const { return scratch_.path(); }

  // The host files a run would create, in the order it would.
  std::vector<std::string> hostFilesCreated;
  // The bulletin a run would write: the file replaced and its size.
  std::string bulletinDestination;
  std::uint64_t bulletinBytes = 0;

 protected:
  std::string workFilePath(const char* name) const override;
  void checkWorkFileCreation(const char* name) const override;

 private:
  ScratchDirectory scratch_;
};



}  // namespace dorvex
