#pragma once

// CONF.BIN: the ranking, one 128-byte RankRecord per ranked conference, rank
// 1 (the most messages) first; record k lies at (k - 1) * 128. A RankRecord:
//   bytes    width  field
//    0-29      30   name     (TaggedLine columns 6-35)
//   30-49      20   network  (the line's last 20 characters, the label)
//   50-53       4   area     (columns 36-39, the conference number text)
//   54-58       5   msgs     (columns 1-5, the message count text)
//   59-127     69   zero bytes
// The fields are text with no terminator, right-aligned numbers as in the
// line; a text shorter than its field is filled with blanks.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace dorvex {

inline constexpr std::size_t kRankRecordBytes = 128;

// One record of CONF.BIN, as its 128 bytes.
struct RankRecord {
  std::array<char, kRankRecordBytes> bytes{};

  std::string_view name() const { return field(0, 30); }
  std::string_view network() const { return field(30, 20); }
  std::string_view area() const { return field(50, 4); }
  std::string_view msgs() const { return field(54, 5); }

 private:
  std::string_view field(std::size_t offset, std::size_t width) const {
    return std::string_view(bytes.data() + offset, width);
  }
};

// The record of one line of CONF.MBS: each field cut to its width or filled
// with blanks. A line shorter than 59 characters gives what its columns
// hold (the network, its last 20 characters).
RankRecord rankRecordOf(std::string_view line);

// Writes the lines of the tagged file `from` to `to` in descending order,
// comparing whole lines byte by byte: the blank sorts below the digits, so
// the right-aligned counts never rise, and equal counts are ordered by the
// rest of the line. Lines are read and written by their fixed length. Raises
// RunFailure when a file cannot be opened, read or written, or `from` holds
// something other than whole 59-character lines ended by CR LF.
void sortTaggedLines(const std::string& from, const std::string& to);

// The third stage: sorts CONF2.BAK into CONF.MBS, then writes CONF.BIN (which
// it empties first) with the RankRecord of each line of CONF.MBS, in order.
void rankConferences();

}  // namespace dorvex
