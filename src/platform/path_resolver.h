#pragma once

// The one way from a name to the file it names, for every path the programs
// open, look at, create or remove. Most runs take names as the system does.
// A root run without --user (and the viewer run as root) guards its ways
// instead: a name is walked one part at a time from a directory descriptor,
// each link read and followed from the directory it sits in, and every
// directory passed, or in which a link is read, must be one that only root
// can change. Where a way leaves such directories the resolver refuses it,
// naming the directory where it becomes unsafe, so that no chain of links,
// no file of the board's user and no swapped directory leads a root run
// where that user could not go. What it returns is a directory descriptor
// and a name in it: the open that follows is made relative to it, so that
// nothing can be swapped between the look and the use.
//
// The platform's part: path_resolver_posix.cc (the walk) and
// path_resolver_win32.cc (no root, no walk: names as written).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/refusal.h"
#include "platform/file_system.h"

namespace dorvex {

// The directory descriptor that stands for the working directory, as the
// system's *at calls take it.
extern const int kWorkingDirectoryDescriptor;

// Whether a link at the last part of a name is followed or kept (to be
// refused, or removed, as the link itself).
enum class LastLink { kFollow, kKeep };

// What a directory is opened for: to list it, or only to enter it.
enum class DirectoryUse { kList, kEnter };

// A name resolved: `name` in the open directory `directory`. Unguarded,
// `directory` is kWorkingDirectoryDescriptor and `name` the path as written.
// `directory` is the resolver's and stays open while it lives.
struct ResolvedPath {
  int directory = -1;
  std::string name;
  // Set when the way itself cannot be walked (ENOENT for a directory on
  // the way that does not exist, ENOTDIR, ELOOP, EACCES): whatever is done
  // at the name fails with it, as the system's own call would.
  int errorNumber = 0;
  // The way was walked, as a root run walks it: links at `name` were
  // followed by the resolver already, and the system must follow none.
  bool walked = false;
  // What the walk's last look found at `name` (not following a link), when
  // it found something: so that the caller need not look again.
  struct Stat {
    bool found = false;
    std::uint32_t mode = 0;  // the system's st_mode
    std::uint32_t ownerUser = 0;
    std::uint64_t sizeBytes = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t links = 1;
  } lastStat;
};

// The one resolver, an object each program makes for itself in its main,
// and which the file layer resolves by while the PathResolver::Use made
// beside it lives. Unguarded it takes names as written and holds nothing;
// guarded, it keeps the directories it opened, for the run, until it goes.
// Where no resolver is in use, a process running as root opens nothing:
// every way is refused, never taken as written.
class PathResolver {
 public:
  // Takes names as the system does, for the program `program` ("dorvex",
  // "dorvex-view"), whose name the advice of the lines about its files
  // gives.
  explicit PathResolver(const char* program = "dorvex");
  // Refuses every way, with the line `kNoResolverRefusal`: what a root
  // process resolves by when its program installed no resolver.
  enum class Closed { kAllWays };
  explicit PathResolver(Closed);
  // Guards every way against every user but root and `trustedUser` (root
  // itself in a root run), for the program `program` ("dorvex",
  // "dorvex-view"), whose name the refusals' advice gives.
  PathResolver(std::uint32_t trustedUser, const char* program);
  ~PathResolver();
  PathResolver(const PathResolver&) = delete;
  PathResolver& operator=(const PathResolver&) = delete;

  // Whether ways are guarded.
  bool guarded() const;
  // The program whose ways these are, as its lines name it.
  const char* program() const { return program_; }

  // Resolves `path`. Raises RunFailure with the refusal of a guarded way
  // ("/srv/bbs/display/ can be written by bbs: run dorvex as bbs, or with
  // --user bbs"). Safe for several threads at once.
  ResolvedPath resolve(const std::string& path, LastLink last) const;

  // The file that replacing `path` replaces (the bulletin), found by the
  // same walk: each link at the end of the way followed from the directory
  // it lies in, at most 40; guarded, by the rules of a guarded way;
  // unguarded, by the system's protected-links rule (a link in a sticky
  // directory that all users may write is followed only when it belongs to
  // this user or to the directory's owner). A way that leads into /proc or
  // /dev is refused: the files there are the system's and the processes',
  // never a bulletin. Raises RunFailure with a guarded way's refusal, as
  // resolve does.
  struct Destination {
    // The way as followed: `path` with each link at its end replaced by
    // what it leads to ("../shared/TOPCONF.BBS"), for the operator.
    std::string path;
    // Its directory, open to make files in and to flush, the caller's to
    // keep; none (-1) with `errorNumber` when it cannot be opened.
    file_system::Descriptor directory;
    int errorNumber = 0;
    std::string name;        // the file's name in it
    ResolvedPath::Stat stat;  // what is at the name, when something is (no link)
    // Why the walk refuses it ("too many levels of links"); empty when not,
    // and `directory` is then not opened.
    std::string refusal;
  };
  Destination resolveDestination(const std::string& path) const;

