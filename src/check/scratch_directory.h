#pragma once

// The check's private scratch directory, the platform's part of it
// (scratch_directory_posix.cc, scratch_directory_win32.cc).

#include <string>
#include <vector>

namespace dorvex {

// Makes the check's scratch directory: in TMPDIR when it names a directory
// the check can use, else in /tmp (the system's temporary directory on
// Windows); never in the working directory nor in one of `avoided`. Its
// path; `descriptor` is the directory opened, checked to be the one made
// (where the platform has such descriptors; else -1). Raises RunFailure
// when it cannot.
std::string makeScratchDirectory(int& descriptor, const std::vector<std::string>& avoided);

}  // namespace dorvex
