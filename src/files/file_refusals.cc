/*
 * Puts into words why a file cannot be written or created, from the system's error number and from
 * what is found at the path. The wording is built in layers: directoryRefusal hands a missing
 * permission to unwritableDirectoryOf, which names the directory and lets unwritableState add its
 * owner or the command that mends it. creationRefusal foretells what a creation would meet, while
 * createEmptyFile attempts it; both take their words from directoryRefusal, so that a forecast and
 * a real failure read alike.
 */
#include "files/file_refusals.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/advice.h"
#include "base/run_failure.h"
#include "platform/file_system.h"
#include "platform/files.h"

namespace dorvex {

namespace {

// `path` as a shell takes it in a command line to copy: quoted where it
// holds anything but the plainest characters.
std::string shellWord(const std::string& path) {
  if (path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                             "0123456789_./-+,:@%") == std::string::npos) {
    return path;
  }
  std::string quoted = "'";
  // Within single quotes only the quote itself is special to a shell, so each one closes the
  // quoting, stands escaped and opens it again: it's becomes 'it'\''s'.
  for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string unwritableState(const std::string& path, int errorNumber, const char* program) {
  const std::string cannot = "cannot be written: " + errorText(errorNumber);
  if ((errorNumber != EACCES && errorNumber != EPERM) || !kFilesHaveOwners) return cannot;
  const std::string at = path.empty() ? "." : path;
  const std::optional<EntryStatus> status = entryStatusAt(at, Links::kFollow);
  if (!status) return cannot;
  if (status->ownerUser == runningUser()) {
    // The owner's write bit is already set, so something else refused the write and chmod u+w
    // would change nothing.
    if (status->permissions & kOwnerWriteBit) return cannot;
    std::error_code ignored;
    // An absolute path lets the command be copied into a shell in another directory. On an error
    // the result is empty, and the path as given is used below.
    const std::string absolute = std::filesystem::absolute(at, ignored).lexically_normal().string();
    return "is read-only: make it writable, chmod u+w " +
           oneLine(shortened(shellWord(absolute.empty() ? path : absolute)));
  }
  const std::string owner = oneLine(userNameOf(status->ownerUser));
  std::string state = cannot + "; it belongs to " + owner;
  if (status->ownerUser != 0) state += ": " + runAsAdvice(program, owner, Advised::kAnyRun);
  return state;
}

std::string unwritableDirectoryOf(const std::string& path, int errorNumber, const char* program) {
  const std::string directory = std::filesystem::path(path).parent_path().string();
  if (directory.empty()) {
    return "the working directory " + shownWorkingDirectory() + " " +
           unwritableState(".", errorNumber, program);
  }
  return "its directory " + locatedName(directory + "/") + " " +
         unwritableState(directory, errorNumber, program);
}

std::string directoryRefusal(const std::string& path, int errorNumber, const char* program) {
  if (errorNumber != EACCES && errorNumber != EPERM) return errorText(errorNumber);
  return unwritableDirectoryOf(path, errorNumber, program);
}

Refusal creationRefusal(const std::string& path, bool replacing, const char* program) {
  namespace fs = std::filesystem;
  if (isLink(path)) {
    // As the opens themselves: a file replaced refuses any link; a file made
    // new finds its name taken by a link that leads nowhere.
    return Refusal(replacing ? kLinkRefusal : kDanglingLinkRefusal);
  }
  if (existsAt(path, Links::kRefuse)) {
    if (const std::optional<std::string> kind = irregularKindOf(path)) {
      return Refusal(notRegularReason(*kind));
    }
    // A regular file already there is in the way only when it must be replaced. errno is that of
    // writableFile, so no other call may come between.
    if (replacing && !writableFile(path)) return Refusal(errorText(errno));
    return {};
  }
  const fs::path parent = fs::path(path).parent_path();
  const std::string directory = parent.empty() ? "." : parent.string();
  // An empty optional is unequal to the text, so a parent that is absent and one that is not a
  // directory both give the reason for ENOENT.
  if (irregularKindOf(directory, Links::kFollow) != "a directory") {
    return Refusal(errorText(ENOENT));
  }
  if (!writableDirectory(directory)) return Refusal(directoryRefusal(path, errno, program));
  return {};
}

Refusal othersEntryRefusal(const std::string& path, const char* program) {
  if (!kFilesHaveOwners) return {};
  const std::size_t slash = path.rfind('/');
  const std::string parent = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  const std::optional<EntryStatus> entry = entryStatusAt(path, Links::kRefuse);
  if (!entry || entry->ownerUser == runningUser()) return {};
  const std::optional<EntryStatus> directory = entryStatusAt(parent, Links::kFollow);
  // Without the sticky bit, the right to write in a directory is enough to remove another user's
  // entry, so its owner does not matter.
  if (!directory || !(directory->permissions & kStickyBit)) return {};
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const bool working = slash == std::string::npos;
  std::error_code error;
  // The slash is left off here and added below: /tmp/NAME gives /tmp/, and /NAME gives an empty
  // place that becomes /.
  const std::string place =
      working ? std::filesystem::current_path(error).string() : path.substr(0, slash);
  return Refusal(inTheWayLine(name, place + "/", entry->directory ? "a directory" : "a file",
                              userNameOf(entry->ownerUser), program, working));
}

void createEmptyFile(const std::string& path, const char* program) {
  using file_system::Access;
  const file_system::Opened opened =
      file_system::openRegular(path, Access::kCreateNew, Links::kRefuse);
  if (opened.descriptor >= 0) {
    file_system::closeDescriptor(opened.descriptor);
    return;
  }
  // The error number counts only when openRegular gave no refusal in words of its own.
  if (opened.refusal.empty() && opened.errorNumber == EEXIST) {
    if (isLink(path)) {
      throw RunFailure("cannot create " + shortened(path) + ": " + kDanglingLinkRefusal);
    }
    return;  // the file appeared meanwhile; it is there as it should be
  }
  throw RunFailure("cannot create " + shortened(path) + ": " +
                   (opened.refusal.empty() ? directoryRefusal(path, opened.errorNumber, program)
                                           : opened.refusal));
}

}  // namespace dorvex
