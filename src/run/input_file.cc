/*
 * Reads files through stdio and, on request, checks that they hold what the run wrote earlier.
 * Both ways of opening go through openRegular and keep the identity and size found there. After
 * expectContents, read and readByte pass what they got to checkRead, which adds it to a running
 * digest and compares that at the end of the file. The check is therefore complete only once a
 * read has met the end, which readToEnd brings about.
 */
#include "run/input_file.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "run/file_system.h"
#include "run/run_failure.h"

namespace dorvex {

using file_system::Access;
using file_system::bufferStream;
using file_system::Opened;
using file_system::reasonOf;

// Takes over a stream that is already open; from here on the destructor closes it.
InputFile::InputFile(std::FILE* file, std::unique_ptr<char[]> buffer, std::string name,
                     const FileIdentity& identity, std::uint64_t openedBytes)
    : file_(file),
      buffer_(std::move(buffer)),
      name_(std::move(name)),
      identity_(identity),
      openedBytes_(openedBytes) {}

InputFile::InputFile(const std::string& path, Buffering buffering, Links links,
                     std::string_view name)
    : file_(nullptr), name_(shortened(name.empty() ? std::string_view(path) : name)) {
  const Opened opened = file_system::openRegular(path, Access::kRead, links);
  if (opened.file == nullptr) {
    throw RunFailure("cannot open " + name_ + ": " + reasonOf(opened));
  }
  file_ = opened.file;
  identity_ = opened.identity;
  openedBytes_ = opened.sizeBytes;
  if (buffering == Buffering::kUnbuffered) {
    std::setvbuf(file_, nullptr, _IONBF, 0);
  } else {
    buffer_ = bufferStream(file_);
  }
}

std::optional<InputFile> InputFile::openIfExists(const std::string& path,
                                                 Buffering buffering) {
  const Opened opened = file_system::openRegular(path, Access::kRead, Links::kFollow);
  if (opened.file == nullptr) {
    // Only a missing name gives nothing. A refusal by the rules for regular files carries its own
    // text and is raised.
    if (opened.refusal.empty() && opened.errorNumber == ENOENT) return std::nullopt;
    throw RunFailure("cannot open " + shortened(path) + ": " + reasonOf(opened));
  }
  std::unique_ptr<char[]> buffer;
  if (buffering == Buffering::kUnbuffered) {
    std::setvbuf(opened.file, nullptr, _IONBF, 0);
  } else {
    buffer = bufferStream(opened.file);
  }
  return InputFile(opened.file, std::move(buffer), shortened(path), opened.identity,
                   opened.sizeBytes);
}

// The stream's pointer to its buffer stays right, since moving a unique_ptr does not move the
// array. Emptying other.file_ keeps the stream from being closed twice.
InputFile::InputFile(InputFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      buffer_(std::move(other.buffer_)),
      name_(std::move(other.name_)),
      identity_(other.identity_),
      openedBytes_(other.openedBytes_),
      expected_(std::move(other.expected_)),
      read_(other.read_) {}

InputFile::~InputFile() {
  // This runs before the members are destroyed, so the buffer is still there while the stream
  // closes.
  if (file_ != nullptr) std::fclose(file_);
}

void InputFile::failRead(int errorNumber) const {
  throw RunFailure("cannot read " + name_ + ": " + errorText(errorNumber));
}

void InputFile::failChanged() const {
  throw RunFailure(name_ + " changed during the run: another program is using this "
                   "working directory");
}

void InputFile::expectContents(const FileIdentity& identity, const ContentDigest& written) {
  // A replaced file is caught here at once, whereas changed bytes in the same file show only as
  // they are read.
  if (this->identity() != identity) failChanged();
  expected_ = written;
}

void InputFile::checkRead(const char* bytes, std::size_t count, bool atEnd) {
  read_.add(bytes, count);
  // One byte too many fails at once. A changed or missing byte fails at the end, because the
  // checksum means something only for the whole content.
  if (read_.bytes() > expected_->bytes() || (atEnd && !(read_ == *expected_))) {
    failChanged();
  }
}

void InputFile::readToEnd() {
  char bytes[4096];
  // A short read marks the end. A file of 8192 bytes takes three reads, 4096, 4096 and 0, and the
  // last one triggers the final comparison.
  while (read(bytes, sizeof bytes) == sizeof bytes) {
  }
}

std::size_t InputFile::read(char* out, std::size_t count) {
  errno = 0;
  const std::size_t got = std::fread(out, 1, count, file_);
  if (got < count && std::ferror(file_)) failRead(errno);
  // Asking for exactly the bytes that are left does not count as the end; the next read, which
  // gets 0, does.
  if (expected_) checkRead(out, got, got < count);
  return got;
}

std::optional<unsigned char> InputFile::readByte() {
  errno = 0;
  const int byte = std::getc(file_);
  if (byte == EOF) {
    if (std::ferror(file_)) failRead(errno);
    if (expected_) checkRead(nullptr, 0, true);
    return std::nullopt;
  }
  const char text = static_cast<char>(byte);
  // The digest gathers bytes into words itself, so single bytes and blocks give the same value.
  if (expected_) checkRead(&text, 1, false);
  return static_cast<unsigned char>(byte);
}

void InputFile::seek(std::uint64_t offset) {
  errno = 0;
  // The running digest is not moved along, so seeking does not go with expectContents.
  if (file_system::seekTo(file_, offset) != 0) failRead(errno);
}

}  // namespace dorvex
