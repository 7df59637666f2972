#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "base/exit_status.h"
#include "pipeline/run_lock.h"
#include "pipeline/run_start.h"
#include "base/version.h"
#include "board/workplace.h"

namespace dorvex {

inline constexpr std::string_view kTitleLine = kProgramTitle;
inline constexpr std::string_view kNoticeLine =
    "Copyright (C) 2026 the Dorvex developers. Free to use on any board.";
inline constexpr std::string_view kHeaderTooLongLine1 =
    "The HEADER you specified in the .CFG file is too long!";
inline constexpr std::string_view kHeaderTooLongLine2 =
    "Please reduce the size of your HEADER to 69 characters or less.";

// The whole run, in the current directory: clears the screen, shows the title
// and notice lines; as root, refuses a working directory that another user
// could change; loads DORVEX.CFG; as root, refuses such a message-base or
// bulletin directory (privileges/privileges.h); refuses a header longer than 69
// characters (bell and two message lines); takes the directory's run lock
// (saying once on `console` when it has to wait), then scans the
// conferences, tags their networks, ranks them, writes the bulletin and
// deletes the work files. A failure at any point ends the run at once: every
// open file is closed with what was written to it, nothing more is shown on
// `console`, and one line "dorvex: <what went wrong>" goes to `errors`; a
// failure after the bulletin was replaced says that it is in place.
// Returns the exit status.
int runStages(Console& console, TextOutput& errors, const RunOptions& options = {});

// Deletes CONF.BAK, CONF2.BAK, CONF.MBS and CONF.BIN in that order. Raises
// RunFailure "the new bulletin is in place, but NAME could not be deleted:
// reason" at the first one that is missing, cannot be deleted or is no
// longer the file the run made; those after it stay.
void removeWorkFiles(Workplace& workplace);

}  // namespace dorvex
