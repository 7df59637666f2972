/*
 * Writes bytes to one file through a buffered stdio stream and turns each failure into a
 * RunFailure line naming the file. The stream comes from a path, from a stream just created, or
 * from an open descriptor, and the object owns it from then on. Bytes may sit in the buffer after
 * a write, so a late failure such as a full disk can first show in close. Neither write nor close
 * may be called once the object has been closed or moved from, because file_ is then null.
 */
#include "run/output_file.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "run/file_system.h"
#include "run/run_failure.h"

namespace dorvex {

using file_system::Access;
using file_system::bufferStream;
using file_system::identityOfStream;
using file_system::Opened;
using file_system::reasonOf;

OutputFile::OutputFile(const std::string& path, const std::string& name,
                       Mode mode)
    : file_(nullptr), name_(shortened(name)) {
  const Opened opened =
      file_system::openRegular(path, mode == Mode::kCreateNew ? Access::kCreateNew : Access::kReplace,
                  Links::kRefuse);
  if (opened.file == nullptr) {
    throw RunFailure("cannot create " + name_ + ": " + reasonOf(opened));
  }
  file_ = opened.file;
  identity_ = opened.identity;
  buffer_ = bufferStream(file_);
}

OutputFile::OutputFile(std::FILE* file, const std::string& name, const FileIdentity& identity)
    : file_(file), buffer_(bufferStream(file)), name_(shortened(name)), identity_(identity) {}

std::optional<OutputFile> OutputFile::createIfNothingIsThere(const std::string& path,
                                                             const std::string& name) {
  const Opened opened = file_system::openRegular(path, Access::kCreateNew, Links::kRefuse);
  if (opened.file != nullptr) return OutputFile(opened.file, name, opened.identity);
  // Only a plain EEXIST means that something is there; a refusal with its own text, or another
  // error such as EACCES, is raised below.
  if (opened.refusal.empty() && opened.errorNumber == EEXIST) return std::nullopt;
  throw RunFailure("cannot create " + shortened(name) + ": " + reasonOf(opened));
}

OutputFile::OutputFile(int descriptor, const std::string& name)
    : file_(file_system::writingStreamOf(descriptor)), name_(shortened(name)) {
  if (file_ == nullptr) throw RunFailure("cannot create " + name_ + ": " + errorText(errno));
  buffer_ = bufferStream(file_);
  identity_ = identityOfStream(file_, name_);
}

// Leaves the source with a null stream, so that its destructor does not close the stream a second
// time.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      buffer_(std::move(other.buffer_)),
      name_(std::move(other.name_)),
      identity_(other.identity_),
      digest_(other.digest_) {}

int OutputFile::descriptor() const { return file_system::descriptorOf(file_); }

OutputFile::~OutputFile() {
  // Runs when close was not reached, for example while a failure unwinds; the result is dropped
  // because a destructor cannot report it.
  if (file_ != nullptr) std::fclose(file_);
}

void OutputFile::failWrite(int errorNumber) const {
  throw RunFailure("cannot write " + name_ + ": " + errorText(errorNumber));
}

void OutputFile::write(std::string_view bytes) {
  if (digest_ != nullptr) digest_->add(bytes.data(), bytes.size());
  // Cleared so that a short write that sets no errno is not reported with an older error.
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    failWrite(errno);
  }
}

void OutputFile::close(Durability durability) {
  errno = 0;
  bool flushed = std::fflush(file_) == 0;
  // Saved at once, because the fclose below may change errno.
  int flushError = errno;
  if (flushed && durability == Durability::kFlushedToDisk) {
    flushed = file_system::flushToDisk(file_);
    flushError = errno;
  }
  errno = 0;
  // Closes even after a failed flush, and clears file_ before anything is raised, so that the
  // destructor leaves the stream alone. The flush error is reported first, being the earlier one.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed) failWrite(flushError);
  if (!closed) failWrite(errno);
}

}  // namespace dorvex
