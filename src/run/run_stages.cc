/*
 * Carries one run from the title lines to the exit status. runStages prints the title and hands
 * over to runAfterTitle, which takes the lock, loads the settings and calls the stages in their
 * fixed order. A failure in any of these steps travels up as an exception, and runStages turns it
 * into one line on the error stream and kExitFailed.
 */
#include "run/run_stages.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>

#include "bulletin/bulletin_writer.h"
#include "rank/ranking.h"
#include "run/file_names.h"
#include "run/files.h"
#include "run/run_failure.h"
#include "run/settings.h"
#include "run/work_files.h"
#include "tally/conference_scan.h"
#include "tally/network_tagging.h"

namespace dorvex {

namespace {

// A failure line can quote bytes of the board's files; control bytes are
// shown as \xNN so that it stays one line.
std::string oneLine(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line;
  for (const char c : text) {
    // Without the cast, bytes above 127 would be negative where char is signed, and would be
    // escaped as if below 32.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      line += "\\x";
      // A line feed, 10, gives high digit 0 and low digit A: \x0A.
      line.push_back(kHex[byte >> 4]);
      line.push_back(kHex[byte & 15]);
    } else {
      line.push_back(c);
    }
  }
  return line;
}

int runAfterTitle(Console& console, const RunOptions& options) {
  // Held until this function returns or throws, so it spans the stages and the deletion of their
  // files.
  const RunLock lock(options.lockWait);
  const Settings settings = loadSettings();
  if (settings.Header.size() > kMaxHeaderLength) {
    console.soundBell();
    console.setColour(Colour::kBrightWhite, Colour::kBlack);
    console.writeLine("");
    console.writeLine(kHeaderTooLongLine1);
    console.writeLine(kHeaderTooLongLine2);
    throw RunFailure(std::string(kConfigFileName) + " line 6: the header is " +
                     std::to_string(settings.Header.size()) +
                     " characters long, more than " +
                     std::to_string(kMaxHeaderLength));
  }
  scanConferences(settings);
  tagNetworks(settings);
  rankConferences();
  writeBulletin(settings);
  // A throw from an earlier stage skips this deletion.
  removeWorkFiles();
  return kExitComplete;
}

}  // namespace

int runStages(Console& console, std::ostream& errors, const RunOptions& options) {
  // Only a normal return from runAfterTitle replaces this value.
  int status = kExitFailed;
  try {
    forgetDirectoryListings();
    console.clearScreen();
    console.setColour(Colour::kYellow, Colour::kBlack);
    console.writeLine(kTitleLine);
    console.setColour(Colour::kCyan, Colour::kBlack);
    console.writeLine(kNoticeLine);
    status = runAfterTitle(console, options);
  } catch (const std::exception& failure) {
    // A RunFailure, or anything else (memory exhausted, say): the run ends
    // the same way.
    errors << "dorvex: " << oneLine(failure.what()) << '\n';
  }
  console.restore();
  errors.flush();
  return status;
}

void removeWorkFiles() {
  for (const char* name : kWorkFileNames) {
    // Cleared first, so that the message cannot quote an error left by an earlier call.
    errno = 0;
    if (std::remove(name) != 0) {
      throw RunFailure(std::string("cannot delete ") + name + ": " +
                       errorText(errno));
    }
  }
}

}  // namespace dorvex
