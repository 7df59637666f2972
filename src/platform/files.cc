#include "platform/files.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/file_system.h"
#include "base/run_failure.h"

namespace dorvex {

namespace file_system {

bool writeAll(int descriptor, const char* bytes, std::size_t count) {
  while (count > 0) {
    const std::ptrdiff_t put = writeSome(descriptor, bytes, count);
    if (put <= 0) {
      if (put == 0) errno = EIO;  // a device that takes nothing, never a loop
      return false;
    }
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}

std::ptrdiff_t readFully(int descriptor, char* out, std::size_t count, bool& ended) {
  std::size_t got = 0;
  while (got < count && !ended) {
    const std::ptrdiff_t part = readSome(descriptor, out + got, count - got);
    if (part < 0) return -1;
    if (part == 0) ended = true;
    got += static_cast<std::size_t>(part);
  }
  return static_cast<std::ptrdiff_t>(got);
}

std::string reasonOf(const Opened& opened) {
  return opened.refusal.empty() ? errorText(opened.errorNumber) : opened.refusal;
}

}  // namespace file_system

using file_system::Access;
using file_system::Opened;
using file_system::reasonOf;

std::string notRegularReason(std::string_view kind) {
  return "it is " + std::string(kind) + ", not a regular file";
}

std::string errorText(int errorNumber) {
  return std::generic_category().message(errorNumber);
}

std::string unwritableDirectoryOf(const std::string& path, int errorNumber) {
  const std::string directory = std::filesystem::path(path).parent_path().string();
  if (directory.empty()) {
    return "the working directory " + shownWorkingDirectory() + " " +
           unwritableState(".", errorNumber);
  }
  return "its directory " + oneLine(shortened(directory + "/")) + " " +
         unwritableState(directory, errorNumber);
}

namespace {

// Why a file cannot be made in its directory, which refused it with
// `errorNumber`: whose the directory is, where a permission is missing.
std::string directoryRefusal(const std::string& path, int errorNumber) {
  if (errorNumber != EACCES && errorNumber != EPERM) return errorText(errorNumber);
  return unwritableDirectoryOf(path, errorNumber);
}

}  // namespace

void createEmptyFile(const std::string& path) {
  const Opened opened = file_system::openRegular(path, Access::kCreateNew, Links::kRefuse);
  if (opened.descriptor >= 0) {
    file_system::closeDescriptor(opened.descriptor);
    return;
  }
  if (opened.refusal.empty() && opened.errorNumber == EEXIST) {
    if (isLink(path)) {
      throw RunFailure("cannot create " + shortened(path) + ": " + kDanglingLinkRefusal);
    }
    return;  // the file appeared meanwhile; it is there as it should be
  }
  throw RunFailure("cannot create " + shortened(path) + ": " +
                   (opened.refusal.empty() ? directoryRefusal(path, opened.errorNumber)
                                           : opened.refusal));
}

std::string shownWorkingDirectory() {
  std::error_code error;
  std::string current = std::filesystem::current_path(error).string();
  if (error || current.empty()) return "./";
  if (current.back() != '/') current += '/';
  return oneLine(shortened(current));
}

std::string directoryOf(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

std::optional<FileIdentity> createNewFile(const std::string& path, const std::string& name) {
  const Opened opened = file_system::openRegular(path, Access::kCreateNew, Links::kRefuse, 0644);
  if (opened.descriptor < 0) {
    if (opened.refusal.empty() && opened.errorNumber == EEXIST) return std::nullopt;
    throw RunFailure("cannot create " + name + ": " + reasonOf(opened));
  }
  file_system::closeDescriptor(opened.descriptor);
  return opened.identity;
}

std::string creationRefusal(const std::string& path, bool replacing) {
  namespace fs = std::filesystem;
  if (isLink(path)) {
    // As the opens themselves: a file replaced refuses any link; a file made
    // new finds its name taken by a link that leads nowhere.
    return replacing ? kLinkRefusal : kDanglingLinkRefusal;
  }
  if (existsAt(path, Links::kRefuse)) {
    if (const std::optional<std::string> kind = irregularKindOf(path)) {
      return notRegularReason(*kind);
    }
    if (replacing && !writableFile(path)) return errorText(errno);
    return "";
  }
  const fs::path parent = fs::path(path).parent_path();
  const std::string directory = parent.empty() ? "." : parent.string();
  if (irregularKindOf(directory, Links::kFollow) != "a directory") return errorText(ENOENT);
  if (!writableDirectory(directory)) return directoryRefusal(path, errno);
  return "";
}

std::string runAsAdvice(std::string_view program, const std::string& user) {
  const std::string run = "run " + std::string(program) + " as ";
  if (user.empty()) return run + "the board's user, or with --user USER";
  return run + user + ", or with --user " + user;
}

}  // namespace dorvex
