/*
 * Holds what the platforms share: loops that turn partial reads and writes into whole ones, the
 * wording of paths and errors for the operator, and the creation of a new file. The loops rest on
 * readSome and writeSome, and createNewFile on openRegular, whose result it turns into an
 * identity, an empty result or a RunFailure.
 */
#include "platform/files.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/file_system.h"
#include "base/run_failure.h"

namespace dorvex {

namespace file_system {

// If a write takes 4 of 10 bytes, the next is given the 6 that remain. After a failure, part of
// the bytes may already be written.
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
  // `ended` is never cleared here: the caller starts it as false, and once it is true further
  // calls return 0 without reading.
  while (got < count && !ended) {
    const std::ptrdiff_t part = readSome(descriptor, out + got, count - got);
    if (part < 0) return -1;
    if (part == 0) ended = true;
    got += static_cast<std::size_t>(part);
  }
  return static_cast<std::ptrdiff_t>(got);
}

// The program's own reason comes first, as an error number may be set beside it.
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

std::string shownWorkingDirectory() {
  std::error_code error;
  std::string current = std::filesystem::current_path(error).string();
  if (error || current.empty()) return "./";
  // The root already ends in a slash and gets no second one.
  if (current.back() != '/') current += '/';
  return oneLine(shortened(current));
}

std::string locatedName(const std::string& path) {
  if (std::filesystem::path(path).is_absolute()) return oneLine(shortened(path));
  return oneLine(shortened(path)) + " (in " + shownWorkingDirectory() + ")";
}

std::string directoryOf(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  // "msgs/M0003.HDR" gives "msgs"; a bare "M0003.HDR" gives ".".
  return parent.empty() ? "." : parent;
}

std::optional<FileIdentity> createNewFile(const std::string& path, const std::string& name) {
  const Opened opened = file_system::openRegular(path, Access::kCreateNew, Links::kRefuse, 0644);
  if (opened.descriptor < 0) {
    // A name already taken is an ordinary answer, left to the caller; any other failure throws.
    if (opened.refusal.empty() && opened.errorNumber == EEXIST) return std::nullopt;
    throw RunFailure("cannot create " + name + ": " + reasonOf(opened));
  }
  file_system::closeDescriptor(opened.descriptor);
  return opened.identity;
}

}  // namespace dorvex
