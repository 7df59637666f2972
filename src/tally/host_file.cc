/*
 * Turns record numbers into byte ranges of a host file and serves them from a buffered window. A
 * read goes from recordOffset to readAt, which calls fillWindow when the window does not cover the
 * record, then copies what the file holds and zero-fills the rest. The size noted at opening tells
 * a normal end of file from a file that shrank meanwhile.
 */
#include "tally/host_file.h"

#include <algorithm>
#include <cassert>

#include "board/file_names.h"
#include "base/run_failure.h"
#include "files/input_file.h"

namespace dorvex {

std::optional<InputFile> openHostFile(const std::string& path) {
  std::optional<InputFile> file =
      InputFile::openIfExists(path, InputFile::Buffering::kUnbuffered);
  if (file) return file;
  if (const std::optional<std::string> match = caseMatchingPath(path)) {
    file.emplace(*match, InputFile::Buffering::kUnbuffered);
  }
  return file;
}

// name_ and openedBytes_ are taken from `file` before it is moved into file_; this rests on their
// being declared ahead of file_ in the class.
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

std::uint64_t HostFile::recordOffset(std::uint64_t number) const {
  if (number == 0) {
    throw RunFailure(name_ + ": record 0 was asked for; records count from 1");
  }
  return (number - 1) * recordBytes_;
}

void HostFile::readRecord(std::uint64_t number, char* out) {
  readAt(recordOffset(number), recordBytes_, out, recordBytes_);
}

void HostFile::readRecordStart(std::uint64_t number, char* out, std::size_t count) {
  assert(count <= recordBytes_);
  // The whole record is passed as the span, so a file cut short behind the wanted bytes is still
  // noticed.
  readAt(recordOffset(number), recordBytes_, out, count);
}

void HostFile::fillWindow(std::uint64_t offset, std::size_t count) {
  // Windows start at multiples of their size, so that records read in
  // ascending order fill each window once.
  const std::uint64_t start = offset - offset % windowBytes_;
  // A record that crosses the window's end lengthens the window: 5 bytes at 1020 with 1024-byte
  // windows give start 0 and length 1025.
  const std::size_t length = static_cast<std::size_t>(
      std::max<std::uint64_t>(windowBytes_, offset + count - start));
  if (length > windowCapacity_) {
    window_ = std::make_unique_for_overwrite<char[]>(length);
    windowCapacity_ = length;
  }
  if (position_ != start) file_.seek(start);
  windowFilled_ = file_.read(window_.get(), length);
  windowAsked_ = length;
  windowOffset_ = start;
  position_ = start + windowFilled_;
}

void HostFile::readAt(std::uint64_t offset, std::size_t span, char* out, std::size_t count) {
  std::size_t copied = 0;
  const bool inWindow = windowAsked_ > 0 && offset >= windowOffset_ &&
                        offset + span <= windowOffset_ + windowAsked_;
  if (!inWindow) fillWindow(offset, span);
  const std::uint64_t filledEnd = windowOffset_ + windowFilled_;
  // With 356 bytes at opening, record 2 of 256 bytes needs the window to reach min(512, 356) =
  // 356; a file since cut to 300 fails here instead of yielding zeros.
  if (filledEnd < std::min<std::uint64_t>(offset + span, openedBytes_)) {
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

}  // namespace dorvex
