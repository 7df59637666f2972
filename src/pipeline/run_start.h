#pragma once

// What a run and its check (dorvex --check) do before the scan, written
// once, so that what the check reports is what the run does: the refusal
// of a working directory another user could change, DORVEX.CFG loaded and
// its warnings taken, the refusals of the board's directories, the early
// failures of the header and the bulletin's name, and the history opened
// and checked.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "history/activity.h"
#include "history/history.h"
#include "pipeline/run_lock.h"
#include "settings/settings.h"

namespace dorvex {

// How a run is carried out, beyond DORVEX.CFG.
struct RunOptions {
  // How long the run waits for another run's lock on the directory.
  std::chrono::milliseconds lockWait = kLockWait;
  // The operator's text in the credit line (--credit), code page 437; empty
  // for the program's name alone. At most 29 characters.
  std::string creditExtra;
  // The history the run records into (--history); empty: none, and no
  // database is opened.
  std::string historyPath;
  // Rank by the messages gained in so many days (--since, which needs a
  // history).
  std::optional<int> sinceDays;
  // The program's resolver, which every way of the run is resolved by and
  // which outlives the run; none: the one in use (platform/path_resolver.h).
  const PathResolver* ways = nullptr;

  const PathResolver& resolver() const { return ways != nullptr ? *ways : resolverInUse(); }
};

class RunStart {
 public:
  // As root, refuses a working directory that another user could change;
  // loads DORVEX.CFG (memory that runs out while reading it is a failure
  // line of its own) and takes its warnings. Raises RunFailure.
  explicit RunStart(const RunOptions& options);

  // As root, refuses a message-base or bulletin directory another user
  // could change (privileges/privileges.h); then refuses a header longer
  // than 69 characters, after calling `headerTooLong` (the run's bell and
  // lines), and a bulletin's directory or name that cannot be written.
  // Raises RunFailure.
  void refuseEarlyFailures(const std::function<void()>& headerTooLong = {}) const;

  // Opens and checks the history of --history for `use` (the run's, or the
  // check's with its scratch directory), and what --since compares
  // against, made at the time `now`. Nothing without --history. Raises
  // RunFailure as History does.
  void openHistory(History::Use use, std::int64_t now, const std::string& scratchDirectory = "");

  const Settings& settings() const { return settings_; }
  // The warnings DORVEX.CFG and --credit give, in the order they are shown.
  const std::vector<std::string>& configurationWarnings() const { return warnings_; }
  // The history and what the run does with it, when --history is given.
  History* history() { return history_ ? &*history_ : nullptr; }
  Activity* activity() { return activity_ ? &*activity_ : nullptr; }

 private:
  const RunOptions& options_;
  Settings settings_;
  std::vector<std::string> warnings_;
  std::optional<History> history_;
  std::optional<Activity> activity_;
};

}  // namespace dorvex
