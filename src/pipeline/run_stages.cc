#include "pipeline/run_stages.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "bulletin/bulletin_lines.h"
#include "pipeline/pipeline.h"
#include "pipeline/warnings.h"
#include "board/file_names.h"
#include "history/activity.h"
#include "history/history.h"
#include "platform/files.h"
#include "platform/path_resolver.h"
#include "privileges/privileges.h"
#include "base/run_failure.h"
#include "settings/settings.h"
#include "board/work_files.h"

namespace dorvex {

namespace {

// Adds the run's record to its history, once the bulletin is in place.
void recordActivity(Activity& activity) {
  const std::string failing =
      "the new bulletin is in place, but the history " + activity.history().name() +
      " could not be written";
  const auto failed = [&failing](const std::string& why) {
    return RunFailure(failing + ": " + why);
  };
  try {
    activity.record(failing);
  } catch (const RunFailure& failure) {
    throw failed(failure.what());
  } catch (const std::bad_alloc&) {
    throw failed("out of memory");
  }
}

int runAfterTitle(Console& console, TextOutput& errors, const RunOptions& options) {
  // A root run reads nothing, and makes nothing, where another user could
  // have planted it.
  RunStart start(options);
  const Settings& settings = start.settings();
  start.refuseEarlyFailures([&console] {
    console.soundBell();
    console.setColour(Colour::kBrightWhite, Colour::kBlack);
    console.writeLine("");
    console.writeLine(kHeaderTooLongLine1);
    console.writeLine(kHeaderTooLongLine2);
  });
  const RunLock lock(options.resolver(), options.lockWait, [&console](const std::string& line) {
    console.writeLine(line);
    console.flush();  // shown while the run waits
  });
  // The history is opened, and checked, before the scan: one that is not
  // this program's stops the run before anything is written.
  start.openHistory(History::Use::kRecord, secondsNow());
  Activity* const activity = start.activity();
  Workplace workplace(options.resolver());
  const std::vector<LargeCount> largeCounts =
      produceBulletin(settings, creditText(options.creditExtra), workplace, activity);
  std::vector<std::string> warnings = start.configurationWarnings();
  for (std::string& warning : boardWarnings(settings, workplace)) {
    warnings.push_back(std::move(warning));
  }
  for (std::string& warning : countWarnings(largeCounts)) warnings.push_back(std::move(warning));
  for (std::string& warning : leftoverWarnings(settings)) warnings.push_back(std::move(warning));
  // The work files go first: a record stopped, or overdue, ends the run
  // where it is, and leaves none.
  removeWorkFiles(workplace);
  if (activity) recordActivity(*activity);
  // Only a run that completes warns: a failed one writes its failure line
  // alone. The lines go out together.
  std::string lines;
  for (const std::string& warning : warnings) lines += "dorvex: warning: " + oneLine(warning) + "\n";
  if (!lines.empty()) errors.write(lines);
  return kExitComplete;
}

}  // namespace

int runStages(Console& console, TextOutput& errors, const RunOptions& options) {
  int status = kExitFailed;
  try {
    // Each directory the run looks into is listed once.
    RunListings listings;
    console.clearScreen();
    console.setColour(Colour::kYellow, Colour::kBlack);
    console.writeLine(kTitleLine);
    console.setColour(Colour::kCyan, Colour::kBlack);
    console.writeLine(kNoticeLine);
    status = runAfterTitle(console, errors, options);
  } catch (const std::bad_alloc&) {
    errors.write("dorvex: out of memory while starting the run\n");
  } catch (const std::exception& failure) {
    // A RunFailure, or anything else: the run ends the same way.
    errors.write("dorvex: " + oneLine(failure.what()) + "\n");
  }
  console.restore();
  errors.flush();
  return status;
}

void removeWorkFiles(Workplace& workplace) {
  for (const char* name : kWorkFileNames) {
    if (const Refusal why = workplace.removeWorkFile(name)) {
      throw RunFailure(std::string("the new bulletin is in place, but ") + name +
                       " could not be deleted: " + why.why());
    }
  }
}

}  // namespace dorvex
