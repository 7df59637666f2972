/*
 * Does the same work as the POSIX implementation with the Microsoft C runtime's descriptor calls,
 * and with Win32 calls where sizes and attributes are asked for. Paths go to the system as they
 * are given, without a resolver, and the link options are ignored. Owners, permission bits and
 * file identities are not read: those fields keep their initial values, and code that compares
 * identities sees all files as equal. C runtime failures are errno values, whereas statAt gets
 * Win32 error codes, which need a different message table.
 */
#include "platform/file_system.h"
#include "platform/path_resolver.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <random>
#include <filesystem>
#include <system_error>

namespace dorvex {

namespace {

using FileStatus = struct _stat64;

bool isRegular(const FileStatus& status) { return (status.st_mode & _S_IFMT) == _S_IFREG; }

// Knows only two kinds, so anything but a directory is called a device; callers rule out regular
// files first.
std::string kindOf(const FileStatus& status) {
  return (status.st_mode & _S_IFMT) == _S_IFDIR ? "a directory" : "a device";
}

}  // namespace

namespace file_system {

const bool kNamesMatchInAnyCase = true;

// Opens, then checks the open descriptor, and returns a descriptor only if every step succeeded.
// `identity`, `ownerUser` and `permissions` keep their defaults.
Opened openRegular(const std::string& path, Access access, Links links,
                   std::uint32_t permissions) {
  (void)links;  // no links to follow or refuse
  (void)permissions;  // no owner's and others' bits
  Opened opened;
  // Without _O_BINARY the runtime would translate line ends and take a Ctrl-Z byte for the end of
  // a file, which would spoil byte counts and offsets.
  int flags = _O_BINARY;
  if (access == Access::kRead) flags |= _O_RDONLY;
  // _O_TRUNC is left out so that nothing is emptied before the check below; _chsize_s cuts the
  // file to zero bytes afterwards.
  if (access == Access::kReplace) flags |= _O_WRONLY | _O_CREAT;
  if (access == Access::kCreateNew) flags |= _O_WRONLY | _O_CREAT | _O_EXCL;
  const int descriptor = _open(path.c_str(), flags, _S_IREAD | _S_IWRITE);
  FileStatus status;
  if (descriptor < 0) {
    opened.errorNumber = errno;
    // A directory is named for what it is.
    if (opened.errorNumber != ENOENT && opened.errorNumber != EEXIST &&
        _stat64(path.c_str(), &status) == 0 && !isRegular(status)) {
      opened.refusal = notRegularReason(kindOf(status));
    }
    return opened;
  }
  // The file is closed before it is unlinked, as Windows does not delete a file that the runtime
  // still holds open. Only a file that this call created is removed.
  const auto refuse = [&](std::string why, int errorNumber) {
    _close(descriptor);
    if (access == Access::kCreateNew) _unlink(path.c_str());
    opened.refusal = std::move(why);
    opened.errorNumber = errorNumber;
    return opened;
  };
  if (_fstat64(descriptor, &status) != 0) return refuse("", errno);
  if (!isRegular(status)) return refuse(notRegularReason(kindOf(status)), 0);
  if (access == Access::kReplace && _chsize_s(descriptor, 0) != 0) return refuse("", errno);
  opened.sizeBytes = access == Access::kRead ? static_cast<std::uint64_t>(status.st_size) : 0;
  opened.descriptor = descriptor;
  return opened;
}

std::ptrdiff_t readSome(int descriptor, char* out, std::size_t count) {
  // _read takes an unsigned int and returns an int, so one call is held to 0x40000000 bytes (1
  // GiB). A request for 3 GiB gets at most 1 GiB, and readFully asks again for the rest.
  const unsigned int most = count > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(count);
  return _read(descriptor, out, most);
}

std::ptrdiff_t writeSome(int descriptor, const char* bytes, std::size_t count) {
  // The same limit as in readSome; writeAll sends what is left over in further calls.
  const unsigned int most = count > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(count);
  return _write(descriptor, bytes, most);
}

bool seekTo(int descriptor, std::uint64_t offset) {
  return _lseeki64(descriptor, static_cast<long long>(offset), SEEK_SET) >= 0;
}

// The C library has no inode: every file is alike, and the checks of a
// work file rest on its bytes.
std::optional<FileIdentity> identityOf(int descriptor) {
  (void)descriptor;
  return FileIdentity{};
}

bool flushToDisk(int descriptor) { return _commit(descriptor) == 0; }

bool closeDescriptor(int descriptor) { return _close(descriptor) == 0; }

// Uses the resolved name alone; the directory member plays no part here.
Stat statAt(const ResolvedPath& where) { return statAt(where.name); }

Stat statAt(const std::string& path) {
  Stat result;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    const DWORD error = GetLastError();
    // A missing file and a missing directory on the way to it both leave the initial kMissing.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      result.found = Stat::Found::kError;
      // GetLastError's codes are not errno values, so errorText would give the wrong message;
      // system_category knows them.
      result.error = std::system_category().message(static_cast<int>(error));
    }
    return result;
  }
  if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
    result.found = Stat::Found::kOther;
    result.kind = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? "a directory" : "a device";
    return result;
  }
  result.found = Stat::Found::kRegular;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4,294,967,301 bytes.
  result.sizeBytes = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  return result;
}

