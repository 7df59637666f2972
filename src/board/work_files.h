#pragma once

// The work files through which the stages of a run meet, in the current
// directory. One stage writes each and the next reads it; this header is the
// one description of their names and layouts, shared by both sides.
//
// The files themselves are made and read through a Workplace
// (board/workplace.h).
//
// CONF.BAK (written by the conference scan, read by network tagging):
//   TallyLines, 39 characters and CR LF each:
//   columns  1-5   message count, right-aligned with blanks
//   columns  6-35  conference name, fitted to 30
//   columns 36-39  conference number (area), right-aligned with blanks
// CONF2.BAK (written by network tagging, read by the ranking) and CONF.MBS
//   (the same lines sorted, descending): TaggedLines, 59 characters and CR LF
//   each: the TallyLine, then
//   columns 40-59  network label, fitted to 20
// CONF.BIN (written by the ranking, read by the bulletin): RankRecords, 128
//   bytes each, rank 1 (the most messages) first; record k lies at
//   (k - 1) * 128:
//   offset  width  field
//        0     30  name     (TaggedLine columns 6-35)
//       30     20  network  (the line's last 20 characters, the label)
//       50      4  area     (columns 36-39, the conference number text)
//       54      5  msgs     (columns 1-5, the message count text)
//       59     69  zero bytes
//   The fields are text with no terminator; a text shorter than its field is
//   filled with blanks.
//
// Lines are read back by their fixed length, so that a conference name
// holding bytes 10, 13 or 26 stays inside its line.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "files/input_file.h"

namespace dorvex {

inline constexpr char kTallyFileName[] = "CONF.BAK";
inline constexpr char kTaggedFileName[] = "CONF2.BAK";
inline constexpr char kSortedFileName[] = "CONF.MBS";
inline constexpr char kRankFileName[] = "CONF.BIN";

// The work files in the order in which they are written and deleted.
inline constexpr std::array<const char*, 4> kWorkFileNames = {
    kTallyFileName, kTaggedFileName, kSortedFileName, kRankFileName};

inline constexpr char kLineEnd[] = "\r\n";
inline constexpr std::size_t kLineEndBytes = 2;

// Columns of TallyLine and TaggedLine, counted from 0.
inline constexpr std::size_t kCountColumn = 0;
inline constexpr std::size_t kCountWidth = 5;
inline constexpr std::size_t kNameColumn = 5;
inline constexpr std::size_t kNameWidth = 30;
inline constexpr std::size_t kAreaColumn = 35;
inline constexpr std::size_t kAreaWidth = 4;
inline constexpr std::size_t kLabelColumn = 39;
inline constexpr std::size_t kLabelWidth = 20;

// The messages from which a count comes near what the count column holds
// (99,999), and the first count that does not fit it.
inline constexpr std::uint64_t kNearTheCountColumn = 90000;
inline constexpr std::uint64_t kPastTheCountColumn = 100000;
static_assert(kPastTheCountColumn == 100000 && kCountWidth == 5);

// A listed conference that holds kNearTheCountColumn messages or more, as
// the scan found it.
struct LargeCount {
  std::uint64_t number = 0;
  std::string path;  // its header file, as the lines name it
  std::uint64_t messages = 0;
};

inline constexpr std::size_t kTallyLineChars = 39;
inline constexpr std::size_t kTaggedLineChars = 59;
static_assert(kAreaColumn + kAreaWidth == kTallyLineChars);
static_assert(kLabelColumn + kLabelWidth == kTaggedLineChars);

// Reads the next line of `file`, `chars` characters and CR LF, into `text`
// (without the CR LF); false at the end of the file. Raises RunFailure
// "NAME line K: is not a C-character line ended by CR LF" for anything
// else, `lineNumber` being K and C being `chars`.
// REQUIRES: chars <= kTaggedLineChars.
bool readFixedLine(InputFile& file, std::size_t chars, std::uint64_t lineNumber,
                   char* text);

// Offsets and widths of the RankRecord's fields.
inline constexpr std::size_t kRankRecordBytes = 128;
inline constexpr std::size_t kRankNameOffset = 0;
inline constexpr std::size_t kRankNameWidth = 30;
inline constexpr std::size_t kRankNetworkOffset = 30;
inline constexpr std::size_t kRankNetworkWidth = 20;
inline constexpr std::size_t kRankAreaOffset = 50;
inline constexpr std::size_t kRankAreaWidth = 4;
inline constexpr std::size_t kRankMsgsOffset = 54;
inline constexpr std::size_t kRankMsgsWidth = 5;
inline constexpr std::size_t kRankFieldsEnd = 59;
static_assert(kRankMsgsOffset + kRankMsgsWidth == kRankFieldsEnd);

// One record of CONF.BIN, as its 128 bytes.
struct RankRecord {
  std::array<char, kRankRecordBytes> bytes{};

  std::string_view name() const { return field(kRankNameOffset, kRankNameWidth); }
  std::string_view network() const {
    return field(kRankNetworkOffset, kRankNetworkWidth);
  }
  std::string_view area() const { return field(kRankAreaOffset, kRankAreaWidth); }
  std::string_view msgs() const { return field(kRankMsgsOffset, kRankMsgsWidth); }

 private:
  std::string_view field(std::size_t offset, std::size_t width) const {
    return std::string_view(bytes.data() + offset, width);
  }
};

}  // namespace dorvex
