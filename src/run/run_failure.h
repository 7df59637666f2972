#pragma once

#include <stdexcept>

namespace dorvex {

// The one failure of a run: anything the operator can fix (a missing or short
// DORVEX.CFG, an unreadable or damaged file, a number too wide for its column,
// a full disk). It carries one line for the operator, naming the file and what
// went wrong. Raised where the problem is found; caught only by runStages.
class RunFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace dorvex
