// The POSIX resolver: a guarded way is walked by descriptor, one part at a
// time, as the header describes. Directories resolved once are kept open,
// so that a board's header files cost one look each.

#include "platform/path_resolver.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/files.h"
#include "base/advice.h"
#include "base/quoting.h"
#include "base/run_failure.h"

namespace dorvex {

const int kWorkingDirectoryDescriptor = AT_FDCWD;

namespace {

// Links followed at most, as the system does.
constexpr int kMaxLinks = 40;

// A descriptor that only names a directory, where the system has them.
#ifdef O_PATH
constexpr int kPathOnly = O_PATH;
#else
constexpr int kPathOnly = O_RDONLY;
#endif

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

// Where a walk has come: the names of the directories entered from /, and
// how the operator knows the place.
class Place {
 public:
  Place() = default;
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
  // Whether the place is the working directory itself.
  bool isWorkingDirectory() const { return asWritten_ && names_.size() == workingDepth_; }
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
  std::size_t workingDepth_ = 0;  // names of the working directory
  bool asWritten_ = false;        // still inside the working directory as written
};

// An open directory the resolver keeps: its descriptor, its status when
// opened and its place.
struct Directory {
  int descriptor = -1;
  struct stat status {};
  Place place;
};

}  // namespace

struct PathResolver::State {
  bool guarded = false;
  bool closed = false;  // refuses every way
  std::uint32_t trustedUser = 0;
  const char* program = "dorvex";
  std::mutex mutex;      // the directories below, from any thread
  std::mutex rootMutex;  // the root directory's making, from any thread
  std::unique_ptr<Directory> root;
  std::unique_ptr<Directory> working;
  // Directories resolved by the part of a name before its last one.
  std::map<std::string, std::unique_ptr<Directory>> resolved;
  // Directories that walks through links ended in.
  std::vector<int> reached;

