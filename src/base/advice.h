#pragma once

// The advice that ends a refusal of what another user could change or has
// made, written here once for every line that gives it (the resolver's, the
// files', the history's, the viewer's).

#include <string>
#include <string_view>

#include "base/quoting.h"

namespace dorvex {

// Who is advised to run the program as `user`: a root run ("run dorvex as
// bbs, or with --user bbs"), or any run, which may not be root's ("run
// dorvex as bbs, or as root with --user bbs").
enum class Advised { kRootRun, kAnyRun };

// "run PROGRAM as USER, or with --user USER"; with no user named, "run
// PROGRAM as the board's user, or with --user USER".
inline std::string runAsAdvice(std::string_view program, const std::string& user = "",
                               Advised advised = Advised::kRootRun) {
  const std::string run = "run " + std::string(program) + " as ";
  if (user.empty()) return run + "the board's user, or with --user USER";
  const char* const withUser = advised == Advised::kRootRun ? ", or with --user "
                                                            : ", or as root with --user ";
  return run + user + withUser + user;
}

// The refusal of what another user made in a directory that others may
// write (sticky), which this one can then neither remove nor replace: "NAME
// in DIR/ is a file that bbs made: remove it, or give PROGRAM a working
// directory of its own" ("a directory of its own" for a directory other
// than the working one). `kind` is "a file" or "a directory".
inline std::string inTheWayLine(std::string_view name, std::string_view directory,
                                const char* kind, const std::string& owner,
                                std::string_view program, bool workingDirectory) {
  return oneLine(shortened(name)) + " in " + oneLine(shortened(directory)) + " is " + kind +
         " that " + owner + " made: remove it, or give " + std::string(program) +
         (workingDirectory ? " a working directory" : " a directory") + " of its own";
}

}  // namespace dorvex
