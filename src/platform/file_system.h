#pragma once

// The system calls behind platform/files.h, one implementation a platform:
// file_system_posix.cc and file_system_win32.cc, of which CMake builds one.
// Nothing here raises; each says what the system said.

#include <cstdint>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/refusal.h"
#include "platform/files.h"

namespace dorvex {
struct ResolvedPath;  // platform/path_resolver.h
}  // namespace dorvex

namespace dorvex::file_system {

// Whether the file system matches names in any letter case itself (Windows
// does), so that a name found as written may be any case's.
extern const bool kNamesMatchInAnyCase;

enum class Access { kRead, kReplace, kCreateNew };

// The outcome of opening a file: its descriptor, or why there is none.
struct Opened {
  int descriptor = -1;
  int errorNumber = 0;  // the system's reason, when refusal is empty
  std::string refusal;  // the program's own reason ("it is a FIFO, ...")
  // What the open file was when opened, from the one look that checked it
  // is a regular file.
  FileIdentity identity;
  std::uint64_t sizeBytes = 0;
  // Its owner (a user id; 0 where the system has none) and its permission
  // bits (07777).
  std::uint32_t ownerUser = 0;
  std::uint32_t permissions = 0;
};

// Opens `path` by the rules of platform/files.h: only a regular file; the open
// itself never blocks (a FIFO without a writer would hold it for ever), the
// reads and writes then block as usual; a link is refused with
// Links::kRefuse and for kCreateNew; kReplace empties the file. kCreateNew
// makes a new regular file or fails, so it needs none of the care for a
// FIFO. Files are opened in binary mode; a file made gets the permission
// bits `permissions`, less the umask.
Opened openRegular(const std::string& path, Access access, Links links,
                   std::uint32_t permissions = 0666);

// Reads up to `count` bytes (a read the system broke off is resumed); the
// bytes read, 0 at the end of the file, or -1 with errno set.
std::ptrdiff_t readSome(int descriptor, char* out, std::size_t count);
// Writes up to `count` bytes with one write (a write the system broke off
// is resumed); the bytes written, or -1 with errno set.
std::ptrdiff_t writeSome(int descriptor, const char* bytes, std::size_t count);
bool seekTo(int descriptor, std::uint64_t offset);
// The identity of an open file; nothing (errno set) when the system cannot
// tell.
std::optional<FileIdentity> identityOf(int descriptor);
// Has the system put what was written to the file on the disk.
bool flushToDisk(int descriptor);
// Closes the descriptor; false, with errno set, when the close reports an
// error (a write the system could not complete).
bool closeDescriptor(int descriptor);

// A descriptor that closes itself: the one owner of an open file or
// directory for code that holds one.
class Descriptor {
 public:
  explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : descriptor_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    reset(other.release());
    return *this;
  }
  void reset(int descriptor = -1) {
    if (descriptor_ >= 0) closeDescriptor(descriptor_);
    descriptor_ = descriptor;
  }
  int get() const { return descriptor_; }
  int release() { return std::exchange(descriptor_, -1); }

 private:
  int descriptor_;
};

// What one metadata call found at a name, following links, without
// opening it.
struct Stat {
  enum class Found { kRegular, kMissing, kOther, kError };
  Found found = Found::kMissing;
  std::uint64_t sizeBytes = 0;  // kRegular
  std::string kind;             // kOther: "a directory", "a FIFO", ...
  std::string error;            // kError: the system's reason
};
Stat statAt(const std::string& path);
// The same at a name already resolved (PathResolver::resolveIn).
Stat statAt(const ResolvedPath& where);

// Removes whatever is at `path` (a link itself, not what it leads to) but a
// directory; the reason it could not ("it is a directory, not a regular
// file", or the system's), or nothing, also when nothing was there.
Refusal removeUnlessDirectory(const std::string& path);

// Removes the file (or link) at `path`; false, with errno set, when it
// cannot.
bool removeFile(const std::string& path);

// Appends the name of every entry of `directory` (empty: the current one)
// to `names`, each followed by a zero byte, "." and ".." left out; false,
// with what was appended kept, when the directory cannot be listed.
bool appendNamesIn(const std::string& directory, std::string& names);

// Fills the `count` bytes at `out` from the system's source of random
// bytes, for names no other program can foresee.
// REQUIRES: count <= 256.
void randomBytes(unsigned char* out, std::size_t count);

// What the file classes (files/input_file.h, files/output_file.h) share, the
// same on every platform (files.cc).

// The buffer of a file class: large enough that a work file of a large
// board takes few system calls.
inline constexpr std::size_t kFileBufferBytes = 64 * 1024;
// Writes all `count` bytes through writeSome, a write that takes fewer
// (a signal, a pipe's reader) continued where it stopped; false, with errno
// set, when they cannot be.
bool writeAll(int descriptor, const char* bytes, std::size_t count);
// Reads up to `count` bytes through readSome, fewer only at the end of the
// file: a read that returns fewer before the end (a file server's, a
// pipe's) is continued. The bytes read, with `ended` set when the end was
// met, or -1 with errno set.
std::ptrdiff_t readFully(int descriptor, char* out, std::size_t count, bool& ended);
// The reason for the operator of a failed open.
std::string reasonOf(const Opened& opened);

}  // namespace dorvex::file_system
