/*
 * Reads a regular file, through a read-ahead buffer or directly, and can hold it to contents known
 * beforehand. Both ways of opening end in takeOver, and the bytes all come through readFromFile,
 * which adds them to the running digest once expectContents has set one to compare with. That call
 * must therefore precede the first read, and the file must then be read in order to its end, by
 * the caller or by readToEnd, for the comparison to be complete.
 */
#include "files/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/advice.h"
#include "platform/file_system.h"
#include "platform/path_resolver.h"
#include "base/run_failure.h"

namespace dorvex {

using file_system::Access;
using file_system::Opened;
using file_system::reasonOf;

void InputFile::takeOver(const Opened& opened, Buffering buffering) {
  descriptor_ = opened.descriptor;
  identity_ = opened.identity;
  ownerUser_ = opened.ownerUser;
  permissions_ = opened.permissions;
  openedBytes_ = opened.sizeBytes;
  // An empty file gets 512 bytes, one of 2000 bytes gets 2001, and a large one stops at
  // kFileBufferBytes. Unbuffered, buffer_ stays null, which read tests for.
  if (buffering == Buffering::kBuffered) {
    // A small file takes a buffer of its own size: a byte more, so that the
    // read that finds its end is the second.
    bufferBytes_ = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(openedBytes_ + 1, 512, file_system::kFileBufferBytes));
    buffer_ = std::make_unique_for_overwrite<char[]>(bufferBytes_);
  }
}

InputFile::InputFile(const std::string& path, Buffering buffering, Links links,
                     std::string_view name)
    : descriptor_(-1), name_(shortened(name.empty() ? std::string_view(path) : name)) {
  const Opened opened = file_system::openRegular(path, Access::kRead, links);
  if (opened.descriptor < 0) {
    throw RunFailure("cannot open " + name_ + ": " + reasonOf(opened));
  }
  takeOver(opened, buffering);
}

std::optional<InputFile> InputFile::openIfExists(const std::string& path,
                                                 Buffering buffering) {
  const Opened opened = file_system::openRegular(path, Access::kRead, Links::kFollow);
  if (opened.descriptor < 0) {
    // Only a plain ENOENT means that there is no file; a directory or a missing permission still
    // raises, so that it is not taken for absence.
    if (opened.refusal.empty() && opened.errorNumber == ENOENT) return std::nullopt;
    throw RunFailure("cannot open " + shortened(path) + ": " + reasonOf(opened));
  }
  return InputFile(opened, buffering, shortened(path));
}

InputFile::InputFile(const Opened& opened, Buffering buffering, std::string name)
    : descriptor_(-1), name_(std::move(name)) {
  takeOver(opened, buffering);
}

// The moved-from object is left with descriptor -1, so that its destructor does not close the file
// this one now reads.
InputFile::InputFile(InputFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      buffer_(std::move(other.buffer_)),
      bufferBytes_(other.bufferBytes_),
      next_(other.next_),
      filled_(other.filled_),
      ended_(other.ended_),
      name_(std::move(other.name_)),
      identity_(other.identity_),
      ownerUser_(other.ownerUser_),
      permissions_(other.permissions_),
      openedBytes_(other.openedBytes_),
      expected_(std::move(other.expected_)),
      read_(other.read_) {}

InputFile::~InputFile() {
  if (descriptor_ >= 0) file_system::closeDescriptor(descriptor_);
}

void InputFile::failRead(int errorNumber) const {
  throw RunFailure("cannot read " + name_ + ": " + errorText(errorNumber));
}

void InputFile::failChanged() const {
  throw RunFailure(name_ + " changed during the run: another program is using this "
                   "working directory");
}

void InputFile::expectContents(const FileIdentity& identity, const ContentDigest& written) {
  if (this->identity() != identity) failChanged();
  expected_ = written;
}

void InputFile::checkRead(const char* bytes, std::size_t count, bool atEnd) {
  read_.add(bytes, count);
  // With 100 bytes expected, the read that brings the count to 101 fails at once, but a file of 90
  // bytes, or one of 100 with a byte changed, is found out only at the end.
  if (read_.bytes() > expected_->bytes() || (atEnd && !(read_ == *expected_))) {
    failChanged();
  }
}

std::size_t InputFile::readFromFile(char* out, std::size_t count) {
  const std::ptrdiff_t read = file_system::readFully(descriptor_, out, count, ended_);
  if (read < 0) failRead(errno);
  const auto got = static_cast<std::size_t>(read);
  if (expected_) checkRead(out, got, ended_);
  return got;
}

void InputFile::readToEnd() {
  char bytes[4096];
  while (read(bytes, sizeof bytes) == sizeof bytes) {
  }
}

std::size_t InputFile::read(char* out, std::size_t count) {
  std::size_t copied = 0;
  while (copied < count) {
    if (next_ == filled_) {
      // Spares a further system call once the end is known; seek clears the flag.
      if (ended_) break;
      // What the buffer could not hold is read straight into `out`.
      if (!buffer_ || count - copied >= bufferBytes_) {
        // The buffer is used up here, so the order of bytes holds: with 12 bytes left in a
        // 512-byte buffer, a read of 1000 copies those 12 and takes the other 988 directly. A
        // short count can only be the file's end, hence the break.
        copied += readFromFile(out + copied, count - copied);
        break;
      }
      next_ = 0;
      filled_ = readFromFile(buffer_.get(), bufferBytes_);
      if (filled_ == 0) break;
    }
    const std::size_t take = std::min(count - copied, filled_ - next_);
    std::memcpy(out + copied, buffer_.get() + next_, take);
    next_ += take;
    copied += take;
  }
  return copied;
}

std::optional<unsigned char> InputFile::readByte() {
  char byte;
  if (read(&byte, 1) == 0) return std::nullopt;
  return static_cast<unsigned char>(byte);
}

void InputFile::seek(std::uint64_t offset) {
  if (!file_system::seekTo(descriptor_, offset)) failRead(errno);
  // The descriptor stands beyond what the caller has taken, so bytes read ahead belong to the old
  // position and are dropped. The digest is not rewound.
  next_ = filled_ = 0;
  ended_ = false;
}

Refusal othersFileRefusal(const InputFile& file, std::string_view program) {
  if (!pathsAreGuarded()) return {};
  const std::string mend = ", or make it root's (chown root, chmod go-w)";
  if (file.ownerUser() != 0) {
    const std::string owner = userNameOf(file.ownerUser());
    return Refusal(file.name() + " belongs to " + owner + ": " + runAsAdvice(program, owner) +
                   mend);
  }
  // 022 is the write bit of the group and of others: 0644 passes, 0664 is refused for its group,
  // and 0666 for every user, the wider of the two.
  if ((file.permissions() & 022) != 0) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(file.permissions()));
    return Refusal(file.name() + " belongs to root, but its mode " + mode + " lets " +
                   ((file.permissions() & 002) != 0 ? "every user" : "its group") +
                   " change it: " + runAsAdvice(program) + mend);
  }
  return {};
}

}  // namespace dorvex
