#include "run/files.h"

#include <sys/stat.h>
#include <sys/types.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <stdio.h>
#endif

#include "run/run_failure.h"

namespace dorvex {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

int seekTo(std::FILE* file, std::uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<long long>(offset), SEEK_SET);
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET);
#endif
}

// Gives `file` a buffer of kBufferBytes, which the caller keeps for as long
// as the stream is open (given none, the C library would pick 4 KiB).
std::unique_ptr<char[]> bufferStream(std::FILE* file) {
  auto buffer = std::make_unique<char[]>(kBufferBytes);
  std::setvbuf(file, buffer.get(), _IOFBF, kBufferBytes);
  return buffer;
}

std::FILE* openForReading(const std::string& path,
                          InputFile::Buffering buffering,
                          std::unique_ptr<char[]>& buffer) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  if (buffering == InputFile::Buffering::kUnbuffered) {
    std::setvbuf(file, nullptr, _IONBF, 0);
  } else {
    buffer = bufferStream(file);
  }
  return file;
}

// Creates `path` for writing, failing when a file of that name exists.
std::FILE* createNew(const std::string& path) {
#ifdef _WIN32
  const int descriptor = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                               _S_IREAD | _S_IWRITE);
  std::FILE* file = descriptor < 0 ? nullptr : _fdopen(descriptor, "wb");
  if (descriptor >= 0 && file == nullptr) _close(descriptor);
#else
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  std::FILE* file = descriptor < 0 ? nullptr : ::fdopen(descriptor, "wb");
  if (descriptor >= 0 && file == nullptr) ::close(descriptor);
#endif
  return file;
}

}  // namespace

std::string errorText(int errorNumber) {
  return std::generic_category().message(errorNumber);
}

InputFile::InputFile(std::FILE* file, std::unique_ptr<char[]> buffer,
                     std::string name)
    : file_(file), buffer_(std::move(buffer)), name_(std::move(name)) {}

InputFile::InputFile(const std::string& path, Buffering buffering)
    : file_(nullptr), name_(path) {
  errno = 0;
  file_ = openForReading(path, buffering, buffer_);
  if (file_ == nullptr) {
    throw RunFailure("cannot open " + path + ": " + errorText(errno));
  }
}

std::optional<InputFile> InputFile::openIfExists(const std::string& path,
                                                 Buffering buffering) {
  errno = 0;
  std::unique_ptr<char[]> buffer;
  std::FILE* file = openForReading(path, buffering, buffer);
  if (file == nullptr) {
    if (errno == ENOENT) return std::nullopt;
    throw RunFailure("cannot open " + path + ": " + errorText(errno));
  }
  return InputFile(file, std::move(buffer), path);
}

InputFile::InputFile(InputFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      buffer_(std::move(other.buffer_)),
      name_(std::move(other.name_)) {}

InputFile::~InputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void InputFile::failRead(int errorNumber) const {
  throw RunFailure("cannot read " + name_ + ": " + errorText(errorNumber));
}

std::size_t InputFile::read(char* out, std::size_t count) {
  errno = 0;
  const std::size_t got = std::fread(out, 1, count, file_);
  if (got < count && std::ferror(file_)) failRead(errno);
  return got;
}

std::optional<unsigned char> InputFile::readByte() {
  errno = 0;
  const int byte = std::getc(file_);
  if (byte == EOF) {
    if (std::ferror(file_)) failRead(errno);
    return std::nullopt;
  }
  return static_cast<unsigned char>(byte);
}

void InputFile::seek(std::uint64_t offset) {
  errno = 0;
  if (seekTo(file_, offset) != 0) failRead(errno);
}

std::uint64_t InputFile::sizeBytes() const {
  // The size of the open file itself: no second look-up of its name.
#ifdef _WIN32
  struct _stat64 status;
  const int result = _fstat64(_fileno(file_), &status);
#else
  struct stat status;
  const int result = fstat(fileno(file_), &status);
#endif
  int errorNumber = errno;
  if (result == 0 && (status.st_mode & S_IFMT) == S_IFDIR) {
    errorNumber = EISDIR;
  } else if (result == 0) {
    return static_cast<std::uint64_t>(status.st_size);
  }
  throw RunFailure("cannot take the size of " + name_ + ": " +
                   errorText(errorNumber));
}

OutputFile::OutputFile(const std::string& path, const std::string& name,
                       Mode mode)
    : file_(nullptr), name_(name) {
  errno = 0;
  file_ = mode == Mode::kCreateNew ? createNew(path) : std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    throw RunFailure("cannot create " + name_ + ": " + errorText(errno));
  }
  buffer_ = bufferStream(file_);
}

OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void OutputFile::failWrite(int errorNumber) const {
  throw RunFailure("cannot write " + name_ + ": " + errorText(errorNumber));
}

void OutputFile::write(std::string_view bytes) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    failWrite(errno);
  }
}

void OutputFile::close() {
  errno = 0;
  const bool flushed = std::fflush(file_) == 0;
  const int flushError = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed) failWrite(flushError);
  if (!closed) failWrite(errno);
}

}  // namespace dorvex
