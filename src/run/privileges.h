#pragma once

// A run as root on a board whose files belong to the board's own user. That
// user (and every door program that runs as it) must gain nothing from what
// it can plant, swap or change in its directories. So a root run either
// acts as that user (--user NAME), or refuses to work in any directory that
// a user other than root could change.

#include <string>

#include "run/settings.h"

namespace dorvex {

// Whether the program runs as root (never on Windows).
bool runsAsRoot();

// The outcome of actAsUser.
enum class UserChange { kDone, kUsageError, kFailed };

// Makes the process act as the user `name` for good: as root, its groups,
// then its group id, then its user id, checked so that root cannot be
// regained. Run by another user, `name` must be that user. Returns
// kUsageError (another user named by a user who is not root) or kFailed
// (no such user, or the change failed) with `why` set to the line for the
// operator.
UserChange actAsUser(const std::string& name, std::string& why);

// Makes `directory` the working directory, as -C does. Returns false with
// `why` set to the line for the operator ("cannot work in /srv/bbs: No such
// file or directory") when it cannot.
bool enterDirectory(const std::string& directory, std::string& why);

// For a root run: the line refusing `directory` when it, or a directory or
// link on the way to it from /, can be changed by a user other than root
// (it belongs to another user, or its group or all users may write it and
// it is not sticky), e.g. "/srv/bbs/msgs/ can be written by bbs: run dorvex
// as bbs, or with --user bbs"; empty when it cannot, or when the way ends
// at a name that does not exist or is not a directory (the run fails
// there, later). Paths in and below the working directory are named as
// written; the working directory and those above it by their absolute path.
// `fromWorkingDirectory`: the way to the working directory has been looked
// at already, and a relative `directory` is looked at from there on.
std::string refusalOfDirectory(const std::string& directory, bool fromWorkingDirectory = false);

// For a root run, raises RunFailure with the refusal of the working
// directory; nothing otherwise.
void refuseUnsafeWorkingDirectory();
// For a root run, raises RunFailure with the refusal of the message-base
// directory or the bulletin's directory that DORVEX.CFG names; nothing
// otherwise. Comes after refuseUnsafeWorkingDirectory, whose directory it
// does not look at again.
void refuseUnsafeBoardDirectories(const Settings& settings);

}  // namespace dorvex