  ~State() {
    for (auto* directory : {&root, &working}) {
      if (*directory) ::close((*directory)->descriptor);
    }
    for (auto& [name, directory] : resolved) ::close(directory->descriptor);
    for (const int descriptor : reached) ::close(descriptor);
  }
  // Whether only root or the trusted user can be behind `user`.
  bool trusts(uid_t user) const { return user == 0 || user == trustedUser; }
};

namespace {

using Resolver = PathResolver::State;

// Both programs take --user.
std::string advice(const Resolver& r, const std::string& user) {
  return runAsAdvice(r.program, user);
}

std::string adviceForAnyUser(const Resolver& r) { return runAsAdvice(r.program); }

[[noreturn]] void refuse(const std::string& line) { throw RunFailure(line); }

// Refuses the directory `status` at `place` when a user other than root can
// change it. A sticky directory that root owns lets each user change only
// what is theirs; what the walk reaches through it is checked in its turn.
void refuseUnsafeDirectory(const Resolver& r, const struct stat& status, const Place& place) {
  const std::string shown = oneLine(shortened(place.shown()));
  if (!r.trusts(status.st_uid)) {
    const std::string owner = userNameOf(status.st_uid);
    refuse(shown + " can be written by " + owner + ": " + advice(r, owner));
  }
  if (status.st_mode & S_ISVTX) return;
  if (status.st_mode & S_IWOTH) {
    refuse(shown + " can be written by every user: " + adviceForAnyUser(r));
  }
  if (status.st_mode & S_IWGRP) {
    refuse(shown + " can be written by the group " + groupName(status.st_gid) + ": " +
           adviceForAnyUser(r));
  }
}

// Refuses what another user put at the name `name` of the sticky directory
// at `place`: there it can stop a run, never change what the run writes.
// A file of root's there with more than one link may be such a user's hard
// link to any file of root's (where the system does not protect them), and
// is refused too.
void refuseOthersEntry(const Resolver& r, const struct stat& directory, const struct stat& entry,
                       const std::string& name, const Place& place) {
  if (!(directory.st_mode & S_ISVTX)) return;
  if (r.trusts(entry.st_uid)) {
    if (S_ISREG(entry.st_mode) && entry.st_nlink > 1 && (directory.st_mode & (S_IWGRP | S_IWOTH))) {
      refuse(oneLine(shortened(place.shown(name))) + " has " + std::to_string(entry.st_nlink) +
             " links, in a directory that other users may write: a root run takes no file "
             "there with more than one, which may be another user's link to a file of root's: " +
             adviceForAnyUser(r));
    }
    return;
  }
  const char* const kind = S_ISDIR(entry.st_mode)   ? "a directory"
                           : S_ISLNK(entry.st_mode) ? "a link"
                                                    : "a file";
  refuse(inTheWayLine(name, place.shown(), kind, userNameOf(entry.st_uid), r.program,
                      place.isWorkingDirectory()));
}

// Climbs from the working directory through ".." to the root directory,
// reached so and not by its name (an emulator may show another directory
// as "/"); its descriptor, or -1 with errno set. The status of every
// directory on the way, the working directory first and the root last,
// goes to `way` when it is given.
int climbToRoot(std::vector<struct stat>* way) {
  file_system::Descriptor at(::open(".", kPathOnly | O_DIRECTORY | O_CLOEXEC));
  struct stat here;
  if (at.get() < 0 || ::fstat(at.get(), &here) != 0) return -1;
  for (int depth = 0; depth < 4096; ++depth) {
    if (way != nullptr) way->push_back(here);
    file_system::Descriptor parent(::openat(at.get(), "..", kPathOnly | O_DIRECTORY | O_CLOEXEC));
    struct stat above;
    if (parent.get() < 0 || ::fstat(parent.get(), &above) != 0) return -1;
    if (here.st_dev == above.st_dev && here.st_ino == above.st_ino) return at.release();
    at.reset(parent.release());
    here = above;
  }
  errno = ELOOP;
  return -1;
}

[[noreturn]] void failToCheck(const std::string& what, int errorNumber) {
  refuse("cannot check " + what + " for a root run: " + errorText(errorNumber));
}

Directory& rootDirectory(Resolver& r) {
  const std::lock_guard<std::mutex> lock(r.rootMutex);
  if (!r.root) {
    auto root = std::make_unique<Directory>();
    root->descriptor = climbToRoot(nullptr);
    if (root->descriptor < 0 || ::fstat(root->descriptor, &root->status) != 0) {
      failToCheck("the root directory", errno);
    }
    refuseUnsafeDirectory(r, root->status, root->place);
    r.root = std::move(root);
  }
  return *r.root;
}

struct Walked {
  int directory = -1;
  bool ownsDirectory = false;  // the walk opened it
  std::string name;
  int errorNumber = 0;
  Place place;
  ResolvedPath::Stat lastStat;
};

ResolvedPath::Stat statOf(const struct stat& status) {
  return {true,
          static_cast<std::uint32_t>(status.st_mode),
          static_cast<std::uint32_t>(status.st_uid),
          static_cast<std::uint64_t>(status.st_size),
          static_cast<std::uint64_t>(status.st_dev),
          static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::uint64_t>(status.st_nlink)};
}

// Walks `pending` from `start`, refusing every unsafe directory and link on
// the way, as the header describes; ends at the last part's directory and
// that part, or at "." for a way that ends in a directory.
Walked walk(Resolver& r, const Directory& start, std::deque<std::string> pending, LastLink last) {
  Walked walked;
  walked.directory = start.descriptor;
  walked.place = start.place;
  file_system::Descriptor opened;
  struct stat here = start.status;
  const auto fail = [&walked](int errorNumber) {
    walked.errorNumber = errorNumber;
    return std::move(walked);
  };
  const auto endAt = [&](std::string name) {
    walked.name = std::move(name);
    walked.ownsDirectory = opened.get() >= 0;
    opened.release();
    return std::move(walked);
  };
  for (int links = 0; !pending.empty();) {
    const std::string name = pending.front();
    pending.pop_front();
    const bool isLast = pending.empty();
    if (name == ".") {
      if (isLast) return endAt(".");
      continue;
    }
    struct stat status;
    if (name != ".." && ::fstatat(walked.directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && isLast) return endAt(name);
      if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return fail(errno);
      failToCheck(oneLine(shortened(walked.place.shown(name))), errno);
    }
    if (name != ".." && S_ISLNK(status.st_mode)) {
      if (isLast && last == LastLink::kKeep) {
        refuseOthersEntry(r, here, status, name, walked.place);
        walked.lastStat = statOf(status);
        return endAt(name);
      }
      if (!r.trusts(status.st_uid)) {
        const std::string owner = userNameOf(status.st_uid);
        refuse(oneLine(shortened(walked.place.shown(name))) + " is a link that belongs to " +
               owner + ": " + advice(r, owner));
      }
      if (++links > kMaxLinks) return fail(ELOOP);
      std::string target(4096, '\0');
      const ssize_t length =
          ::readlinkat(walked.directory, name.c_str(), target.data(), target.size());
      if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
        return fail(length < 0 ? errno : ENAMETOOLONG);
      }
      target.resize(static_cast<std::size_t>(length));
      std::deque<std::string> names = componentsOf(target);
      // A link to a directory, written with a trailing separator or not,
      // leads into it.
      if (isLast && target.back() == '/') names.push_back(".");
      pending.insert(pending.begin(), names.begin(), names.end());
      if (target.front() == '/') {
        const Directory& root = rootDirectory(r);
        opened.reset();
        walked.directory = root.descriptor;
        walked.place.restartAtRoot();
        here = root.status;
      }
      if (pending.empty()) return endAt(".");
      continue;
    }
    if (isLast && name != "..") {
      refuseOthersEntry(r, here, status, name, walked.place);
      walked.lastStat = statOf(status);
      return endAt(name);
    }
    if (name != ".." && !S_ISDIR(status.st_mode)) return fail(ENOTDIR);
    const int next =
        ::openat(walked.directory, name.c_str(), kPathOnly | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      if (errno == ENOENT || errno == ENOTDIR || errno == EACCES) return fail(errno);
      failToCheck(oneLine(shortened(walked.place.shown(name))), errno);
    }
    opened.reset(next);
    walked.directory = next;
    if (::fstat(next, &here) != 0) failToCheck(oneLine(shortened(walked.place.shown(name))), errno);
    if (name == "..") {
      walked.place.leave();
    } else {
      walked.place.enter(name);
    }
    refuseUnsafeDirectory(r, here, walked.place);
    if (isLast) return endAt(".");
  }
  return endAt(".");
}

// The working directory, its way from / looked at: on the way up from it
// through "..", or, where that way is not the one its name says, walked
// from /.
Directory& workingDirectory(Resolver& r) {
  if (r.working) return *r.working;
  char buffer[4097];
  if (::getcwd(buffer, sizeof buffer) == nullptr) {
    refuse(std::string("cannot check the working directory for a root run: ") + errorText(errno));
  }
  const std::deque<std::string> names = componentsOf(buffer);
  auto working = std::make_unique<Directory>();
  working->place = Place(names.size(), true);
  std::vector<struct stat> way;  // from the working directory up
  const file_system::Descriptor climbed(climbToRoot(&way));
  if (climbed.get() >= 0 && way.size() == names.size() + 1) {
    Place place(names.size(), true);
    for (std::size_t depth = 0; depth < way.size(); ++depth) {
      if (depth > 0) place.enter(names[depth - 1]);
      refuseUnsafeDirectory(r, way[way.size() - 1 - depth], place);
    }
    working->descriptor = ::open(".", kPathOnly | O_DIRECTORY | O_CLOEXEC);
    if (working->descriptor < 0 || ::fstat(working->descriptor, &working->status) != 0) {
      refuse(std::string("cannot check the working directory for a root run: ") +
             errorText(errno));
    }
    for (const std::string& name : names) working->place.enter(name);
  } else {
    Directory& root = rootDirectory(r);
    std::deque<std::string> pending = names;
    pending.push_back(".");
    Walked walked = walk(r, root, pending, LastLink::kFollow);
    if (walked.errorNumber != 0) {
      refuse(std::string("cannot check the working directory for a root run: ") +
             errorText(walked.errorNumber));
    }
    working->descriptor = walked.ownsDirectory ? walked.directory : ::dup(walked.directory);
    ::fstat(working->descriptor, &working->status);
    for (const std::string& name : names) working->place.enter(name);
  }
  r.working = std::move(working);
  return *r.working;
}

// The part of `path` before its last part (with its separator), and that
// part; a path that ends in a separator, ".", ".." or nothing names a
// directory, whose last part is then ".".
std::pair<std::string_view, std::string_view> splitLast(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view directory =
      slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return {path, "."};
  return {directory, name};
}

// The directory `directory` (a path's part before its last, as splitLast
// gives it), resolved once; nothing, with `errorNumber`, when its way ends.
// REQUIRES: the resolver's mutex is held.
const Directory* directoryOf(Resolver& r, const std::string& directory, int& errorNumber) {
  // The lookups take the name as it is; a new directory's key is made once.
  if (directory.empty() || directory == "./" || directory == ".") return &workingDirectory(r);
  if (auto found = r.resolved.find(directory); found != r.resolved.end()) {
    return found->second.get();
  }
  const Directory& start = directory.front() == '/' ? rootDirectory(r) : workingDirectory(r);
  std::deque<std::string> pending = componentsOf(directory);
  pending.push_back(".");
  Walked walked = walk(r, start, pending, LastLink::kFollow);
  if (walked.errorNumber != 0) {
    errorNumber = walked.errorNumber;
    return nullptr;
  }
  auto made = std::make_unique<Directory>();
  made->descriptor = walked.ownsDirectory ? walked.directory : ::dup(walked.directory);
  ::fstat(made->descriptor, &made->status);
  made->place = walked.place;
  return (r.resolved[directory] = std::move(made)).get();
}


// The name `name` in the resolved directory `start`: looked at with no
// lock (the scan's threads look at their header files at once), a name that
// is no link (most are) taking that one look; a link walked.
ResolvedPath resolveAt(Resolver& r, const Directory& start, const std::string& name,
                       LastLink last) {
  ResolvedPath resolved;
  resolved.walked = true;
  resolved.name = name;
  if (name != "." && name != "..") {
    struct stat status;
    if (::fstatat(start.descriptor, resolved.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISLNK(status.st_mode) || last == LastLink::kKeep) {
        refuseOthersEntry(r, start.status, status, resolved.name, start.place);
        resolved.directory = start.descriptor;
        resolved.lastStat = statOf(status);
        return resolved;
      }
    } else if (errno == ENOENT) {
      resolved.directory = start.descriptor;
      return resolved;
    }
  }
  Walked walked = walk(r, start, {resolved.name}, last);
  if (walked.errorNumber != 0) {
    resolved.errorNumber = walked.errorNumber;
    return resolved;
  }
  if (walked.ownsDirectory) {
    const std::lock_guard<std::mutex> lock(r.mutex);
    r.reached.push_back(walked.directory);
  }
  resolved.directory = walked.directory;
  resolved.name = walked.name;
  resolved.lastStat = walked.lastStat;
  return resolved;
}

}  // namespace

