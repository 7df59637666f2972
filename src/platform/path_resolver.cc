// The resolver in use, the same on every platform: the one a program
// installs, or, where it installed none, one that refuses every way in a
// process running as root.

#include "platform/path_resolver.h"

namespace dorvex {

namespace {

const PathResolver* inUse = nullptr;

}  // namespace

PathResolver::Use::Use(const PathResolver& resolver) : before_(inUse) { inUse = &resolver; }
PathResolver::Use::~Use() { inUse = before_; }

const PathResolver& resolverInUse() {
  if (inUse != nullptr) return *inUse;
  static const PathResolver* const closed = new PathResolver(PathResolver::Closed::kAllWays);
  static const PathResolver* const plain = new PathResolver;
  return waysNeedAResolver() ? *closed : *plain;
}

bool pathsAreGuarded() { return resolverInUse().guarded(); }

ResolvedPath resolvePath(const std::string& path, LastLink last) {
  return resolverInUse().resolve(path, last);
}

Refusal refusalOfPath(const std::string& directory) {
  return resolverInUse().refusalOfPath(directory);
}

file_system::Descriptor openResolvedDirectory(const std::string& directory, DirectoryUse use) {
  return resolverInUse().openDirectory(directory, use);
}

}  // namespace dorvex
