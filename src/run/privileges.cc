#include "run/privileges.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "run/file_names.h"
#include "run/files.h"
#include "run/run_failure.h"

namespace dorvex {

namespace {

// The directory of the file `path` names, "." for none.
std::string directoryOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

#ifndef _WIN32

// Links followed at most, as the system does.
constexpr int kMaxLinks = 40;

// A descriptor that only names a directory, where the system has them.
#ifdef O_PATH
constexpr int kPathOnly = O_PATH;
#else
constexpr int kPathOnly = O_RDONLY;
#endif

std::string userName(uid_t uid) {
  if (const passwd* user = ::getpwuid(uid)) return user->pw_name;
  return "user " + std::to_string(uid);
}

std::string groupName(gid_t gid) {
  if (const group* found = ::getgrgid(gid)) return found->gr_name;
  return std::to_string(gid);
}

std::deque<std::string> componentsOf(const std::string& path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// A descriptor that closes itself.
class Descriptor {
 public:
  explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  void reset(int descriptor = -1) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = descriptor;
  }
  int get() const { return descriptor_; }
  int release() { return std::exchange(descriptor_, -1); }

 private:
  int descriptor_;
};

// Where the walk from / has come: the names of the directories entered, and
// how the operator knows the place.
class Place {
 public:
  Place(std::size_t workingDepth, bool relative)
      : workingDepth_(workingDepth), asWritten_(relative) {}

  void enter(const std::string& name) { names_.push_back(name); }
  void leave() {
    if (!names_.empty()) names_.pop_back();
    if (names_.size() <= workingDepth_) asWritten_ = false;
  }
  void restartAtRoot() {
    names_.clear();
    asWritten_ = false;
  }
  // The place as a directory ("msgs/", "/srv/bbs/"), or `name` in it.
  std::string shown(const std::string& name = "") const {
    std::string text;
    std::size_t first = 0;
    if (asWritten_ && names_.size() > workingDepth_) {
      first = workingDepth_;
    } else {
      text = "/";
    }
    for (std::size_t i = first; i < names_.size(); ++i) text += names_[i] + "/";
    return text + name;
  }