Refusal removeUnlessDirectory(const std::string& path) {
  FileStatus status;
  if (_stat64(path.c_str(), &status) != 0) return {};
  if ((status.st_mode & _S_IFMT) == _S_IFDIR) return Refusal(notRegularReason("a directory"));
  // A file that vanished after the look counts as removed.
  if (_unlink(path.c_str()) != 0 && errno != ENOENT) return Refusal(errorText(errno));
  return {};
}

bool removeFile(const std::string& path) { return _unlink(path.c_str()) == 0; }

bool appendNamesIn(const std::string& directory, std::string& names) {
  std::error_code error;
  // The iterator leaves out "." and ".." itself. With `error` passed in, a failure to open or
  // advance ends the loop instead of throwing, and the names gathered so far stay in `names`.
  for (std::filesystem::directory_iterator it(directory.empty() ? "." : directory, error), end;
       !error && it != end; it.increment(error)) {
    names += it->path().filename().string();
    names += '\0';
  }
  return !error;
}

void randomBytes(unsigned char* out, std::size_t count) {
  std::random_device random;
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<unsigned char>(random());
}

}  // namespace file_system

const bool kFilesHaveOwners = false;

std::optional<EntryStatus> entryStatusAt(const std::string& path, Links links) {
  (void)links;  // no link to follow
  FileStatus status;
  if (_stat64(path.c_str(), &status) != 0) return std::nullopt;
  // Only the kind and the directory flag are filled in; the owner, permission bits and link count
  // stay at their defaults.
  EntryStatus entry;
  if (!isRegular(status)) entry.irregularKind = kindOf(status);
  entry.directory = (status.st_mode & _S_IFMT) == _S_IFDIR;
  return entry;
}

// The same 0 that openRegular leaves in `ownerUser`, so comparing the two finds no difference.
std::uint32_t runningUser() { return 0; }

std::optional<FileIdentity> identityAt(const std::string& path) {
  FileStatus status;
  if (_stat64(path.c_str(), &status) != 0) return std::nullopt;
  // Tells only that something is there: any two names that exist give equal identities.
  return FileIdentity{};
}

std::string userNameOf(std::uint32_t user) { return "user " + std::to_string(user); }

std::string runningUserName() { return "this user"; }

bool writableDirectory(const std::string& path) { return _access(path.c_str(), 2) == 0; }

bool writableFile(const std::string& path) { return _access(path.c_str(), 2) == 0; }

bool isLink(const std::string& path) {
  (void)path;
  return false;
}

bool existsAt(const std::string& path, Links links) {
  (void)links;
  FileStatus status;
  return _stat64(path.c_str(), &status) == 0;
}

std::optional<std::string> irregularKindOf(const std::string& path, Links links) {
  (void)links;
  FileStatus status;
  if (_stat64(path.c_str(), &status) != 0 || isRegular(status)) return std::nullopt;
  return kindOf(status);
}

}  // namespace dorvex
