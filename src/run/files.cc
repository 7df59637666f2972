#include "run/files.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <stdio.h>
#else
#include <unistd.h>
#endif

#include "run/run_failure.h"

namespace dorvex {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

#ifdef _WIN32
using FileStatus = struct _stat64;
int statusOf(const std::string& path, FileStatus& status) {
  return _stat64(path.c_str(), &status);
}
int statusOf(int descriptor, FileStatus& status) {
  return _fstat64(descriptor, &status);
}
bool isRegular(const FileStatus& status) {
  return (status.st_mode & _S_IFMT) == _S_IFREG;
}
std::string kindOf(const FileStatus& status) {
  return (status.st_mode & _S_IFMT) == _S_IFDIR ? "a directory" : "a device";
}
#else
using FileStatus = struct stat;
int statusOf(const std::string& path, FileStatus& status) {
  return ::lstat(path.c_str(), &status);
}
int statusOf(int descriptor, FileStatus& status) {
  return ::fstat(descriptor, &status);
}
bool isRegular(const FileStatus& status) { return S_ISREG(status.st_mode); }
std::string kindOf(const FileStatus& status) {
  if (S_ISDIR(status.st_mode)) return "a directory";
  if (S_ISFIFO(status.st_mode)) return "a FIFO";
  if (S_ISCHR(status.st_mode)) return "a character device";
  if (S_ISBLK(status.st_mode)) return "a block device";
  if (S_ISSOCK(status.st_mode)) return "a socket";
  if (S_ISLNK(status.st_mode)) return "a link";
  return "not a file";
}
#endif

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

enum class Access { kRead, kReplace, kCreateNew };

// The outcome of opening a file: the stream, or why there is none.
struct Opened {
  std::FILE* file = nullptr;
  int errorNumber = 0;   // the system's reason, when refusal is empty
  std::string refusal;   // the program's own reason
};

// Why an existing file at `path` is refused, when the system did not say.
std::string refusalOf(const FileStatus& status) { return notRegularReason(kindOf(status)); }

// Opens `path` by the rules of this file's header. The open itself never
// blocks (a FIFO without a writer would hold it for ever); the stream then
// blocks as usual, on a regular file.
Opened openRegular(const std::string& path, Access access, Links links) {
  Opened opened;
#ifdef _WIN32
  (void)links;
  int flags = _O_BINARY;
  if (access == Access::kRead) flags |= _O_RDONLY;
  if (access == Access::kReplace) flags |= _O_WRONLY | _O_CREAT;
  if (access == Access::kCreateNew) flags |= _O_WRONLY | _O_CREAT | _O_EXCL;
  const int descriptor = _open(path.c_str(), flags, _S_IREAD | _S_IWRITE);
#else
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (access == Access::kRead) flags |= O_RDONLY;
  if (access == Access::kReplace) flags |= O_WRONLY | O_CREAT;
  if (access == Access::kCreateNew) flags |= O_WRONLY | O_CREAT | O_EXCL;
  if (links == Links::kRefuse || access == Access::kCreateNew) flags |= O_NOFOLLOW;
  const int descriptor = ::open(path.c_str(), flags, 0666);
#endif
  if (descriptor < 0) {
    opened.errorNumber = errno;
    FileStatus status;
#ifndef _WIN32
    if (opened.errorNumber == ELOOP && (flags & O_NOFOLLOW) &&
        statusOf(path, status) == 0 && S_ISLNK(status.st_mode)) {
      opened.refusal = kLinkRefusal;
      return opened;
    }
#endif
    // A directory, or a FIFO that no one reads, is named for what it is
    // (what a followed link leads to, for a link).
#ifdef _WIN32
    const bool looked = statusOf(path, status) == 0;
#else
    const bool looked = (flags & O_NOFOLLOW) ? statusOf(path, status) == 0
                                             : ::stat(path.c_str(), &status) == 0;
#endif
    if (opened.errorNumber != ENOENT && opened.errorNumber != EEXIST && looked &&
        !isRegular(status)) {
      opened.refusal = refusalOf(status);
    }
    return opened;
  }
  FileStatus status;
  const auto refuse = [&](std::string why, int errorNumber) {
#ifdef _WIN32
    _close(descriptor);
    if (access == Access::kCreateNew) _unlink(path.c_str());
#else
    ::close(descriptor);
    if (access == Access::kCreateNew) ::unlink(path.c_str());
#endif
    opened.refusal = std::move(why);
    opened.errorNumber = errorNumber;
    return opened;
  };
  if (statusOf(descriptor, status) != 0) return refuse("", errno);
  if (!isRegular(status)) return refuse(refusalOf(status), 0);
#ifdef _WIN32
  if (access == Access::kReplace && _chsize_s(descriptor, 0) != 0) return refuse("", errno);
  opened.file = _fdopen(descriptor, access == Access::kRead ? "rb" : "wb");
#else
  if (access == Access::kReplace && ::ftruncate(descriptor, 0) != 0) {
    return refuse("", errno);
  }
  const int statusFlags = ::fcntl(descriptor, F_GETFL);
  if (statusFlags < 0 || ::fcntl(descriptor, F_SETFL, statusFlags & ~O_NONBLOCK) != 0) {
    return refuse("", errno);
  }
  opened.file = ::fdopen(descriptor, access == Access::kRead ? "rb" : "wb");
#endif
  if (opened.file == nullptr) return refuse("", errno);
  return opened;
}

std::string reasonOf(const Opened& opened) {
  return opened.refusal.empty() ? errorText(opened.errorNumber) : opened.refusal;
}

FileIdentity identityOf(const FileStatus& status) {
#ifdef _WIN32
  (void)status;
  return {};
#else
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
#endif
}

FileIdentity identityOfStream(std::FILE* file, const std::string& name) {
  FileStatus status;
#ifdef _WIN32
  const int result = statusOf(_fileno(file), status);
#else
  const int result = statusOf(fileno(file), status);
#endif
  if (result != 0) throw RunFailure("cannot look at " + name + ": " + errorText(errno));
  return identityOf(status);
}

}  // namespace

