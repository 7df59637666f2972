#pragma once

// A check of a run (dorvex --check): the stages run as they do in a run, but
// nothing in the working directory, the message base or the bulletin's
// directory is written. While a DryRun is active:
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

namespace dorvex {

class DryRun {
 public:
  // Makes the scratch directory and makes this the active dry run. Raises
  // RunFailure when the directory cannot be made.
  DryRun();
  // Removes the scratch directory with all it holds.
  ~DryRun();
  DryRun(const DryRun&) = delete;
  DryRun& operator=(const DryRun&) = delete;

  // The dry run in progress, or nullptr during a real run.
  static DryRun* active();

  // Where the work file `name` lives in this dry run.
  std::string workFilePath(const char* name) const;

  // The host files a run would create, in the order it would.
  std::vector<std::string> hostFilesCreated;
  // The bulletin a run would write: the file replaced and its size.
  std::string bulletinDestination;
  std::uint64_t bulletinBytes = 0;

 private:
  std::string directory_;
};

// The failure a run would meet creating `path` (an absent file, or one it
// replaces when `replacing`), as the reason after "cannot create NAME: ";
// empty when nothing stands in the way. Refuses a link, a file that is not
// regular, and what the user may not write.
std::string creationRefusal(const std::string& path, bool replacing);

}  // namespace dorvex
