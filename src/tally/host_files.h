#pragma once

// The board's message-base files, which the program only reads:
//
// MCONF.DAT: 1024-byte conference records; record n describes conference n.
//   offset  width  field
//        0     41  conferenceName, text up to its first zero byte
//       41      2  level, signed 16-bit, little-endian
//       51      1  networkBits, first byte: bit i = member of network i + 1
//       52      1  networkBits, second byte: bit i = member of network i + 9
//       53      1  conferenceFlags: bit 0 networked, bit 1 flagged
//   Other bytes belong to the board. A trailing part shorter than a record is
//   no record.
// M0001.HDR ... M9999.HDR: one header file per conference; only its size is
//   used, 1024 bytes per message.
// NETWORK.DAT: 256-byte network records; record k describes network k.
//   offset  width  field
//        0     41  networkName, text up to its first zero byte
//
// Every record file reads by one rule: record r (r >= 1) is the bytes at
// (r - 1) * length; bytes past the end of the file read as zero; record 0 is
// a failure. A host file missing under its name is looked for in any letter
// case (run/file_names.h). A missing header file or NETWORK.DAT is created
// empty (and stays), and reads as zero bytes; a board always has its
// MCONF.DAT, so a missing one is a failure and nothing is created.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "run/file_names.h"
#include "run/files.h"
#include "run/workplace.h"

namespace dorvex {

inline constexpr char kConferenceFileName[] = "MCONF.DAT";
inline constexpr char kNetworkFileName[] = "NETWORK.DAT";

inline constexpr std::size_t kConferenceRecordBytes = 1024;
inline constexpr std::size_t kNameFieldBytes = 41;
inline constexpr std::size_t kLevelOffset = 41;
inline constexpr std::size_t kNetworkBitsOffset = 51;
inline constexpr std::size_t kConferenceFlagsOffset = 53;
inline constexpr std::uint8_t kFlagNetworked = 1;
inline constexpr std::uint8_t kFlagFlagged = 2;

inline constexpr std::size_t kNetworkRecordBytes = 256;
inline constexpr int kNetworkCount = 16;

inline constexpr std::uint64_t kHeaderBytesPerMessage = 1024;

// MCONF.DAT is read in ascending record order through a window this wide.
inline constexpr std::size_t kConferenceWindowBytes = 64 * kConferenceRecordBytes;

// A host file opened for reading by fixed-length records. Reads go through a
// window of the file, so that records read in ascending order cost one system
// call per window rather than one per record.
class HostFile {
 public:
  // Opens `path` (or its match in another letter case) for reading; nothing
  // when neither exists. Raises RunFailure when the file cannot be opened or
  // is not a regular file.
  // REQUIRES: 1 <= recordBytes <= windowBytes.
  static std::optional<HostFile> openIfExists(const std::string& path,
                                              std::size_t recordBytes,
                                              std::size_t windowBytes);

  const std::string& name() const { return name_; }
  // The file's size in bytes, 64 bits wide. Raises RunFailure when it cannot
  // be taken (the file is a directory, say).
  std::uint64_t sizeBytes() const;
  // The file's size when it was opened.
  std::uint64_t openedSizeBytes() const { return openedBytes_; }
  // Where record `number` starts. Raises RunFailure for record 0.
  std::uint64_t recordOffset(std::uint64_t number) const;
  // Record `number` (>= 1) into `out`, zero bytes past the end of the file
  // as it was when opened. Raises RunFailure for record 0, and "NAME changed
  // during the run: ..." when the file has since become too short to hold
  // bytes it held then: no record is ever read as zeros that were bytes.
  // REQUIRES: `out` holds the record length.
  void readRecord(std::uint64_t number, char* out);

 private:
  HostFile(InputFile file, std::size_t recordBytes, std::size_t windowBytes);
  void readAt(std::uint64_t offset, char* out, std::size_t count);
  void fillWindow(std::uint64_t offset, std::size_t count);

