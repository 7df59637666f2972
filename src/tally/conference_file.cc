/*
 * Opens the board's conference records, counts and decodes them, and turns a missing file into a
 * failure line that points at the configuration line behind it. A reader opens the file, takes the
 * count from the size it had at opening, and asks for records by number; each read ends in the
 * decoder. The snapshot lookup works on records decoded earlier and does not touch the file.
 */
#include "tally/conference_file.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "board/file_names.h"
#include "base/run_failure.h"
#include "settings/settings.h"

namespace dorvex {

namespace {

// Shortening comes before escaping, so the cut never falls inside a \xNN; a control byte then
// takes four characters, so the result may exceed kQuotedBytes.
std::string shownPath(const std::string& path) { return "\"" + oneLine(shortened(path)) + "\""; }

std::string missingConferenceFile(const std::string& messageBasePath,
                                  const std::string& path) {
  namespace fs = std::filesystem;
  const std::string line2 = std::string(kConfigFileName) + " line 2";
  std::string why = "no such file in any letter case";
  std::error_code error;
  const fs::path directory = fs::path(path).parent_path();
  const char last = messageBasePath.empty() ? '\0' : messageBasePath.back();
  // A drive letter or a backslash, where the system's separator is "/":
  // a configuration copied from a DOS or Windows board.
  const bool dosPath =
      fs::path::preferred_separator == '/' &&
      (messageBasePath.find('\\') != std::string::npos ||
       (messageBasePath.size() >= 2 && messageBasePath[1] == ':' &&
        ((messageBasePath[0] >= 'A' && messageBasePath[0] <= 'Z') ||
         (messageBasePath[0] >= 'a' && messageBasePath[0] <= 'z'))));
  if (dosPath) {
    why += "; " + line2 + " " + shownPath(messageBasePath) +
           " is a DOS path: write the message-base directory as this system names it, "
           "such as /srv/bbs/msgs/";
  } else if (last == ' ' || last == '\t') {
    why += "; " + line2 + " ends in a blank, which is part of the path";
  } else if (!messageBasePath.empty() && last != '/' && last != '\\' &&
             fs::is_directory(messageBasePath, error)) {
    // Joined without a separator, "msgs" gives msgsMCONF.DAT, which has no parent directory; only
    // a look at the configured text itself finds this.
    why += "; " + line2 + " names the directory " + shortened(messageBasePath) +
           " but does not end in a separator (" + shortened(messageBasePath) + "/)";
  } else if (!directory.empty() && !fs::is_directory(directory, error)) {
    why = "the message-base directory " + locatedName(messageBasePath) + " does not exist";
  }
  return "cannot open " + shortened(path) + ": " + why;
}

}  // namespace

// A file under the exact name settles it as false. Otherwise the whole matched file name must be
// lower case: mconf.dat gives true, Mconf.dat false. The directory's own case does not count.
bool boardNamesInLowerCase(const std::string& messageBasePath) {
  const std::string path = messageBasePath + kConferenceFileName;
  if (existsAt(path, Links::kRefuse)) return false;
  try {
    const std::optional<std::string> match = caseMatchingPath(path);
    if (!match) return false;
    const std::string name = std::filesystem::path(*match).filename().string();
    return name == foldedCase(name);
  } catch (const RunFailure&) {
    return false;  // several: the open that follows says so
  }
}

std::string inBoardCase(std::string name, bool lowerCase) {
  return lowerCase ? foldedCase(std::move(name)) : name;
}

ConferenceRecord decodeConferenceRecord(std::string_view bytes) {
  const auto byteAt = [bytes](std::size_t offset) {
    return static_cast<std::uint8_t>(bytes[offset]);
  };
  ConferenceRecord record;
  std::copy_n(bytes.begin(), kNameFieldBytes, record.conferenceName.begin());
  // byteAt yields unsigned values, so a low byte of 128 or more cannot spread its sign over the
  // high byte. Bytes 0 and 128 make 32768, stored as -32768.
  record.level = static_cast<std::int16_t>(
      byteAt(kLevelOffset) | (byteAt(kLevelOffset + 1) << 8));
  record.networkBitsLow = byteAt(kNetworkBitsOffset);
  record.networkBitsHigh = byteAt(kNetworkBitsOffset + 1);
  record.conferenceFlags = byteAt(kConferenceFlagsOffset);
  return record;
}

HostFile openConferenceFile(const std::string& messageBasePath) {
  const std::string path = messageBasePath + kConferenceFileName;
  std::optional<HostFile> file =
      HostFile::openIfExists(path, kConferenceRecordBytes, kConferenceWindowBytes);
  if (!file) throw RunFailure(missingConferenceFile(messageBasePath, path));
  return std::move(*file);
}

std::uint64_t conferenceCount(const HostFile& conferences) {
  return conferences.openedSizeBytes() / kConferenceRecordBytes;
}

ConferenceRecord readConferenceRecord(HostFile& conferences,
                                      std::uint64_t number) {
  // Of the record, only the fields before the flags' end are the run's.
  std::array<char, kConferenceFlagsOffset + 1> bytes;
  // Numbers count from 1, so the count itself is the last whole record. The count dates from the
  // opening; a file that shrank since passes here and fails in the read below.
  if (number > conferenceCount(conferences)) {
    throw RunFailure(conferences.name() + " changed during the run: it no longer holds "
                     "conference " + std::to_string(number));
  }
  conferences.readRecordStart(number, bytes.data(), bytes.size());
  return decodeConferenceRecord(std::string_view(bytes.data(), bytes.size()));
}

// next_ is the index after the last hit. With records 2, 5 and 9, finding 2 leaves it at 1, so 5
// matches at once; asking for 9 instead takes the binary search. A miss leaves it unchanged.
// Because even this const call moves it, threads must not share a snapshot without a lock. The
// pointer refers into records_, and a later add may invalidate it.
const ConferenceRecord* ConferenceSnapshot::find(std::uint64_t number) const {
  if (next_ < records_.size() && records_[next_].first == number) return &records_[next_++].second;
  const auto found = std::lower_bound(
      records_.begin(), records_.end(), number,
      [](const std::pair<std::uint64_t, ConferenceRecord>& entry, std::uint64_t wanted) {
        return entry.first < wanted;
      });
  if (found == records_.end() || found->first != number) return nullptr;
  next_ = static_cast<std::size_t>(found - records_.begin()) + 1;
  return &found->second;
}

}  // namespace dorvex
