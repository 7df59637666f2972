/*
 * Carries out the checks that come before any board work. The constructor loads the settings and
 * their warnings, refuseEarlyFailures tests those settings, and openHistory sets up the optional
 * database. A problem ends the sequence by throwing RunFailure.
 */
#include "pipeline/run_start.h"

#include <cerrno>
#include <new>

#include "base/run_failure.h"
#include "board/file_names.h"
#include "files/file_refusals.h"
#include "platform/files.h"
#include "pipeline/warnings.h"
#include "privileges/privileges.h"

namespace dorvex {

namespace {

Settings loadedSettings() {
  try {
    return loadSettings();
  } catch (const std::bad_alloc&) {
    throw RunFailure(std::string("out of memory while reading ") + kConfigFileName);
  }
}

}  // namespace

// Members are initialised in declaration order, so the comma expression runs the refusal before
// DORVEX.CFG is read. options_ is a reference: the caller's options must outlive this object.
RunStart::RunStart(const RunOptions& options)
    : options_((refuseUnsafeWorkingDirectory(), options)),
      settings_(loadedSettings()),
      warnings_(dorvex::configurationWarnings(settings_, options.creditExtra)) {}

void RunStart::refuseEarlyFailures(const std::function<void()>& headerTooLong) const {
  refuseUnsafeBoardDirectories(settings_);
  // The lock and the work files are made in the working directory.
  if (!writableDirectory(".") && (errno == EACCES || errno == EPERM)) {
    // Saved first, as the calls that build the message may change errno.
    const int errorNumber = errno;
    throw RunFailure("the working directory " + shownWorkingDirectory() + " " +
                     unwritableState(".", errorNumber, options_.resolver().program()));
  }
  if (const std::string failure = headerLengthFailure(settings_); !failure.empty()) {
    if (headerTooLong) headerTooLong();
    throw RunFailure(failure);
  }
  // Both checks run before either result is looked at; the directory's failure is raised ahead of
  // the name's.
  for (const std::string& failure :
       {bulletinDirectoryFailure(settings_), bulletinNameFailure(settings_)}) {
    if (!failure.empty()) throw RunFailure(failure);
  }
}

void RunStart::openHistory(History::Use use, std::int64_t now,
                           const std::string& scratchDirectory) {
  if (options_.historyPath.empty()) return;
  history_.emplace(options_.historyPath, use,
                   HistoryOptions{.ways = &options_.resolver(), .scratchDirectory = scratchDirectory});
  history_->migrateEarlierLayout();
  // Built on the history held here, so it comes after the layout has been migrated.
  activity_.emplace(*history_, now, options_.sinceDays);
}

}  // namespace dorvex
