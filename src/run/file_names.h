#pragma once

// File names as the board's own system matches them: in any letter case.
// Boards kept by DOS emulators often have their files in lower case
// (mconf.dat, m0001.hdr); a name that does not exist as written is looked
// for once more among the names of its directory, ignoring the case of a-z.
// Only the last part of a path is matched so; directories are taken as
// written.

#include <optional>
#include <string>

namespace dorvex {

// The path of the one file in the directory of `path` whose name equals the
// last part of `path` ignoring the case of a-z, when `path` itself does not
// exist; nothing when no file matches. Raises RunFailure naming the files
// when two or more match. Each directory is listed at most once a run.
std::optional<std::string> caseMatchingPath(const std::string& path);

// `path` when it exists as written, else caseMatchingPath(path) or `path`.
std::string existingOrCaseMatchingPath(const std::string& path);

// Forgets the directory listings, so that the next run lists anew.
void forgetDirectoryListings();

}  // namespace dorvex
