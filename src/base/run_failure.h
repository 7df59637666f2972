#pragma once

#include <stdexcept>

// The quoting that every failure line uses; most raisers need it.
#include "base/quoting.h"

namespace dorvex {

// The one failure of a run: anything the operator can fix (a missing or short
// DORVEX.CFG, an unreadable or damaged file, a number too wide for its column,
// a full disk). It carries one line for the operator, naming the file and what
// went wrong. Raised where the problem is found; the programs' outermost
// layers (the run, the check, the viewer) turn it into that line and an exit
// status, and a few places catch it to say more (the scan keeps the lines
// before a failing record, the check names a file it cannot look at).
class RunFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace dorvex
