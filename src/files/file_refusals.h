#pragma once

// The lines that say why a file the program must make or write cannot be,
// and whose it is: made here, for both platforms, from what the platform
// tells of the file (platform/files.h), so that the run, the check, the
// history and the viewer say them alike.

#include <string>

#include "base/refusal.h"

namespace dorvex {

// What a failure line says after the name of `path`, a file or directory
// that `program` must write and that refused it with `errorNumber`: "is
// read-only: make it writable, chmod u+w /srv/bbs/counts.db" for the
// running user's own without its write bit, "cannot be written: Permission
// denied; it belongs to bbs: run dorvex as bbs, or as root with --user bbs"
// for another user's, "cannot be written: REASON" otherwise.
std::string unwritableState(const std::string& path, int errorNumber, const char* program);

// The directory that `path` lies in, which refused a new file with
// `errorNumber`, as a failure line says it: "its directory msgs/ " (or "the
// working directory /srv/bbs/dorvex/ ") and unwritableState's words.
std::string unwritableDirectoryOf(const std::string& path, int errorNumber, const char* program);

// Why a file cannot be made in its directory, which refused it with
// `errorNumber`: the system's reason, and, where a permission is missing,
// whose the directory is (unwritableDirectoryOf).
std::string directoryRefusal(const std::string& path, int errorNumber, const char* program);

// The failure `program` would meet creating `path` (an absent file, or one
// it replaces when `replacing`), as the reason after "cannot create NAME: ";
// nothing when nothing stands in the way. Refuses a link, a file that is
// not regular, and what the user may not write.
Refusal creationRefusal(const std::string& path, bool replacing, const char* program);

// When `path` lies in a sticky directory and what is at its name belongs
// to another user (which this one can then neither remove nor replace):
// the line that says so, "NAME in DIR/ is a file that bbs made: remove it,
// or give PROGRAM a working directory of its own" (a directory of its own,
// for a directory other than the working one); nothing otherwise.
Refusal othersEntryRefusal(const std::string& path, const char* program);

// Creates `path` as a new, empty regular file, never through a link: a link
// at that name (one that leads nowhere, or the file appeared meanwhile) is
// left as it is. Raises RunFailure "cannot create NAME: reason", naming a
// link that leads nowhere as such, its advice naming `program`.
void createEmptyFile(const std::string& path, const char* program);

}  // namespace dorvex