PathResolver::PathResolver(const char* program)
    : program_(program), state_(std::make_unique<State>()) {}

PathResolver::PathResolver(std::uint32_t trustedUser, const char* program)
    : program_(program), state_(std::make_unique<State>()) {
  state_->guarded = true;
  state_->trustedUser = trustedUser;
  state_->program = program;
}

PathResolver::PathResolver(Closed) : state_(std::make_unique<State>()) {
  state_->guarded = true;
  state_->closed = true;
}

PathResolver::~PathResolver() = default;

void PathResolver::workingDirectoryChanged() const {
  const std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->working) ::close(state_->working->descriptor);
  state_->working.reset();
  for (auto& [name, directory] : state_->resolved) ::close(directory->descriptor);
  state_->resolved.clear();
}

bool PathResolver::guarded() const { return state_->guarded; }

bool waysNeedAResolver() { return ::geteuid() == 0; }

ResolvedPath PathResolver::resolve(const std::string& path, LastLink last) const {
  Resolver& r = *state_;
  if (r.closed) throw RunFailure(kNoResolverRefusal);
  ResolvedPath resolved;
  if (!r.guarded) {
    resolved.directory = kWorkingDirectoryDescriptor;
    resolved.name = path;
    return resolved;
  }
  const auto [directory, name] = splitLast(path);
  const Directory* start = nullptr;
  {
    const std::lock_guard<std::mutex> lock(r.mutex);
    start = directoryOf(r, std::string(directory), resolved.errorNumber);
  }
  if (start == nullptr) return resolved;
  return resolveAt(r, *start, std::string(name), last);
}

