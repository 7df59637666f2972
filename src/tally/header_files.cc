/*
 * Finds a conference's header file and turns its size into a message count, in two steps kept
 * apart for the scan's sake. takeHeaderSize only looks: it changes nothing on disk and puts a
 * failure into its result instead of raising it, so threads can run it ahead of time. messagesOf
 * then acts on that result, raising the stored failure or creating the missing file, and so
 * settles the order in which these effects happen. messageCount does both at once for a single
 * conference.
 */
#include "base/board_numbers.h"
#include "tally/header_files.h"

#include <cassert>
#include <filesystem>

#include "platform/file_system.h"
#include "base/run_failure.h"
#include "tally/conference_file.h"
#include "text/text_fields.h"

namespace dorvex {

namespace {

std::string twoCasesRefusal(const std::string& path, const std::string& other) {
  return shortened(path) + " is there in two letter cases, as " + shortened(path) + " and " +
         shortened(other) + ": remove the one the board does not use";
}

}  // namespace

// Conference 7 gives M0007.HDR; a number zeroPad can't fit in 4 digits gives no name.
std::optional<std::string> headerFileName(std::uint64_t conference) {
  const std::optional<std::string> digits = zeroPad(conference, 4);
  if (!digits) return std::nullopt;
  return "M" + *digits + ".HDR";
}

void appendHeaderFileName(std::string& path, std::uint64_t conference) {
  assert(conference <= kHighestConference);
  char name[] = "M0000.HDR";
  // Fills the digits from the right: 407 puts 7, 0, 4 and 0 at positions 4, 3, 2 and 1. There is
  // room for four digits only, which is why the number is bounded above.
  for (std::size_t digit = 4; digit >= 1; --digit, conference /= 10) {
    name[digit] = static_cast<char>('0' + conference % 10);
  }
  // sizeof counts the closing zero byte, which must not become part of the path.
  path.append(name, sizeof name - 1);
}

HeaderSize takeHeaderSize(const std::string& path, const DirectoryListing& listing,
                          const HeaderDirectory* directory) {
  HeaderSize size;
  // Each failure leaves through here as a result, RunFailure included, so that the caller decides
  // when it is raised.
  const auto refused = [&size](std::string line) {
    size.found = HeaderSize::Found::kRefused;
    size.refusal = std::move(line);
    return size;
  };
  // The name as written; its match in another letter case only when that is
  // looked for.
  std::string match;
  // Points at the name being looked at, first `path` and later `match`, so failure lines name the
  // file actually found.
  const std::string* found = &path;
  for (int look = 0; look < 2; ++look) {
    file_system::Stat seen;
    try {
      // With a handle, only the last part of the path is resolved, inside that directory; a link
      // there is followed.
      seen = directory != nullptr
                 ? file_system::statAt(directory->ways.resolveIn(
                       directory->handle, std::string(fileNameOf(*found)), LastLink::kFollow))
                 : file_system::statAt(*found);
    } catch (const RunFailure& refusal) {
      return refused(refusal.what());  // a way a root run refuses
    }
    if (seen.found == file_system::Stat::Found::kError) {
      return refused("cannot open " + shortened(*found) + ": " + seen.error);
    }
    if (seen.found != file_system::Stat::Found::kMissing) {
      // The same file in another letter case beside it: which one the board
      // writes is not known. (Where the system matches names in any case,
      // there is one file whatever its case.)
      if (look == 0 && !file_system::kNamesMatchInAnyCase && listing.holdsNamesInTwoCases()) {
        try {
          if (const std::optional<std::string> other = listing.caseMatchingPath(path)) {
            return refused(twoCasesRefusal(path, *other));
          }
        } catch (const RunFailure& failure) {
          return refused(failure.what());
        }
      }
      if (seen.found == file_system::Stat::Found::kOther) {
        return refused("cannot open " + shortened(*found) + ": " + notRegularReason(seen.kind));
      }
      size.found = HeaderSize::Found::kFile;
      size.sizeBytes = seen.sizeBytes;
      return size;
    }
    // The match was in the listing but is gone now, so the file counts as missing.
    if (look == 1) break;
    try {
      const std::optional<std::string> matched = listing.caseMatchingPath(path);
      if (!matched) break;
      match = *matched;
      found = &match;
    } catch (const RunFailure& failure) {
      return refused(failure.what());
    }
  }
  size.found = HeaderSize::Found::kMissing;
  return size;
}

std::uint64_t messagesOf(const HeaderSize& size, const std::string& path, bool lowerCase,
                         Workplace& workplace) {
  if (size.found == HeaderSize::Found::kRefused) throw RunFailure(size.refusal);
  if (size.found == HeaderSize::Found::kMissing) {
    // Only the file name changes case. For msgs/M0003.HDR the first 5 characters, the directory,
    // are kept as they are.
    if (lowerCase) {
      const std::string name = std::filesystem::path(path).filename().string();
      workplace.createHostFile(path.substr(0, path.size() - name.size()) +
                               inBoardCase(name, true));
    } else {
      workplace.createHostFile(path);
    }
    return 0;
  }
  // The division drops an incomplete last block: 5119 bytes are 4 messages.
  return size.sizeBytes / kHeaderBytesPerMessage;
}

std::uint64_t messageCount(const std::string& messageBasePath, std::uint64_t conference,
                           Workplace& workplace) {
  // A number above 9999 has no name, and value() then throws std::bad_optional_access, not
  // RunFailure.
  const std::string path = messageBasePath + headerFileName(conference).value();
  return messagesOf(takeHeaderSize(path, *directoryListingOf(path)), path,
                    boardNamesInLowerCase(messageBasePath), workplace);
}

}  // namespace dorvex
