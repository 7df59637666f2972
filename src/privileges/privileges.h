#pragma once

// A run as root on a board whose files belong to the board's own user. That
// user (and every door program that runs as it) must gain nothing from what
// it can plant, swap or change in its directories. So a root run either
// acts as that user (--user NAME), or guards every way it takes to a file
// (platform/path_resolver.h) and refuses any that a user other than root could
// change.

#include <string>

#include "base/refusal.h"
#include "platform/path_resolver.h"
#include "settings/settings.h"

namespace dorvex {

// Whether the program runs as root (never on Windows).
bool runsAsRoot();

// Whether this platform takes --user (Windows has no user to change to from
// an administrator's task).
extern const bool kUserOptionAvailable;

// The resolver a run of `program` makes for itself: one that guards every
// way against other users where the program runs as root
// (platform/path_resolver.h), one that takes names as written otherwise.
PathResolver resolverForThisRun(const char* program);

// The outcome of actAsUser: nothing refused, or the line for the operator
// and whether it is a usage error (another user named by a user who is not
// root), which the usage follows, rather than a failure (no such user, or
// the change failed).
struct UserChange {
  Refusal refusal;
  bool usageError = false;
};

// Makes the process (the program `program`) act as the user `name` for
// good: as root, its groups, then its group id, then its user id, checked
// so that root cannot be regained. Run by another user, `name` must be that
// user.
UserChange actAsUser(const std::string& name, const char* program);

// Makes `directory` the working directory, as -C does, by its way as
// `ways` resolves it (platform/path_resolver.h), which then takes relative
// names from there. Returns the line for the operator ("cannot work in
// /srv/bbs: No such file or directory", or the refusal of a guarded way)
// when it cannot.
Refusal enterDirectory(const std::string& directory, const PathResolver& ways);

// Where ways are guarded, raises RunFailure with the refusal of the working
// directory; nothing otherwise.
void refuseUnsafeWorkingDirectory();
// Where ways are guarded, raises RunFailure with the refusal of the
// message-base directory or the bulletin's directory that DORVEX.CFG names;
// nothing otherwise. Every file opened later is resolved by the same
// rules; this makes the run fail before anything is written.
void refuseUnsafeBoardDirectories(const Settings& settings);

}  // namespace dorvex