struct PathResolver::DirectoryHandle::State {
  Directory directory;  // the handle's own descriptor, unless unguarded
  std::string prefix;   // unguarded: the directory as written, names joined to it
  int errorNumber = 0;  // why the way to the directory ends, where it does
  ~State() {
    if (directory.descriptor >= 0) ::close(directory.descriptor);
  }
};

PathResolver::DirectoryHandle::DirectoryHandle(std::unique_ptr<State> state)
    : state_(std::move(state)) {}
PathResolver::DirectoryHandle::DirectoryHandle(DirectoryHandle&&) noexcept = default;
PathResolver::DirectoryHandle::~DirectoryHandle() = default;

PathResolver::DirectoryHandle PathResolver::handleOfDirectoryOf(const std::string& path) const {
  Resolver& r = *state_;
  if (r.closed) throw RunFailure(kNoResolverRefusal);
  auto handle = std::make_unique<DirectoryHandle::State>();
  const auto [directory, name] = splitLast(path);
  if (!r.guarded) {
    handle->prefix = std::string(directory);
    return DirectoryHandle(std::move(handle));
  }
  const Directory* start = nullptr;
  int errorNumber = 0;
  {
    const std::lock_guard<std::mutex> lock(r.mutex);
    start = directoryOf(r, std::string(directory), errorNumber);
  }
  if (start == nullptr) {
    // The way ends before the directory: every name in it fails so.
    handle->errorNumber = errorNumber;
    return DirectoryHandle(std::move(handle));
  }
  // Opened from the resolved directory itself, and checked to be it.
  const int own = ::openat(start->descriptor, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat status;
  if (own < 0 || ::fstat(own, &status) != 0 || status.st_dev != start->status.st_dev ||
      status.st_ino != start->status.st_ino) {
    if (own >= 0) ::close(own);
    refuse("cannot open " + shortened(std::string(directory)) +
           ": it changed while it was opened: another program is using it");
  }
  handle->directory.descriptor = own;
  handle->directory.status = start->status;
  handle->directory.place = start->place;
  return DirectoryHandle(std::move(handle));
}

ResolvedPath PathResolver::resolveIn(const DirectoryHandle& directory, const std::string& name,
                                     LastLink last) const {
  Resolver& r = *state_;
  const DirectoryHandle::State& handle = directory.state();
  ResolvedPath resolved;
  if (!r.guarded) {
    resolved.directory = kWorkingDirectoryDescriptor;
    resolved.name = handle.prefix + name;
    return resolved;
  }
  if (handle.directory.descriptor < 0) {
    resolved.errorNumber = handle.errorNumber;
    return resolved;
  }
  return resolveAt(r, handle.directory, name, last);
}

namespace {


// The system's own name of the open directory `descriptor` ("/srv/bbs");
// empty when it cannot tell.
std::string systemNameOf(int descriptor) {
  const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
  std::string name(4096, '\0');
  const ssize_t length = ::readlink(link.c_str(), name.data(), name.size());
  if (length <= 0 || static_cast<std::size_t>(length) == name.size()) return "";
  name.resize(static_cast<std::size_t>(length));
  return name;
}

}  // namespace

PathResolver::Destination PathResolver::resolveDestination(const std::string& path) const {
  Resolver& r = *state_;
  if (r.closed) throw RunFailure(kNoResolverRefusal);
  Destination destination;
  destination.path = path;
  const auto refuse = [&destination](std::string why) {
    destination.refusal = std::move(why);
    return std::move(destination);
  };
  for (int links = 0;; ++links) {
    const auto [directoryPart, namePart] = splitLast(destination.path);
    const std::string directory(directoryPart);
    destination.name = std::string(namePart);
    // The directory the last part lies in: guarded, by the walk and its
    // refusals; unguarded, as the system finds it.
    const Directory* guardedDirectory = nullptr;
    int opened = -1;
    if (r.guarded) {
      {
        const std::lock_guard<std::mutex> lock(r.mutex);
        guardedDirectory = directoryOf(r, directory, destination.errorNumber);
      }
      if (guardedDirectory != nullptr) {
        opened = ::openat(guardedDirectory->descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      }
    } else {
      opened = ::open(directory.empty() ? "." : directory.c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (opened < 0) {
      if (destination.errorNumber == 0) destination.errorNumber = errno;
      // A name the file system cannot hold fails before anything is
      // written, in a check as in a run.
      if (destination.errorNumber == ENAMETOOLONG) return refuse(errorText(ENAMETOOLONG));
      return destination;
    }
    file_system::Descriptor here(opened);
    const std::string systemName = systemNameOf(here.get());
    for (const char* tree : {"/proc", "/dev"}) {
      if (systemName == tree || systemName.starts_with(std::string(tree) + "/")) {
        return refuse(std::string("it leads into ") + tree + ", where no bulletin belongs");
      }
    }
    struct stat directoryStatus;
    struct stat status;
    if (::fstat(here.get(), &directoryStatus) != 0) return refuse(errorText(errno));
    if (::fstatat(here.get(), destination.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENAMETOOLONG) return refuse(errorText(errno));
      destination.directory = file_system::Descriptor(here.release());
      return destination;  // nothing there: the file is made new
    }
    if (r.guarded) {
      refuseOthersEntry(r, directoryStatus, status, destination.name, guardedDirectory->place);
    }
    if (!S_ISLNK(status.st_mode)) {
      destination.stat = statOf(status);
      destination.directory = file_system::Descriptor(here.release());
      return destination;
    }
    if (links == kMaxLinks) return refuse("too many levels of links");
    if (r.guarded && !r.trusts(status.st_uid)) {
      const std::string owner = userNameOf(status.st_uid);
      throw RunFailure(oneLine(shortened(guardedDirectory->place.shown(destination.name))) +
                       " is a link that belongs to " + owner + ": " + advice(r, owner));
    }
    const bool openToAll =
        (directoryStatus.st_mode & S_ISVTX) && (directoryStatus.st_mode & S_IWOTH);
    if (!r.guarded && openToAll && status.st_uid != ::geteuid() &&
        status.st_uid != directoryStatus.st_uid) {
      return refuse("it is a link in a directory that anyone may write (sticky), "
                    "and it belongs to neither this user nor the directory's owner");
    }
    std::string target(4096, '\0');
    const ssize_t length =
        ::readlinkat(here.get(), destination.name.c_str(), target.data(), target.size());
    if (length < 0) return refuse(errorText(errno));
    if (static_cast<std::size_t>(length) >= target.size() || length == 0) {
      return refuse(errorText(ENAMETOOLONG));
    }
    target.resize(static_cast<std::size_t>(length));
    destination.path = target.front() == '/' ? target : directory + target;
  }
}

Refusal PathResolver::refusalOfPath(const std::string& directory) const {
  if (!guarded()) return {};
  std::string path = directory.empty() ? "./" : directory;
  if (path.back() != '/') path += '/';
  try {
    resolve(path, LastLink::kFollow);
  } catch (const RunFailure& failure) {
    return Refusal(failure.what());
  }
  return {};
}

std::string PathResolver::systemPathOf(const std::string& path) const {
  const ResolvedPath resolved = resolve(path, LastLink::kFollow);
  if (resolved.errorNumber != 0) {
    errno = resolved.errorNumber;
    return "";
  }
  if (resolved.directory == kWorkingDirectoryDescriptor) return resolved.name;
  std::string directory = systemNameOf(resolved.directory);
  if (directory.empty() || directory[0] != '/') {
    errno = ENOENT;
    return "";
  }
  if (directory.back() != '/') directory += '/';
  return directory + resolved.name;
}

file_system::Descriptor PathResolver::openDirectory(const std::string& directory,
                                                    DirectoryUse use) const {
  const int flags = (use == DirectoryUse::kList ? O_RDONLY : kPathOnly) | O_DIRECTORY | O_CLOEXEC;
  if (!guarded()) {
    return file_system::Descriptor(::open(directory.empty() ? "." : directory.c_str(), flags));
  }
  std::string path = directory.empty() ? "./" : directory;
  if (path.back() != '/') path += '/';
  const ResolvedPath resolved = resolve(path, LastLink::kFollow);
  if (resolved.errorNumber != 0) {
    errno = resolved.errorNumber;
    return file_system::Descriptor();
  }
  return file_system::Descriptor(::openat(resolved.directory, resolved.name.c_str(), flags));
}

std::optional<std::uint32_t> PathResolver::sharedDirectoryMode(const std::string& path) const {
  if (!guarded()) return std::nullopt;
  const ResolvedPath resolved = resolve(path, LastLink::kFollow);
  struct stat status;
  if (resolved.errorNumber != 0 || ::fstat(resolved.directory, &status) != 0) return std::nullopt;
  if (!(status.st_mode & (S_IWGRP | S_IWOTH))) return std::nullopt;
  return static_cast<std::uint32_t>(status.st_mode & 07777);
}

}  // namespace dorvex
