/*
 * Splits a file into lines over a one-byte stream. readTextLine pulls bytes from nextByte, which
 * gives a put-back byte first and then the file's own, until the file or its end mark stops it.
 * Telling CR LF from a lone CR takes one byte of lookahead, so pending_ holds a single byte, and
 * atEnd peeks through the same slot.
 */
#include "console/text_reader.h"

#include <utility>

#include "base/run_failure.h"

namespace dorvex {

namespace {

constexpr unsigned char kNul = 0;
constexpr unsigned char kLineFeed = 10;
constexpr unsigned char kCarriageReturn = 13;
constexpr unsigned char kEndOfFileMark = 26;

// A line longer than this makes room at once for the rest of the file.
constexpr std::size_t kLongLineBytes = 64 * 1024;

}  // namespace

TextReader::TextReader(const std::string& path)
    : file_(path), sizeBytes_(file_.sizeBytes()) {}

void TextReader::reserveForLongLine(std::string& line) const {
  // Acts only when the next push_back would have to grow the string. The byte about to be added is
  // already counted in bytesRead_, hence the 1: with 70000 bytes held of a 100002-byte file, rest
  // is 30001 and the room made is 100002.
  if (line.size() < line.capacity() || line.size() < kLongLineBytes) return;
  const std::uint64_t rest = sizeBytes_ > bytesRead_ ? sizeBytes_ - bytesRead_ : 0;
  line.reserve(line.size() + static_cast<std::size_t>(rest) + 1);
}

bool TextReader::atEnd() {
  const std::optional<unsigned char> byte = nextByte();
  if (!byte) return true;
  putBack(*byte);
  return false;
}

std::optional<unsigned char> TextReader::nextByte() {
  if (pending_) return std::exchange(pending_, std::nullopt);
  if (atEndMark_) return std::nullopt;
  const std::optional<unsigned char> byte = file_.readByte();
  if (byte) ++bytesRead_;
  if (byte == kEndOfFileMark) {
    // Remembered, because the file may hold bytes after the mark, and the next call would
    // otherwise read on into them.
    atEndMark_ = true;
    return std::nullopt;
  }
  return byte;
}

std::string readTextLine(TextReader& reader) {
  std::string line;
  bool anyByte = false;
  bool afterTextLineFeed = false;
  while (const std::optional<unsigned char> byte = reader.nextByte()) {
    anyByte = true;
    if (*byte == kNul) {
      // A NUL stands between an LF and a CR after it: that CR ends the line.
      afterTextLineFeed = false;
      continue;
    }
    if (*byte == kCarriageReturn && !afterTextLineFeed) {
      if (const std::optional<unsigned char> next = reader.nextByte()) {
        if (*next != kLineFeed) reader.putBack(*next);
      }
      ++reader.linesRead_;
      return line;
    }
    afterTextLineFeed = *byte == kLineFeed;
    reader.reserveForLongLine(line);
    line.push_back(static_cast<char>(*byte));
  }
  if (!anyByte) {
    throw RunFailure(reader.name() + ": ends before line " +
                     std::to_string(reader.linesRead_ + 1));
  }
  ++reader.linesRead_;
  return line;
}

}  // namespace dorvex