 private:
  std::vector<std::string> names_;
  std::size_t workingDepth_;  // names of the working directory
  bool asWritten_;            // still inside the working directory as written
};

// Climbs from the working directory through ".." to the root directory,
// reached so and not by its name (an emulator may show another directory
// as "/"); its descriptor, or -1 with errno set. The status of every
// directory on the way, the working directory first and the root last,
// goes to `way` when it is given.
int climbToRoot(std::vector<struct stat>* way = nullptr) {
  Descriptor at(::open(".", kPathOnly | O_DIRECTORY | O_CLOEXEC));
  struct stat here;
  if (at.get() < 0 || ::fstat(at.get(), &here) != 0) return -1;
  for (int depth = 0; depth < 4096; ++depth) {
    if (way != nullptr) way->push_back(here);
    Descriptor parent(::openat(at.get(), "..", kPathOnly | O_DIRECTORY | O_CLOEXEC));
    struct stat above;
    if (parent.get() < 0 || ::fstat(parent.get(), &above) != 0) return -1;
    if (here.st_dev == above.st_dev && here.st_ino == above.st_ino) return at.release();
    at.reset(parent.release());
    here = above;
  }
  errno = ELOOP;
  return -1;
}

std::string advice(const std::string& user) {
  return "run dorvex as " + user + ", or with --user " + user;
}

// The refusal of the directory `status` at `place`, or empty.
std::string refusalOf(const struct stat& status, const std::string& place) {
  if (status.st_uid != 0) {
    const std::string owner = userName(status.st_uid);
    return shortened(place) + " can be written by " + owner + ": " + advice(owner);
  }
  // A sticky directory lets each user change only what is theirs; what the
  // run reaches through it is checked in its turn.
  if (status.st_mode & S_ISVTX) return "";
  const char* const kAnyAdvice = ": run dorvex as the board's user, or with --user USER";
  if (status.st_mode & S_IWOTH) {
    return shortened(place) + " can be written by every user" + kAnyAdvice;
  }
  if (status.st_mode & S_IWGRP) {
    return shortened(place) + " can be written by the group " + groupName(status.st_gid) +
           kAnyAdvice;
  }
  return "";
}

// The working directory and every directory above it, from the root down,
// as a walk from / would look at them, taken on the way up through "..":
// each refused as refusalOf refuses it. Nothing when the way up is not the
// way `working` (the names of the working directory) says, which the walk
// from / then takes instead.
std::optional<std::string> refusalOfWayToWorkingDirectory(
    const std::deque<std::string>& working, std::size_t workingDepth) {
  std::vector<struct stat> way;  // from the working directory up
  const Descriptor root(climbToRoot(&way));
  if (root.get() < 0 || way.size() != working.size() + 1) return std::nullopt;
  Place place(workingDepth, true);
  for (std::size_t depth = 0; depth < way.size(); ++depth) {
    if (depth > 0) place.enter(working[depth - 1]);
    const struct stat& status = way[way.size() - 1 - depth];
    if (std::string refusal = refusalOf(status, place.shown()); !refusal.empty()) return refusal;
  }
  return std::string();
}

#endif

}  // namespace

#ifdef _WIN32

bool runsAsRoot() { return false; }

UserChange actAsUser(const std::string& name, std::string& why) {
  (void)name;
  why = "--user is not available on Windows";
  return UserChange::kUsageError;
}

// No root, so no directory to refuse.
std::string refusalOfDirectory(const std::string& directory, bool fromWorkingDirectory) {
  (void)directory;
  (void)fromWorkingDirectory;
  return "";
}

#else

bool runsAsRoot() {
  return ::geteuid() == 0;
}

UserChange actAsUser(const std::string& name, std::string& why) {
  const std::string shown = "--user " + oneLine(shortened(name));
  errno = 0;
  const passwd* user = ::getpwnam(name.c_str());
  if (user == nullptr) {
    // The user databases say "not found" in several ways; these are real
    // failures to look.
    const bool lookFailed = errno == EIO || errno == EINTR || errno == EMFILE ||
                            errno == ENFILE || errno == ENOMEM || errno == ERANGE;
    why = shown + ": " + (lookFailed ? errorText(errno) : std::string("no such user"));
    return UserChange::kFailed;
  }
  const uid_t uid = user->pw_uid;
  const gid_t gid = user->pw_gid;
  if (::geteuid() != 0) {
    if (uid == ::geteuid()) return UserChange::kDone;
    why = shown + ": only root may run dorvex as another user";
    return UserChange::kUsageError;
  }
  if (uid == 0) return UserChange::kDone;
  if (::initgroups(user->pw_name, gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
    why = shown + ": cannot act as that user: " + errorText(errno);
    return UserChange::kFailed;
  }
  if (::setuid(0) == 0 || ::geteuid() != uid || ::getuid() != uid || ::getegid() != gid ||
      ::getgid() != gid) {
    why = shown + ": root could be regained after acting as that user";
    return UserChange::kFailed;
  }
  return UserChange::kDone;
}

std::string refusalOfDirectory(const std::string& directory, bool fromWorkingDirectory) {
  std::deque<std::string> pending = componentsOf(directory);
  std::size_t workingDepth = 0;
  const bool relative = directory.empty() || directory.front() != '/';
  std::deque<std::string> working;
  if (relative) {
    std::error_code error;
    const std::string path = std::filesystem::current_path(error).string();
    if (error) return "cannot check the working directory for a root run: " + error.message();
    working = componentsOf(path);
    workingDepth = working.size();
  }
  Place place(workingDepth, relative);
  // The root directory, opened when the walk starts there or a link leads
  // there.
  Descriptor root;
  const auto atRoot = [&root] {
    if (root.get() < 0) root.reset(climbToRoot());
    return root.get() < 0 ? -1 : ::dup(root.get());
  };
  Descriptor at;
  struct stat status;
  if (relative && !fromWorkingDirectory) {
    // The way to the working directory, looked at on the way up from it.
    if (const std::optional<std::string> refusal =
            refusalOfWayToWorkingDirectory(working, workingDepth)) {
      if (!refusal->empty()) return *refusal;
      fromWorkingDirectory = true;
    }
  }
  if (relative && fromWorkingDirectory) {
    // The way to the working directory was looked at already: start there.
    at.reset(::open(".", kPathOnly | O_DIRECTORY | O_CLOEXEC));
    if (at.get() < 0) return "cannot check the working directory for a root run: " + errorText(errno);
    for (const std::string& name : working) place.enter(name);
  } else {
    at.reset(atRoot());
    if (at.get() < 0 || ::fstat(at.get(), &status) != 0) {
      return "cannot check the directories of a root run: " + errorText(errno);
    }
    pending.insert(pending.begin(), working.begin(), working.end());
    if (std::string refusal = refusalOf(status, place.shown()); !refusal.empty()) return refusal;
  }
  for (int links = 0; !pending.empty();) {
    const std::string name = pending.front();
    pending.pop_front();
    if (name == ".") continue;
    if (::fstatat(at.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      // A directory that does not exist fails the run where it is needed.
      if (errno == ENOENT || errno == ENOTDIR) return "";
      return "cannot check " + shortened(place.shown(name)) + " for a root run: " +
             errorText(errno);
    }
    if (S_ISLNK(status.st_mode)) {
      if (status.st_uid != 0) {
        const std::string owner = userName(status.st_uid);
        return shortened(place.shown(name)) + " is a link that belongs to " + owner + ": " +
               advice(owner);
      }
      if (++links > kMaxLinks) return "";
      std::string target(4096, '\0');
      const ssize_t length = ::readlinkat(at.get(), name.c_str(), target.data(), target.size());
      if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return "";
      target.resize(static_cast<std::size_t>(length));
      std::deque<std::string> names = componentsOf(target);
      pending.insert(pending.begin(), names.begin(), names.end());
      if (target.front() == '/') {
        at.reset(atRoot());
        if (at.get() < 0) return "cannot check the directories of a root run: " + errorText(errno);
        place.restartAtRoot();
      }
      continue;
    }
    if (!S_ISDIR(status.st_mode)) return "";
    at.reset(::openat(at.get(), name.c_str(), kPathOnly | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (at.get() < 0 || ::fstat(at.get(), &status) != 0) {
      return "cannot check " + shortened(place.shown(name)) + " for a root run: " +
             errorText(errno);
    }
    if (name == "..") {
      place.leave();
    } else {
      place.enter(name);
    }
    if (std::string refusal = refusalOf(status, place.shown()); !refusal.empty()) {
      return refusal;
    }
  }
  return "";
}

#endif

bool enterDirectory(const std::string& directory, std::string& why) {
  std::error_code error;
  std::filesystem::current_path(directory, error);
  if (!error) return true;
  why = "cannot work in " + oneLine(shortened(directory)) + ": " + error.message();
  return false;
}

void refuseUnsafeWorkingDirectory() {
  if (!runsAsRoot()) return;
  if (std::string refusal = refusalOfDirectory("."); !refusal.empty()) {
    throw RunFailure(refusal);
  }
}

void refuseUnsafeBoardDirectories(const Settings& settings) {
  if (!runsAsRoot()) return;
  // The directories of MCONF.DAT and of the bulletin; the working
  // directory, or one named twice, is looked at once.
  std::vector<std::string> looked = {"."};
  for (const std::string& file :
       {settings.MessageBasePath + "MCONF.DAT", settings.BulletinPath + ".BBS"}) {
    const std::string directory = directoryOf(file);
    if (std::find(looked.begin(), looked.end(), directory) != looked.end()) continue;
    looked.push_back(directory);
    if (std::string refusal = refusalOfDirectory(directory, true); !refusal.empty()) {
      throw RunFailure(refusal);
    }
  }
}

}  // namespace dorvex
