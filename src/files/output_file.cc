/*
 * Collects written bytes in one fixed buffer and passes them to the system in order when the next
 * piece does not fit, at close, or on destruction. An optional digest sees bytes as they leave the
 * buffer, not as they arrive, so it is complete only after the last flush. descriptor_ marks
 * ownership: once it is -1, by a move or by close, the destructor does nothing.
 */
#include "files/output_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/file_system.h"
#include "base/run_failure.h"

namespace dorvex {

using file_system::Access;
using file_system::kFileBufferBytes;
using file_system::Opened;
using file_system::reasonOf;

OutputFile::OutputFile(const std::string& path, const std::string& name, Mode mode)
    : descriptor_(-1), name_(shortened(name)) {
  const Opened opened = file_system::openRegular(
      path, mode == Mode::kCreateNew ? Access::kCreateNew : Access::kReplace, Links::kRefuse);
  if (opened.descriptor < 0) {
    throw RunFailure("cannot create " + name_ + ": " + reasonOf(opened));
  }
  descriptor_ = opened.descriptor;
  identity_ = opened.identity;
  buffer_ = std::make_unique_for_overwrite<char[]>(kFileBufferBytes);
}

OutputFile::OutputFile(int descriptor, const std::string& name, const FileIdentity& identity)
    : descriptor_(descriptor),
      buffer_(std::make_unique_for_overwrite<char[]>(kFileBufferBytes)),
      name_(shortened(name)),
      identity_(identity) {}

std::optional<OutputFile> OutputFile::createIfNothingIsThere(const std::string& path,
                                                             const std::string& name) {
  const Opened opened = file_system::openRegular(path, Access::kCreateNew, Links::kRefuse);
  if (opened.descriptor >= 0) return OutputFile(opened.descriptor, name, opened.identity);
  if (opened.refusal.empty() && opened.errorNumber == EEXIST) return std::nullopt;
  throw RunFailure("cannot create " + shortened(name) + ": " + reasonOf(opened));
}

OutputFile::OutputFile(int descriptor, const std::string& name)
    : descriptor_(descriptor), name_(shortened(name)) {
  const std::optional<FileIdentity> identity = file_system::identityOf(descriptor);
  if (!identity) {
    // Saved first, because closing may overwrite errno. The descriptor is closed by hand, since
    // the destructor does not run for an object whose constructor throws.
    const int errorNumber = errno;
    file_system::closeDescriptor(descriptor);
    descriptor_ = -1;
    throw RunFailure("cannot create " + name_ + ": " + errorText(errorNumber));
  }
  identity_ = *identity;
  buffer_ = std::make_unique_for_overwrite<char[]>(kFileBufferBytes);
}

// Emptying the source's descriptor_ and used_ keeps the buffered bytes from being written out
// twice and the file from being closed under the new owner.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      buffer_(std::move(other.buffer_)),
      used_(std::exchange(other.used_, 0)),
      recordedFrom_(other.recordedFrom_),
      name_(std::move(other.name_)),
      identity_(other.identity_),
      digest_(other.digest_) {}

OutputFile::~OutputFile() {
  if (descriptor_ < 0) return;
  // Quietly: what could not be written out shows no further.
  flushBuffer();
  file_system::closeDescriptor(descriptor_);
}

void OutputFile::failWrite(int errorNumber) const {
  throw RunFailure("cannot write " + name_ + ": " + errorText(errorNumber));
}

bool OutputFile::writeOut(const char* bytes, std::size_t count) {
  if (digest_ != nullptr) digest_->add(bytes, count);
  return file_system::writeAll(descriptor_, bytes, count);
}

// The counters are reset before the write, so after a failure the destructor does not send the
// same bytes again. Bytes buffered before recordInto go to the file but not to the digest: with 40
// held at that call and 60 added later, 100 are written and the digest takes the last 60.
bool OutputFile::flushBuffer() {
  const std::size_t held = std::exchange(used_, 0);
  const std::size_t from = std::exchange(recordedFrom_, 0);
  if (held == 0) return true;
  if (digest_ != nullptr) digest_->add(buffer_.get() + from, held - from);
  return file_system::writeAll(descriptor_, buffer_.get(), held);
}

void OutputFile::write(std::string_view bytes) {
  // Flushing first keeps the bytes in order. A piece as large as the whole buffer then goes out
  // directly, and a smaller one starts the emptied buffer.
  if (used_ + bytes.size() > kFileBufferBytes) {
    // Cleared so that a failure that sets no errno is not explained by an older error.
    errno = 0;
    if (!flushBuffer()) failWrite(errno);
    if (bytes.size() >= kFileBufferBytes) {
      errno = 0;
      if (!writeOut(bytes.data(), bytes.size())) failWrite(errno);
      return;
    }
  }
  std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void OutputFile::close(Durability durability) {
  errno = 0;
  bool flushed = flushBuffer();
  int flushError = errno;
  // The disk flush covers only what the system already has, so it follows the buffer's flush and
  // is skipped if that failed.
  if (flushed && durability == Durability::kFlushedToDisk) {
    flushed = file_system::flushToDisk(descriptor_);
    flushError = errno;
  }
  errno = 0;
  // The descriptor is closed and forgotten even after a failed flush, before anything is thrown,
  // so the destructor cannot close it again. The flush's error is reported ahead of the close's,
  // being the earlier one.
  const bool closed = file_system::closeDescriptor(std::exchange(descriptor_, -1));
  if (!flushed) failWrite(flushError);
  if (!closed) failWrite(errno);
}

}  // namespace dorvex
