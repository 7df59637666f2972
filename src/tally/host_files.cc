/*
 * Reads the board's conference, header and network files and turns them into records and message
 * counts. Conference records pass through HostFile's window and are then decoded from raw bytes.
 * Header files are handled in two steps: takeHeaderSize looks and reports, then messagesOf raises
 * the refusal, creates the missing file or divides the size. Network records come from one read
 * kept in memory by NetworkFile. The letter case in which MCONF.DAT is found decides the case of
 * the files created beside it.
 */
#include "tally/host_files.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "run/file_names.h"
#include "run/file_system.h"
#include "run/run_failure.h"
#include "run/settings.h"
#include "tally/text_fields.h"

namespace dorvex {

namespace {

// Opens the host file at `path` for reading, or the one file of its
// directory whose name matches in another letter case; nothing when
// neither exists.
std::optional<InputFile> openHostFile(const std::string& path) {
  std::optional<InputFile> file =
      InputFile::openIfExists(path, InputFile::Buffering::kUnbuffered);
  if (file) return file;
  // The directory is searched only after the exact name has failed, so an exact match wins over
  // one in another case.
  if (const std::optional<std::string> match = caseMatchingPath(path)) {
    file.emplace(*match, InputFile::Buffering::kUnbuffered);
  }
  return file;
}

// Why MCONF.DAT is not at `path`, with a hint at what in DORVEX.CFG line 2
// (`messageBasePath`) makes it so.
std::string missingConferenceFile(const std::string& messageBasePath,
                                  const std::string& path) {
  namespace fs = std::filesystem;
  const std::string line2 = std::string(kConfigFileName) + " line 2";
  std::string why = "no such file in any letter case";
  // Taken by the is_directory calls so that a failed look gives false instead of an exception that
  // would replace this message.
  std::error_code error;
  const fs::path directory = fs::path(path).parent_path();
  const char last = messageBasePath.empty() ? '\0' : messageBasePath.back();
  // Tested first because the other checks can miss it: "msgs/ " gives "msgs/ MCONF.DAT", whose
  // directory msgs exists.
  if (last == ' ' || last == '\t') {
    why += "; " + line2 + " ends in a blank, which is part of the path";
  } else if (!messageBasePath.empty() && last != '/' && last != '\\' &&
             fs::is_directory(messageBasePath, error)) {
    // Without the separator, "msgs" becomes "msgsMCONF.DAT", which has no directory part to test;
    // hence the look at messageBasePath itself.
    why += "; " + line2 + " names the directory " + shortened(messageBasePath) +
           " but does not end in a separator (" + shortened(messageBasePath) + "/)";
  } else if (!directory.empty() && !fs::is_directory(directory, error)) {
    why = "the message-base directory " + shortened(messageBasePath) +
          " does not exist";
  }
  return "cannot open " + shortened(path) + ": " + why;
}

// The refusal of a header file found in two letter cases.
std::string twoCasesRefusal(const std::string& path, const std::string& other) {
  return shortened(path) + " is there in two letter cases, as " + shortened(path) + " and " +
         shortened(other) + ": remove the one the board does not use";
}

}  // namespace

bool boardNamesInLowerCase(const std::string& messageBasePath) {
  const std::string path = messageBasePath + kConferenceFileName;
  std::error_code error;
  // symlink_status does not follow links, so even a link that leads nowhere counts as the name in
  // capitals being there.
  if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) return false;
  try {
    const std::optional<std::string> match = caseMatchingPath(path);
    if (!match) return false;
    const std::string name = std::filesystem::path(*match).filename().string();
    // One capital is enough for false: Mconf.dat does not make a lower-case board.
    return std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  } catch (const RunFailure&) {
    return false;  // several: the open that follows says so
  }
}