std::optional<FileIdentity> identityAt(const std::string& path) {
  FileStatus status;
  if (statusOf(path, status) != 0) return std::nullopt;
  return identityOf(status);
}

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
  const Opened opened = openRegular(path, Access::kRead, links);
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
  const Opened opened = openRegular(path, Access::kRead, Links::kFollow);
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
  if (seekTo(file_, offset) != 0) failRead(errno);
}

std::uint64_t InputFile::sizeBytes() const {
  // The size of the open file itself: no second look-up of its name.
#ifdef _WIN32
  FileStatus status;
  const int result = statusOf(_fileno(file_), status);
#else
  FileStatus status;
  const int result = statusOf(fileno(file_), status);
#endif
  if (result != 0) {
    throw RunFailure("cannot take the size of " + name_ + ": " + errorText(errno));
  }
  return static_cast<std::uint64_t>(status.st_size);
}

OutputFile::OutputFile(const std::string& path, const std::string& name,
                       Mode mode)
    : file_(nullptr), name_(shortened(name)) {
  const Opened opened =
      openRegular(path, mode == Mode::kCreateNew ? Access::kCreateNew : Access::kReplace,
                  Links::kRefuse);
  if (opened.file == nullptr) {
    throw RunFailure("cannot create " + name_ + ": " + reasonOf(opened));
  }
  file_ = opened.file;
  buffer_ = bufferStream(file_);
}

OutputFile::OutputFile(int descriptor, const std::string& name)
    : file_(nullptr), name_(shortened(name)) {
#ifdef _WIN32
  file_ = _fdopen(descriptor, "wb");
#else
  file_ = ::fdopen(descriptor, "wb");
#endif
  if (file_ == nullptr) {
    const int errorNumber = errno;
#ifdef _WIN32
    _close(descriptor);
#else
    ::close(descriptor);
#endif
    throw RunFailure("cannot create " + name_ + ": " + errorText(errorNumber));
  }
  buffer_ = bufferStream(file_);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      buffer_(std::move(other.buffer_)),
      name_(std::move(other.name_)),
      digest_(other.digest_) {}

int OutputFile::descriptor() const {
#ifdef _WIN32
  return _fileno(file_);
#else
  return fileno(file_);
#endif
}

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
#ifdef _WIN32
    flushed = _commit(_fileno(file_)) == 0;
#else
    flushed = ::fsync(fileno(file_)) == 0;
#endif
    flushError = errno;
  }
  errno = 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed) failWrite(flushError);
  if (!closed) failWrite(errno);
}

void createEmptyFile(const std::string& path) {
  const Opened opened = openRegular(path, Access::kCreateNew, Links::kRefuse);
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

bool writableDirectory(const std::string& path) {
#ifdef _WIN32
  return _access(path.c_str(), 2) == 0;
#else
  return ::access(path.c_str(), W_OK | X_OK) == 0;
#endif
}

bool isLink(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return false;
#else
  FileStatus status;
  return statusOf(path, status) == 0 && S_ISLNK(status.st_mode);
#endif
}

std::optional<std::string> irregularKindOf(const std::string& path, Links links) {
  FileStatus status;
#ifdef _WIN32
  (void)links;
  const int result = statusOf(path, status);
#else
  const int result =
      links == Links::kFollow ? ::stat(path.c_str(), &status) : statusOf(path, status);
#endif
  if (result != 0 || isRegular(status)) return std::nullopt;
  return kindOf(status);
}

}  // namespace dorvex