  // A directory resolved once, in which names are then resolved with no
  // lock and no shared look-up: the scan's threads each take one of their
  // own on the message base, the same directory by device and inode.
  class DirectoryHandle {
   public:
    struct State;  // the platform's
    explicit DirectoryHandle(std::unique_ptr<State> state);
    DirectoryHandle(DirectoryHandle&&) noexcept;
    ~DirectoryHandle();

    const State& state() const { return *state_; }

   private:
    std::unique_ptr<State> state_;
  };
  // A handle of the caller's own on the directory that `path` lies in.
  // Raises RunFailure with a guarded way's refusal, as resolve does, or
  // when the directory is no longer the one resolved. Safe for several
  // threads at once.
  DirectoryHandle handleOfDirectoryOf(const std::string& path) const;
  // Resolves `name`, a name in `directory`, as resolve resolves the path
  // of the directory and the name, with every check a guarded way makes at
  // the name (no link followed but by the walk, another user's entry
  // refused); the walk for a link alone takes the resolver's lock.
  ResolvedPath resolveIn(const DirectoryHandle& directory, const std::string& name,
                         LastLink last) const;

  // For a guarded way: the refusal of the directory `directory` and of the
  // way to it; nothing when only root can change them, or when the way ends
  // at a name that does not exist or is not a directory (what is done there
  // fails later). Nothing when ways are not guarded.
  Refusal refusalOfPath(const std::string& directory) const;

  // Opens the directory `directory` (empty: the working directory) by its
  // resolved way, for the caller to keep: to list it, or only to enter it
  // (which needs no right to read it) or name it in *at calls; none, with
  // errno set, when it cannot. Raises RunFailure as resolve.
  file_system::Descriptor openDirectory(const std::string& directory, DirectoryUse use) const;

  // The name by which a library that opens files by their names (SQLite,
  // for the history) reaches what `path` resolves to: unguarded, `path`
  // itself; guarded, the path of the directory the walk ended in, as the
  // system names that open directory, and the name in it. Every directory
  // on that way is one only root can change, so no one else can turn the
  // name elsewhere; and it holds no link, which such a library can then
  // refuse. Raises RunFailure as resolve; empty, with errno set, when the
  // way cannot be walked.
  std::string systemPathOf(const std::string& path) const;

  // For a guarded way: the permission bits (07777) of the directory that
  // `path` lies in, when users other than root may make files there (a
  // sticky directory such as /var/tmp, which a guarded way passes for the
  // files the program itself makes); nothing otherwise, and when ways are
  // not guarded. Raises RunFailure as resolve.
  std::optional<std::uint32_t> sharedDirectoryMode(const std::string& path) const;

  // After the process has changed its working directory: the directories
  // kept for names relative to the one before are let go.
  // REQUIRES: nothing resolved before is still in use.
  void workingDirectoryChanged() const;

  // While it lives, `resolver` is the one the file layer and the functions
  // below resolve by; the one before comes back when it ends.
  class Use {
   public:
    explicit Use(const PathResolver& resolver);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    const PathResolver* before_;
  };

  struct State;

 private:
  const char* program_ = "dorvex";
  std::unique_ptr<State> state_;
};

// The refusal of a way where no resolver is in use in a root process.
inline constexpr char kNoResolverRefusal[] =
    "this program runs as root with no guard on its ways to files: it opens nothing by a name "
    "as written";

// The resolver in use: the program's, while its PathResolver::Use lives;
// else, in a process running as root, one that refuses every way, and
// otherwise one that takes names as the system does (path_resolver.cc).
const PathResolver& resolverInUse();

// Whether a process without a resolver in use must refuse every way: one
// running as root (never on Windows). The platform's.
bool waysNeedAResolver();

// Whether the resolver in use guards its ways.
bool pathsAreGuarded();

// resolverInUse().resolve(path, last).
ResolvedPath resolvePath(const std::string& path, LastLink last);

// resolverInUse().refusalOfPath(directory).
Refusal refusalOfPath(const std::string& directory);

// resolverInUse().openDirectory(directory, use).
file_system::Descriptor openResolvedDirectory(const std::string& directory,
                                              DirectoryUse use = DirectoryUse::kList);

}  // namespace dorvex