std::string inBoardCase(std::string name, bool lowerCase) {
  if (!lowerCase) return name;
  // Changes the letters A-Z alone, whatever the locale; other bytes stay as they are.
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

// The name and size must be read before `file` is moved away. Members are initialized in the order
// the class declares them, so file_ has to stay declared after those two.
HostFile::HostFile(InputFile file, std::size_t recordBytes, std::size_t windowBytes)
    : name_(file.name()),
      openedBytes_(file.sizeBytes()),
      recordBytes_(recordBytes),
      windowBytes_(windowBytes),
      file_(std::move(file)) {
  assert(recordBytes >= 1 && recordBytes <= windowBytes);
}

std::optional<HostFile> HostFile::openIfExists(const std::string& path,
                                               std::size_t recordBytes,
                                               std::size_t windowBytes) {
  std::optional<InputFile> file = openHostFile(path);
  if (!file) return std::nullopt;
  return HostFile(std::move(*file), recordBytes, windowBytes);
}

std::uint64_t HostFile::sizeBytes() const { return file_.sizeBytes(); }

std::uint64_t HostFile::recordOffset(std::uint64_t number) const {
  // Without this check, number - 1 would wrap round to a huge offset.
  if (number == 0) {
    throw RunFailure(name_ + ": record 0 was asked for; records count from 1");
  }
  return (number - 1) * recordBytes_;
}

void HostFile::readRecord(std::uint64_t number, char* out) {
  readAt(recordOffset(number), out, recordBytes_);
}

void HostFile::fillWindow(std::uint64_t offset, std::size_t count) {
  // Windows start at multiples of their size, so that records read in
  // ascending order fill each window once.
  const std::uint64_t start = offset - offset % windowBytes_;
  // Normally one window, but longer when the record runs over its end, so that a single window
  // holds the record whole.
  const std::size_t length = static_cast<std::size_t>(
      std::max<std::uint64_t>(windowBytes_, offset + count - start));
  // The buffer grows but never shrinks. Old bytes need not be kept, as the read below fills the
  // window from its start; those beyond windowFilled_ are uninitialized and must not be copied.
  if (length > windowCapacity_) {
    window_ = std::make_unique_for_overwrite<char[]>(length);
    windowCapacity_ = length;
  }
  // Ascending windows follow on from the last read and need no seek; one after a lengthened window
  // does, as that read went past the next start.
  if (position_ != start) file_.seek(start);
  windowFilled_ = file_.read(window_.get(), length);
  // Kept apart from windowFilled_ so that a range past the end of the file counts as covered and
  // is not read again each time.
  windowAsked_ = length;
  windowOffset_ = start;
  position_ = start + windowFilled_;
}

void HostFile::readAt(std::uint64_t offset, char* out, std::size_t count) {
  std::size_t copied = 0;
  const bool inWindow = windowAsked_ > 0 && offset >= windowOffset_ &&
                        offset + count <= windowOffset_ + windowAsked_;
  if (!inWindow) fillWindow(offset, count);
  const std::uint64_t filledEnd = windowOffset_ + windowFilled_;
  // The window must reach the end of the record or the end of the file as opened, whichever comes
  // first. Falling short of both means that bytes have gone.
  if (filledEnd < std::min<std::uint64_t>(offset + count, openedBytes_)) {
    throw RunFailure(name_ + " changed during the run: it became shorter than the " +
                     std::to_string(openedBytes_) + " bytes it held when opened");
  }
  if (offset < filledEnd) {
    copied = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, filledEnd - offset));
    std::copy_n(window_.get() + (offset - windowOffset_), copied, out);
  }
  // What the window lacks lies past the end of the file and reads as zero.
  std::fill(out + copied, out + count, '\0');
}

ConferenceRecord decodeConferenceRecord(std::string_view bytes) {
  const auto byteAt = [bytes](std::size_t offset) {
    // char may be signed; without the cast a byte of 0x80 or more would turn negative and spoil
    // the bits it is combined with in level.
    return static_cast<std::uint8_t>(bytes[offset]);
  };
  ConferenceRecord record;
  std::copy_n(bytes.begin(), kNameFieldBytes, record.conferenceName.begin());
  // Put together low byte first, whatever the machine's own byte order: FE FF gives 0xFFFE, which
  // is -2.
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
  // The division drops a trailing part: 2500 bytes hold 2 records. The size from opening keeps the
  // count steady while the file is in use.
  return conferences.openedSizeBytes() / kConferenceRecordBytes;
}

ConferenceRecord readConferenceRecord(HostFile& conferences,
                                      std::uint64_t number) {
  std::array<char, kConferenceRecordBytes> bytes;
  // readRecord would fill out a partial last record with zeros, so it is refused here: record 3 of
  // a 2500-byte file has just 452 bytes. Number 0 passes this check and is raised by recordOffset.
  if (number > conferenceCount(conferences)) {
    throw RunFailure(conferences.name() + " changed during the run: it no longer holds "
                     "conference " + std::to_string(number));
  }
  conferences.readRecord(number, bytes.data());
  return decodeConferenceRecord(std::string_view(bytes.data(), bytes.size()));
}

std::optional<std::string> headerFileName(std::uint64_t conference) {
  const std::optional<std::string> digits = zeroPad(conference, 4);
  if (!digits) return std::nullopt;
  return "M" + *digits + ".HDR";
}

void appendHeaderFileName(std::string& path, std::uint64_t conference) {
  assert(conference <= 9999);
  path += 'M';
  // Picks the digits from the thousands down: 407 gives 0, 4, 0, 7. A fifth digit would be lost,
  // so 10407 would name conference 407's file; hence the limit of 9999.
  for (std::uint64_t unit = 1000; unit > 0; unit /= 10) {
    path += static_cast<char>('0' + conference / unit % 10);
  }
  path += ".HDR";
}

