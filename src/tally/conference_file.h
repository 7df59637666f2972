#pragma once

// MCONF.DAT, the board's conference records, which the program only reads:
// 1024-byte records; record n describes conference n.
//   offset  width  field
//        0     41  conferenceName, text up to its first zero byte
//       41      2  level, signed 16-bit, little-endian
//       51      1  networkBits, first byte: bit i = member of network i + 1
//       52      1  networkBits, second byte: bit i = member of network i + 9
//       53      1  conferenceFlags: bit 0 networked, bit 1 flagged
// Other bytes belong to the board. A trailing part shorter than a record is
// no record. A board always has its MCONF.DAT: a missing one is a failure,
// and nothing is created.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tally/host_file.h"

namespace dorvex {

inline constexpr char kConferenceFileName[] = "MCONF.DAT";

inline constexpr std::size_t kConferenceRecordBytes = 1024;
inline constexpr std::size_t kLevelOffset = 41;
inline constexpr std::size_t kNetworkBitsOffset = 51;
inline constexpr std::size_t kConferenceFlagsOffset = 53;
inline constexpr std::uint8_t kFlagNetworked = 1;
inline constexpr std::uint8_t kFlagFlagged = 2;

// MCONF.DAT is read in ascending record order through a window this wide.
inline constexpr std::size_t kConferenceWindowBytes = 64 * kConferenceRecordBytes;

// A conference record's fields.
struct ConferenceRecord {
  NameField conferenceName;  // the raw field
  std::int16_t level = 0;
  std::uint8_t networkBitsLow = 0;   // networks 1-8
  std::uint8_t networkBitsHigh = 0;  // networks 9-16
  std::uint8_t conferenceFlags = 0;
};

// The fields of one conference record.
// REQUIRES: bytes.size() > kConferenceFlagsOffset (the fields up to the
// flags; the rest of the record is not the run's).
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
// The records of the conferences the scan listed, as it read them from
// MCONF.DAT, which the tagging takes again: the file is read once a run, and
// both stages see the same conferences whatever the board's editor writes
// in between.
class ConferenceSnapshot {
 public:
  void reserve(std::size_t records) { records_.reserve(records); }
  // REQUIRES: numbers in ascending order.
  void add(std::uint64_t number, const ConferenceRecord& record) {
    records_.emplace_back(number, record);
  }
  // The record of conference `number`; nullptr when the scan listed none.
  // Looked for in ascending order (as the tagging reads its lines), each
  // is found at once after the one before.
  const ConferenceRecord* find(std::uint64_t number) const;

 private:
  std::vector<std::pair<std::uint64_t, ConferenceRecord>> records_;
  mutable std::size_t next_ = 0;  // where the next look starts
};

// Whether the board keeps its names in lower case: MCONF.DAT found as
// mconf.dat. Files the run creates there (a missing header file,
// NETWORK.DAT) then take that case too, so that the board's own later file
// is the same one.
bool boardNamesInLowerCase(const std::string& messageBasePath);
// `name` in the board's letter case.
std::string inBoardCase(std::string name, bool lowerCase);

}  // namespace dorvex
