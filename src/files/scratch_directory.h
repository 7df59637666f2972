#pragma once

// A program's private scratch directory, made in the system's temporary
// directory, for files that must not be made beside the operator's (the
// check's work files, a copy of a history to read): the platform's part of
// it (scratch_directory_posix.cc, scratch_directory_win32.cc), and the
// directory as it lives and goes.

#include <string>
#include <vector>

namespace dorvex {

// Makes a scratch directory for `purpose` ("the check", as failure lines
// name it), named `prefix` and a unique ending: in TMPDIR when it names a
// directory that can be used, else in /tmp (the system's temporary
// directory on Windows); never in the working directory nor in one of
// `avoided`. Its path; `descriptor` is the directory opened, checked to be
// the one made (where the platform has such descriptors; else -1). Raises
// RunFailure when it cannot.
std::string makeScratchDirectory(int& descriptor, const std::vector<std::string>& avoided,
                                 const char* purpose, const char* prefix);

// A scratch directory made, and registered for the signal handlers to
// empty of `names` (a list ended by nullptr, living as long as the
// process) and remove; emptied of those and removed when it goes.
class ScratchDirectory {
 public:
  ScratchDirectory(const char* purpose, const char* prefix, const char* const* names,
                   const std::vector<std::string>& avoided = {});
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }

 private:
  const char* const* names_;
  std::string path_;
  // The directory, open, for the signal handlers (-1 where the platform
  // has no such descriptors).
  int descriptor_ = -1;
};

}  // namespace dorvex