HeaderSize takeHeaderSize(const std::string& path, const DirectoryListing& listing) {
  HeaderSize size;
  // Failures are returned as a value, to be raised later by messagesOf.
  const auto refused = [&size](std::string line) {
    size.found = HeaderSize::Found::kRefused;
    size.refusal = std::move(line);
    return size;
  };
  // The name as written; its match in another letter case only when that is
  // looked for.
  std::string match;
  // `found` points at `path` or at `match`, so `match` has to be declared outside the loop to live
  // through the second look.
  const std::string* found = &path;
  for (int look = 0; look < 2; ++look) {
    const file_system::Look seen = file_system::lookAt(*found);
    // An error must not pass for a missing file, since messagesOf would then try to create one.
    if (seen.found == file_system::Look::Found::kError) {
      return refused("cannot open " + shortened(*found) + ": " + seen.error);
    }
    if (seen.found != file_system::Look::Found::kMissing) {
      // The same file in another letter case beside it: which one the board
      // writes is not known. (Where the system matches names in any case,
      // there is one file whatever its case.)
      if (look == 0 && !file_system::kNamesMatchInAnyCase) {
        try {
          if (const std::optional<std::string> other = listing.caseMatchingPath(path)) {
            return refused(twoCasesRefusal(path, *other));
          }
        } catch (const RunFailure& failure) {
          return refused(failure.what());
        }
      }
      if (seen.found == file_system::Look::Found::kOther) {
        return refused("cannot open " + shortened(*found) + ": " + notRegularReason(seen.kind));
      }
      size.found = HeaderSize::Found::kFile;
      size.sizeBytes = seen.sizeBytes;
      return size;
    }
    // The listing had a match, but it is gone by the second look, so the file counts as missing.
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
    if (lowerCase) {
      // Only the file name changes case. The directory keeps its own spelling: "Msgs/M0077.HDR"
      // becomes "Msgs/m0077.hdr".
      const std::string name = std::filesystem::path(path).filename().string();
      workplace.createHostFile(path.substr(0, path.size() - name.size()) +
                               inBoardCase(name, true));
    } else {
      workplace.createHostFile(path);
    }
    return 0;
  }
  return size.sizeBytes / kHeaderBytesPerMessage;
}

std::uint64_t messageCount(const std::string& messageBasePath, std::uint64_t conference,
                           Workplace& workplace) {
  // Above 9999 there is no name, and value() throws std::bad_optional_access rather than
  // RunFailure.
  const std::string path = messageBasePath + headerFileName(conference).value();
  // The board's letter case is worked out on every call, even when the header file exists, because
  // arguments are evaluated before messagesOf runs.
  return messagesOf(takeHeaderSize(path, directoryListingOf(path)), path,
                    boardNamesInLowerCase(messageBasePath), workplace);
}

NetworkRecord NetworkFile::record(int network) {
  const std::string path = messageBasePath_ + kNetworkFileName;
  // Checked before the file is touched, so a bad number neither opens nor creates anything. The
  // message spells out the range and has to change along with kNetworkCount.
  if (network < 1 || network > kNetworkCount) {
    throw RunFailure(shortened(path) + ": network " + std::to_string(network) +
                     " was asked for; networks are 1 to 16");
  }
  if (!bytes_) {
    // Every record a network bit can name, in one read from the start; what
    // the file lacks reads as zero bytes.
    std::array<char, kNetworkRecordBytes * kNetworkCount> bytes{};
    // The array starts as zeros, so a short file, or a missing one just created, leaves the
    // remaining records zero.
    if (std::optional<InputFile> networks = openHostFile(path)) {
      networks->read(bytes.data(), bytes.size());
    } else {
      workplace_.createHostFile(messageBasePath_ + inBoardCase(kNetworkFileName,
                                                              boardNamesInLowerCase(messageBasePath_)));
    }
    // Set last: if opening, reading or creating raises, bytes_ stays empty and the next call tries
    // again. Once it is set, later changes to the file go unseen.
    bytes_ = bytes;
  }
  NetworkRecord record{};
  // Networks count from 1, so network 3 starts at byte 512.
  const auto start = static_cast<std::ptrdiff_t>(network - 1) *
                     static_cast<std::ptrdiff_t>(kNetworkRecordBytes);
  std::copy_n(bytes_->begin() + start, record.networkName.size(), record.networkName.begin());
  return record;
}

NetworkRecord readNetworkRecord(const std::string& messageBasePath, int network,
                                Workplace& workplace) {
  // The NetworkFile lives for this one call, so each call reads the file again; a caller wanting
  // several networks saves reads by keeping its own.
  return NetworkFile(messageBasePath, workplace).record(network);
}

}  // namespace dorvex
