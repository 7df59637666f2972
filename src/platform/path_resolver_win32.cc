// The Windows resolver: no root and no links a board's user could plant for
// an administrator's task, so names are taken as written.

#include "platform/path_resolver.h"

#include <cerrno>

namespace dorvex {

const int kWorkingDirectoryDescriptor = -100;

// Empty, but it must be complete here: the constructors' make_unique and the unique_ptr's deletion
// in the destructor both need the whole type.
struct PathResolver::State {};

PathResolver::PathResolver(const char* program)
    : program_(program), state_(std::make_unique<State>()) {}
// Takes the trusted user only to match the shared interface; guarded() stays false whatever id is
// given.
PathResolver::PathResolver(std::uint32_t trustedUser, const char* program)
    : program_(program), state_(std::make_unique<State>()) {
  (void)trustedUser;
}
PathResolver::PathResolver(Closed) : state_(std::make_unique<State>()) {}
PathResolver::~PathResolver() = default;
void PathResolver::workingDirectoryChanged() const {}

bool PathResolver::guarded() const { return false; }

ResolvedPath PathResolver::resolve(const std::string& path, LastLink last) const {
  (void)last;
  ResolvedPath resolved;
  resolved.directory = kWorkingDirectoryDescriptor;
  resolved.name = path;
  return resolved;
}

// Hands the path back unchanged, even where it names a link, and sets neither a refusal nor an
// opened directory.
PathResolver::Destination PathResolver::resolveDestination(const std::string& path) const {
  Destination destination;
  destination.path = path;
  return destination;
}

struct PathResolver::DirectoryHandle::State {
  std::string prefix;  // the directory as written, names joined to it
};

PathResolver::DirectoryHandle::DirectoryHandle(std::unique_ptr<State> state)
    : state_(std::move(state)) {}
PathResolver::DirectoryHandle::DirectoryHandle(DirectoryHandle&&) noexcept = default;
PathResolver::DirectoryHandle::~DirectoryHandle() = default;

PathResolver::DirectoryHandle PathResolver::handleOfDirectoryOf(const std::string& path) const {
  auto handle = std::make_unique<DirectoryHandle::State>();
  // The separator stays in the prefix, so a name can be appended as it is: "C:\bbs\T.BBS" gives
  // "C:\bbs\", and "T.BBS" gives "". The colon counts too: "C:T.BBS" gives "C:", which keeps the
  // name relative to that drive's current directory, where an added backslash would move it to the
  // root.
  const std::size_t separator = path.find_last_of("/\\:");
  handle->prefix = separator == std::string::npos ? "" : path.substr(0, separator + 1);
  return DirectoryHandle(std::move(handle));
}

ResolvedPath PathResolver::resolveIn(const DirectoryHandle& directory, const std::string& name,
                                     LastLink last) const {
  return resolve(directory.state().prefix + name, last);
}

// No user of Windows stands to an administrator as a board's user to root.
bool waysNeedAResolver() { return false; }

Refusal PathResolver::refusalOfPath(const std::string& directory) const {
  (void)directory;
  return {};
}

std::string PathResolver::systemPathOf(const std::string& path) const { return path; }

std::optional<std::uint32_t> PathResolver::sharedDirectoryMode(const std::string& path) const {
  (void)path;
  return std::nullopt;
}

file_system::Descriptor PathResolver::openDirectory(const std::string& directory,
                                                    DirectoryUse use) const {
  (void)directory;
  (void)use;
  // Set so that a caller reporting errno has a reason to show. The Windows enterDirectory does not
  // come here; it changes directory through std::filesystem.
  errno = ENOSYS;
  return file_system::Descriptor();
}


}  // namespace dorvex
