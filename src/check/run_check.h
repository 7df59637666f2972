#pragma once

// dorvex --check: what a run would do, found without doing it.

#include <ostream>

#include "pipeline/run_stages.h"

namespace dorvex {

// Reads DORVEX.CFG and the board exactly as a run would (a root run's check
// of the directories included) and writes nothing in the board's
// directories: no work file, no lock, no missing host file, no bulletin (the
// stages run under a DryRun, run/dry_run.h, whose work files go to a private
// scratch directory, removed however the check ends). Reports on `out` each line of
// DORVEX.CFG and how it was read, the board's figures, the bulletin a run
// would write, and one "warning: " line for each thing that is legal but
// likely a mistake. Returns kExitComplete when a run would complete; when
// it would fail, writes the very line the run would write on `errors` and
// returns kExitFailed.
int checkRun(std::ostream& out, std::ostream& errors, const RunOptions& options = {});

}  // namespace dorvex
