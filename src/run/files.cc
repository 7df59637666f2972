#include "run/files.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "run/file_system.h"
#include "run/run_failure.h"

namespace dorvex {

namespace {

using file_system::Access;
using file_system::Opened;

constexpr std::size_t kBufferBytes = 64 * 1024;

// Gives `file` a buffer of kBufferBytes, which the caller keeps for as long
// as the stream is open (given none, the C library would pick 4 KiB).
std::unique_ptr<char[]> bufferStream(std::FILE* file) {
  auto buffer = std::make_unique<char[]>(kBufferBytes);
  std::setvbuf(file, buffer.get(), _IOFBF, kBufferBytes);
  return buffer;
}

std::string reasonOf(const Opened& opened) {
  return opened.refusal.empty() ? errorText(opened.errorNumber) : opened.refusal;
}

FileIdentity identityOfStream(std::FILE* file, const std::string& name) {
  const std::optional<FileIdentity> identity = file_system::identityOf(file);
  if (!identity) throw RunFailure("cannot look at " + name + ": " + errorText(errno));
  return *identity;
}

}  // namespace

std::string notRegularReason(std::string_view kind) {
  return "it is " + std::string(kind) + ", not a regular file";
}

std::string errorText(int errorNumber) {
  return std::generic_category().message(errorNumber);
}

InputFile::InputFile(std::FILE* file, std::unique_ptr<char[]> buffer,
                     std::string name)
    : file_(file), buffer_(std::move(buffer)), name_(std::move(name)) {}

InputFile::InputFile(const std::string& path, Buffering buffering, Links links,
                     std::string_view name)
    : file_(nullptr), name_(shortened(name.empty() ? std::string_view(path) : name)) {
  const Opened opened = file_system::openRegular(path, Access::kRead, links);
  if (opened.file == nullptr) {
    throw RunFailure("cannot open " + name_ + ": " + reasonOf(opened));
  }
  file_ = opened.file;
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
    if (opened.refusal.empty() && opened.errorNumber == ENOENT) return std::nullopt;
    throw RunFailure("cannot open " + shortened(path) + ": " + reasonOf(opened));
  }
  std::unique_ptr<char[]> buffer;
  if (buffering == Buffering::kUnbuffered) {
    std::setvbuf(opened.file, nullptr, _IONBF, 0);
  } else {
    buffer = bufferStream(opened.file);
  }
  return InputFile(opened.file, std::move(buffer), shortened(path));
}

InputFile::InputFile(InputFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      buffer_(std::move(other.buffer_)),
      name_(std::move(other.name_)),
      expected_(std::move(other.expected_)),
      read_(other.read_) {}

InputFile::~InputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void InputFile::failRead(int errorNumber) const {
  throw RunFailure("cannot read " + name_ + ": " + errorText(errorNumber));
}

void InputFile::failChanged() const {
  throw RunFailure(name_ + " changed during the run: another program is using this "
                   "working directory");
}

FileIdentity InputFile::identity() const { return identityOfStream(file_, name_); }

void InputFile::expectContents(const FileIdentity& identity, const ContentDigest& written) {
  if (this->identity() != identity) failChanged();
  expected_ = written;
}

void InputFile::checkRead(const char* bytes, std::size_t count, bool atEnd) {
  read_.add(bytes, count);
  if (read_.bytes() > expected_->bytes() || (atEnd && !(read_ == *expected_))) {
    failChanged();
  }
}

void InputFile::readToEnd() {
  char bytes[4096];
  while (read(bytes, sizeof bytes) == sizeof bytes) {
  }
}

std::size_t InputFile::read(char* out, std::size_t count) {
  errno = 0;
  const std::size_t got = std::fread(out, 1, count, file_);
  if (got < count && std::ferror(file_)) failRead(errno);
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
  if (expected_) checkRead(&text, 1, false);
  return static_cast<unsigned char>(byte);
}

void InputFile::seek(std::uint64_t offset) {
  errno = 0;
  if (file_system::seekTo(file_, offset) != 0) failRead(errno);
}

std::uint64_t InputFile::sizeBytes() const {
  // The size of the open file itself: no second look-up of its name.
  const std::optional<std::uint64_t> size = file_system::sizeOf(file_);
  if (!size) throw RunFailure("cannot take the size of " + name_ + ": " + errorText(errno));
  return *size;
}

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
  buffer_ = bufferStream(file_);
}

OutputFile::OutputFile(int descriptor, const std::string& name)
    : file_(file_system::writingStreamOf(descriptor)), name_(shortened(name)) {
  if (file_ == nullptr) throw RunFailure("cannot create " + name_ + ": " + errorText(errno));
  buffer_ = bufferStream(file_);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      buffer_(std::move(other.buffer_)),
      name_(std::move(other.name_)),
      digest_(other.digest_) {}

int OutputFile::descriptor() const { return file_system::descriptorOf(file_); }

OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void OutputFile::failWrite(int errorNumber) const {
  throw RunFailure("cannot write " + name_ + ": " + errorText(errorNumber));
}

FileIdentity OutputFile::identity() const { return identityOfStream(file_, name_); }

void OutputFile::write(std::string_view bytes) {
  if (digest_ != nullptr) digest_->add(bytes.data(), bytes.size());
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    failWrite(errno);
  }
}

void OutputFile::close(Durability durability) {
  errno = 0;
  bool flushed = std::fflush(file_) == 0;
  int flushError = errno;
  if (flushed && durability == Durability::kFlushedToDisk) {
    flushed = file_system::flushToDisk(file_);
    flushError = errno;
  }
  errno = 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed) failWrite(flushError);
  if (!closed) failWrite(errno);
}

void createEmptyFile(const std::string& path) {
  const Opened opened = file_system::openRegular(path, Access::kCreateNew, Links::kRefuse);
  if (opened.file != nullptr) {
    std::fclose(opened.file);
    return;
  }
  if (opened.refusal.empty() && opened.errorNumber == EEXIST) {
    if (isLink(path)) {
      throw RunFailure("cannot create " + shortened(path) + ": " + kDanglingLinkRefusal);
    }
    return;  // the file appeared meanwhile; it is there as it should be
  }
  throw RunFailure("cannot create " + shortened(path) + ": " + reasonOf(opened));
}

}  // namespace dorvex
