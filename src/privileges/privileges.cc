#include "privileges/privileges.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "board/file_names.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/path_resolver.h"
#include "base/run_failure.h"

namespace dorvex {

PathResolver resolverForThisRun(const char* program) {
  if (runsAsRoot()) return PathResolver(0, program);
  return PathResolver(program);
}

void refuseUnsafeWorkingDirectory() {
  if (const Refusal refusal = refusalOfPath(".")) throw RunFailure(refusal.why());
}

void refuseUnsafeBoardDirectories(const Settings& settings) {
  if (!pathsAreGuarded()) return;
  // The directories of MCONF.DAT and of the bulletin; the working
  // directory, or one named twice, is looked at once.
  std::vector<std::string> looked = {"."};
  for (const std::string& file :
       {settings.MessageBasePath + "MCONF.DAT", settings.BulletinPath + ".BBS"}) {
    const std::string directory = directoryOf(file);
    if (std::find(looked.begin(), looked.end(), directory) == looked.end()) {
      looked.push_back(directory);
      if (const Refusal refusal = refusalOfPath(directory)) throw RunFailure(refusal.why());
    }
    // The way a link at the file's own name leads, before anything is
    // written.
    resolvePath(existingOrCaseMatchingPath(file), LastLink::kFollow);
  }
}

}  // namespace dorvex
