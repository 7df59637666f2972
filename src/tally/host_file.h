#pragma once

// A host file of the board read by fixed-length records, by the one rule
// every record file of the program follows: record r (r >= 1) is the bytes at
// (r - 1) * length; bytes past the end of the file read as zero; record 0 is
// a failure. A host file missing under its name is looked for in any letter
// case (board/file_names.h).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "files/input_file.h"

namespace dorvex {

// The name fields of the board's records (a conference's, a network's).
inline constexpr std::size_t kNameFieldBytes = 41;
using NameField = std::array<char, kNameFieldBytes>;

// The raw bytes of a name field, all 41 of them; fieldText of it is the
// name itself (textOf keeps the bytes after the zero, fieldText cuts there).
inline std::string_view textOf(const NameField& field) {
  return std::string_view(field.data(), field.size());
}

// Opens the host file at `path` for reading, unbuffered, or the one file of
// its directory whose name matches in another letter case; nothing when
// neither exists. Raises RunFailure when the file cannot be opened or is not
// a regular file.
std::optional<InputFile> openHostFile(const std::string& path);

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
  // The first `count` bytes of record `number` into `out`, the record
  // checked whole as readRecord checks it.
  // REQUIRES: count <= the record length.
  void readRecordStart(std::uint64_t number, char* out, std::size_t count);

 private:
  HostFile(InputFile file, std::size_t recordBytes, std::size_t windowBytes);
  // The first `count` of the `span` bytes at `offset` into `out`, the span
  // checked as readRecord checks a record.
  void readAt(std::uint64_t offset, std::size_t span, char* out, std::size_t count);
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

}  // namespace dorvex
