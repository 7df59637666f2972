/*
 * Does the file work of platform/file_system.h, and the questions about names that follow it, with
 * POSIX calls. A path is first resolved into an At, which holds a directory descriptor and a last
 * name, and the openat, fstatat, unlinkat and faccessat calls then work on that pair. A failed
 * resolution stays in the At as an errno value, which must be looked at before the pair is used;
 * fstatAt does so itself. Once openRegular has given out a descriptor, reading, writing, seeking
 * and closing need no path. Failures come back as errno, a reason or an empty result.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string_view>

#include "platform/path_resolver.h"
#include "base/quoting.h"

namespace dorvex {

namespace {

// The words fit into notRegularReason ("it is a FIFO, not a regular file"). Callers rule out a
// regular file first, as one would fall through to the last line; "a link" comes only from a look
// that did not follow it.
std::string kindOf(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return "a directory";
  if (S_ISFIFO(status.st_mode)) return "a FIFO";
  if (S_ISCHR(status.st_mode)) return "a character device";
  if (S_ISBLK(status.st_mode)) return "a block device";
  if (S_ISSOCK(status.st_mode)) return "a socket";
  if (S_ISLNK(status.st_mode)) return "a link";
  return "not a file";
}

// Both numbers are needed: an inode number is unique only within its device, so inode 12 on two
// devices is two files.
FileIdentity identityOfStatus(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// A name resolved by platform/path_resolver.h, and the one look at it. A guarded
// way's last link is followed by the resolver, so the system follows none.
struct At {
  // Must stay declared before `guarded`, which both constructors initialise from it.
  ResolvedPath where;
  bool guarded;

  At(const std::string& path, Links links)
      : where(resolvePath(path, links == Links::kFollow ? LastLink::kFollow : LastLink::kKeep)),
        guarded(where.walked) {}
  explicit At(ResolvedPath resolved) : where(std::move(resolved)), guarded(where.walked) {}

  // fstatat at the name; false with errno set. A guarded way's last look
  // serves, where the walk took one.
  bool fstatAt(struct stat& status, bool followLink) const {
    if (where.errorNumber != 0) {
      errno = where.errorNumber;
      return false;
    }
    // The walk's own look is answered from, without another system call and whatever `followLink`
    // says. Fields not copied here read as zero, so a caller that needs one more must have it
    // copied too.
    if (where.lastStat.found) {
      status = {};
      status.st_mode = static_cast<mode_t>(where.lastStat.mode);
      status.st_uid = static_cast<uid_t>(where.lastStat.ownerUser);
      status.st_size = static_cast<off_t>(where.lastStat.sizeBytes);
      status.st_dev = static_cast<dev_t>(where.lastStat.device);
      status.st_ino = static_cast<ino_t>(where.lastStat.inode);
      status.st_nlink = static_cast<nlink_t>(where.lastStat.links);
      return true;
    }
    // `followLink` counts only on an unguarded way; on a guarded one a link at the last name is
    // reported as a link.
    return ::fstatat(where.directory, where.name.c_str(), &status,
                     followLink && !guarded ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
  }
  int dir() const { return where.directory; }
  const char* name() const { return where.name.c_str(); }
};

}  // namespace

namespace file_system {

const bool kNamesMatchInAnyCase = false;

// Opens first and judges afterwards by fstat on the descriptor, so that the file checked is the
// file used even if the name changes meanwhile. The result has a descriptor of 0 or more only when
// every step succeeded; otherwise it stays -1.
Opened openRegular(const std::string& path, Access access, Links links,
                   std::uint32_t permissions) {
  Opened opened;
  int flags = O_CLOEXEC | O_NOCTTY;
  if (access == Access::kRead) flags |= O_RDONLY | O_NONBLOCK;
  // O_TRUNC is left out on purpose: the file is emptied further down, once fstat has shown that it
  // is a regular one.
  if (access == Access::kReplace) flags |= O_WRONLY | O_CREAT | O_NONBLOCK;
  if (access == Access::kCreateNew) flags |= O_WRONLY | O_CREAT | O_EXCL;
  const bool noFollow = links == Links::kRefuse || access == Access::kCreateNew;
  const At at(path, noFollow ? Links::kRefuse : Links::kFollow);
  if (at.where.errorNumber != 0) {
    opened.errorNumber = at.where.errorNumber;
    return opened;
  }
  if (noFollow || at.guarded) flags |= O_NOFOLLOW;
  const int descriptor = ::openat(at.dir(), at.name(), flags, static_cast<mode_t>(permissions));
  struct stat status;
  if (descriptor < 0) {
    // Kept at once, because the looks below may set errno themselves.
    opened.errorNumber = errno;
    if (opened.errorNumber == ELOOP && at.fstatAt(status, false) && S_ISLNK(status.st_mode)) {
      opened.refusal = kLinkRefusal;
      return opened;
    }
    // A directory, or a FIFO that no one reads, is named for what it is
    // (what a followed link leads to, for a link).
    const bool looked = at.fstatAt(status, !noFollow);
    // ENOENT and EEXIST keep their plain error number: createNewFile tells a name already taken by
    // EEXIST with no refusal. A FIFO without a reader, opened for writing, fails with ENXIO
    // instead and is named as a FIFO here.
    if (opened.errorNumber != ENOENT && opened.errorNumber != EEXIST && looked &&
        !S_ISREG(status.st_mode)) {
      opened.refusal = notRegularReason(kindOf(status));
    }
    return opened;
  }
  // Undoes the open. Only kCreateNew removes the name, since O_EXCL proves that this call made the
  // file; under kReplace it may have been there before. Callers pass errno as an argument, so it
  // is read before the close can change it.
  const auto refuse = [&](std::string why, int errorNumber) {
    ::close(descriptor);
    if (access == Access::kCreateNew) ::unlinkat(at.dir(), at.name(), 0);
    opened.refusal = std::move(why);
    opened.errorNumber = errorNumber;
    return opened;
  };
  if (::fstat(descriptor, &status) != 0) return refuse("", errno);
  if (!S_ISREG(status.st_mode)) return refuse(notRegularReason(kindOf(status)), 0);
  if (access == Access::kReplace && ::ftruncate(descriptor, 0) != 0) return refuse("", errno);
  // Reads and writes block as usual: of the flags F_SETFL changes, the file was
  // opened with O_NONBLOCK alone.
  if (access != Access::kCreateNew && ::fcntl(descriptor, F_SETFL, 0) != 0) {
    return refuse("", errno);
  }
  opened.identity = identityOfStatus(status);
  opened.ownerUser = static_cast<std::uint32_t>(status.st_uid);
  // Drops the file type bits: a mode of 0100644 gives 0644.
  opened.permissions = static_cast<std::uint32_t>(status.st_mode & 07777);
  // `status` predates the ftruncate, so its size would be out of date for kReplace.
  opened.sizeBytes = access == Access::kRead ? static_cast<std::uint64_t>(status.st_size) : 0;
  opened.descriptor = descriptor;
  return opened;
}

std::ptrdiff_t readSome(int descriptor, char* out, std::size_t count) {
  for (;;) {
    const ssize_t got = ::read(descriptor, out, count);
    // errno means something only after a negative result; 0 is the end of the file and is returned
    // as it is.
    if (got >= 0 || errno != EINTR) return got;
  }
}

std::ptrdiff_t writeSome(int descriptor, const char* bytes, std::size_t count) {
  for (;;) {
    const ssize_t put = ::write(descriptor, bytes, count);
    if (put >= 0 || errno != EINTR) return put;
  }
}

bool seekTo(int descriptor, std::uint64_t offset) {
  return ::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::optional<FileIdentity> identityOf(int descriptor) {
  struct stat status;
  if (::fstat(descriptor, &status) != 0) return std::nullopt;
  return identityOfStatus(status);
}

bool flushToDisk(int descriptor) { return ::fsync(descriptor) == 0; }

bool closeDescriptor(int descriptor) {
  // After a close the system broke off, the descriptor is gone already.
  return ::close(descriptor) == 0 || errno == EINTR;
}

Stat statAt(const std::string& path) { return statAt(resolvePath(path, LastLink::kFollow)); }

Stat statAt(const ResolvedPath& where) {
  Stat result;
  struct stat status;
  if (!At(where).fstatAt(status, true)) {
    // For ENOENT the result keeps its initial kMissing, so a name that is not there is no error.
    if (errno != ENOENT) {
      result.found = Stat::Found::kError;
      result.error = errorText(errno);
    }
    return result;
  }
  if (!S_ISREG(status.st_mode)) {
    result.found = Stat::Found::kOther;
    result.kind = kindOf(status);
    return result;
  }
  result.found = Stat::Found::kRegular;
  result.sizeBytes = static_cast<std::uint64_t>(status.st_size);
  return result;
}

Refusal removeUnlessDirectory(const std::string& path) {
  const At at(path, Links::kRefuse);
  struct stat status;
  if (!at.fstatAt(status, false)) return {};
  if (S_ISDIR(status.st_mode)) return Refusal(notRegularReason("a directory"));
  // ENOENT here means that the name went away after the look, which is the outcome wanted.
  if (::unlinkat(at.dir(), at.name(), 0) != 0 && errno != ENOENT) return Refusal(errorText(errno));
  return {};
}

bool removeFile(const std::string& path) {
  const At at(path, Links::kRefuse);
  if (at.where.errorNumber != 0) {
    errno = at.where.errorNumber;
    return false;
  }
  return ::unlinkat(at.dir(), at.name(), 0) == 0;
}

bool appendNamesIn(const std::string& directory, std::string& names) {
  Descriptor opened = openResolvedDirectory(directory);
  if (opened.get() < 0) return false;
  // On failure the descriptor still belongs to `opened`, which closes it; on success closedir
  // will, hence the release below.
  DIR* listed = ::fdopendir(opened.get());
  if (listed == nullptr) return false;
  opened.release();  // the listing's now
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // must be zero before the loop.
  errno = 0;
  while (const struct dirent* entry = ::readdir(listed)) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") {
      names += name;
      names += '\0';
    }
  }
  const bool whole = errno == 0;
  ::closedir(listed);
  return whole;
}

void randomBytes(unsigned char* out, std::size_t count) {
  // The system call, which the C++ library's random device may take much
  // longer to reach (a hardware seed instruction, retried).
  if (::getentropy(out, count) == 0) return;
  // Reached only when getentropy fails, as it does for more than 256 bytes. Each draw gives one
  // byte, its low eight bits.
  std::random_device random;
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<unsigned char>(random());
}

}  // namespace file_system

const bool kFilesHaveOwners = true;

std::optional<EntryStatus> entryStatusAt(const std::string& path, Links links) {
  struct stat status;
  if (!At(path, links).fstatAt(status, links == Links::kFollow)) return std::nullopt;
  EntryStatus entry;
  if (!S_ISREG(status.st_mode)) entry.irregularKind = kindOf(status);
  entry.directory = S_ISDIR(status.st_mode);
  entry.ownerUser = static_cast<std::uint32_t>(status.st_uid);
  entry.permissions = static_cast<std::uint32_t>(status.st_mode & 07777);
  entry.links = static_cast<std::uint64_t>(status.st_nlink);
  return entry;
}

std::uint32_t runningUser() { return static_cast<std::uint32_t>(::geteuid()); }

// Looks at the name without following a last link, so a link gives its own identity, not its
// target's.
std::optional<FileIdentity> identityAt(const std::string& path) {
  struct stat status;
  if (!At(path, Links::kRefuse).fstatAt(status, false)) return std::nullopt;
  return identityOfStatus(status);
}

namespace {

bool accessible(const std::string& path, int mode) {
  const At at(path, Links::kFollow);
  if (at.where.errorNumber != 0) {
    errno = at.where.errorNumber;
    return false;
  }
  return ::faccessat(at.dir(), at.name(), mode, 0) == 0;
}

}  // namespace

std::string userNameOf(std::uint32_t user) {
  // The entry belongs to the C library and a later lookup may overwrite it, so the name is copied
  // out. A user without an entry is shown by number, as in "user 1042".
  if (const passwd* found = ::getpwuid(static_cast<uid_t>(user))) return found->pw_name;
  return "user " + std::to_string(user);
}

std::string runningUserName() { return userNameOf(static_cast<std::uint32_t>(::geteuid())); }

bool writableDirectory(const std::string& path) {
  // Making or removing an entry takes search permission as well as write permission. An empty path
  // stands for the current directory.
  return accessible(path.empty() ? "." : path, W_OK | X_OK);
}

bool writableFile(const std::string& path) { return accessible(path, W_OK); }

namespace {

// `path` as a shell reads it back in a command the operator may paste.

}  // namespace

bool isLink(const std::string& path) {
  struct stat status;
  return At(path, Links::kRefuse).fstatAt(status, false) && S_ISLNK(status.st_mode);
}

// `links` decides the answer for a link that leads nowhere: with kRefuse the link itself exists,
// with kFollow nothing does.
bool existsAt(const std::string& path, Links links) {
  struct stat status;
  return At(path, links).fstatAt(status, links == Links::kFollow);
}

// Nothing is returned both for a regular file and for a name that could not be looked at, so an
// empty result does not prove that a file is there.
std::optional<std::string> irregularKindOf(const std::string& path, Links links) {
  struct stat status;
  if (!At(path, links).fstatAt(status, links == Links::kFollow) || S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return kindOf(status);
}

}  // namespace dorvex