  std::string name_;
  std::uint64_t openedBytes_ = 0;  // the file's size when opened
  std::size_t recordBytes_;
  std::size_t windowBytes_;
  InputFile file_;
  std::uint64_t position_ = 0;     // where the next read of file_ starts
  // The bytes at windowOffset_ that the file holds: windowFilled_ of them,
  // in a buffer of windowCapacity_; fewer than asked for means the file
  // ends there.
  std::unique_ptr<char[]> window_;
  std::size_t windowCapacity_ = 0;
  std::uint64_t windowOffset_ = 0;
  std::size_t windowFilled_ = 0;
  std::size_t windowAsked_ = 0;
};

using NameField = std::array<char, kNameFieldBytes>;

// A conference record's fields.
struct ConferenceRecord {
  NameField conferenceName;  // the raw field
  std::int16_t level = 0;
  std::uint8_t networkBitsLow = 0;   // networks 1-8
  std::uint8_t networkBitsHigh = 0;  // networks 9-16
  std::uint8_t conferenceFlags = 0;
};

// A network record's field.
struct NetworkRecord {
  NameField networkName;  // the raw field
};

// The raw bytes of a name field, all 41 of them; fieldText of it is the
// name itself (textOf keeps the bytes after the zero, fieldText cuts there).
inline std::string_view textOf(const NameField& field) {
  return std::string_view(field.data(), field.size());
}

// The fields of one conference record.
// REQUIRES: bytes.size() >= kConferenceRecordBytes.
ConferenceRecord decodeConferenceRecord(std::string_view bytes);

// Opens messageBasePath + "MCONF.DAT" (or its match in another letter case)
// for reading. Raises RunFailure when it is missing ("cannot open
// msgs/MCONF.DAT: the message-base directory msgs/ does not exist", or a
// hint at DORVEX.CFG line 2: no separator at its end, a blank there) or
// cannot be opened. Creates nothing.
HostFile openConferenceFile(const std::string& messageBasePath);
// Whole conference records of the open MCONF.DAT.
std::uint64_t conferenceCount(const HostFile& conferences);
// Record `number` of the open MCONF.DAT. Raises RunFailure "NAME changed
// during the run: ..." for a record that was not whole in the file when it
// was opened (a conference number written by an earlier stage, of a file
// that has since shrunk), or that is not whole in it now.
ConferenceRecord readConferenceRecord(HostFile& conferences,
                                      std::uint64_t number);
// Whether the board keeps its names in lower case: MCONF.DAT found as
// mconf.dat. Files the run creates there (a missing header file,
// NETWORK.DAT) then take that case too, so that the board's own later file
// is the same one.
bool boardNamesInLowerCase(const std::string& messageBasePath);
// `name` in the board's letter case.
std::string inBoardCase(std::string name, bool lowerCase);

// "M" + the number as four digits + ".HDR"; nothing above 9999.
std::optional<std::string> headerFileName(std::uint64_t conference);
// Appends headerFileName(conference) to `path`, in the room `path` has.
// REQUIRES: conference <= 9999.
void appendHeaderFileName(std::string& path, std::uint64_t conference);

// What one size query of a header file found.
struct HeaderSize {
  enum class Found { kFile, kMissing, kRefused };
  Found found = Found::kMissing;
  std::uint64_t sizeBytes = 0;  // kFile: the file's size
  std::string refusal;          // kRefused: the failure line
};

// The size of the header file at `path`, or of its match in another letter
// case in `listing`, by one metadata call (a second for the match), without
// opening the file: a file the program may see but not read is counted
// too. Creates nothing and raises nothing: a directory or other file that
// is not regular, a name matching several files, a file there in two letter
// cases (M0014.HDR beside m0014.hdr), or a file that cannot be looked at is
// a refusal. Several threads may take sizes at once.
// REQUIRES: `listing` is the listing of `path`'s directory.
HeaderSize takeHeaderSize(const std::string& path, const DirectoryListing& listing);

// The message count that `size`, taken of the header file at `path`, gives:
// its size over 1024, whole part; a missing file is created empty (never
// through a link, by `workplace`) at `path`, in the board's letter case
// when `lowerCase`, and counts 0. Raises RunFailure for a refusal or a file
// that cannot be created.
std::uint64_t messagesOf(const HeaderSize& size, const std::string& path, bool lowerCase,
                         Workplace& workplace);

// The header file's size over 1024, whole part, taken by takeHeaderSize;
// a missing one is created empty (never through a link, in the board's
// letter case, by `workplace`) and counts 0.
// Raises RunFailure for a refusal or a file that cannot be created.
// REQUIRES: conference <= 9999.
std::uint64_t messageCount(const std::string& messageBasePath, std::uint64_t conference,
                           Workplace& workplace);

// NETWORK.DAT, read once: at the first record asked for, messageBasePath +
// "NETWORK.DAT" (or its match in another letter case) is opened, its first
// 16 records read into memory and the file closed; a missing one is created
// empty then, by `workplace`. A board with no networked conference never
// asks, so never opens or creates it.
class NetworkFile {
 public:
  NetworkFile(std::string messageBasePath, Workplace& workplace)
      : messageBasePath_(std::move(messageBasePath)), workplace_(workplace) {}

  // Record `network`; zero bytes past the end of the file. Raises RunFailure
  // for a network outside 1-16 and when the file can be neither read nor
  // created.
  NetworkRecord record(int network);

 private:
  std::string messageBasePath_;
  Workplace& workplace_;
  std::optional<std::array<char, kNetworkRecordBytes * kNetworkCount>> bytes_;
};

// Record `network` of messageBasePath + "NETWORK.DAT", through a NetworkFile
// of its own.
NetworkRecord readNetworkRecord(const std::string& messageBasePath, int network,
                                Workplace& workplace);

}  // namespace dorvex
