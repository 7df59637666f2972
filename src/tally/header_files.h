#pragma once

// The board's header files, M0001.HDR ... M9999.HDR, one a conference, which
// the program only reads: only a file's size is used, 1024 bytes a message.
// A missing one is created empty (and stays), in the board's letter case,
// and counts 0.

#include <cstdint>
#include <optional>
#include <string>

#include "board/file_names.h"
#include "platform/path_resolver.h"
#include "board/workplace.h"

namespace dorvex {

inline constexpr std::uint64_t kHeaderBytesPerMessage = 1024;

// "M" + the number as four digits + ".HDR"; nothing above 9999.
std::optional<std::string> headerFileName(std::uint64_t conference);
// Appends headerFileName(conference) to `path`, in the room `path` has.
// REQUIRES: conference <= 9999.
void appendHeaderFileName(std::string& path, std::uint64_t conference);

// What one size query of a header file found.
struct HeaderSize {
  enum class Found { kFile, kMissing, kRefused };
  Found found = Found::kMissing;
  std::uint64_t sizeBytes = 0;  // kFile: the file's size
  std::string refusal;          // kRefused: the failure line
};

// The size of the header file at `path`, or of its match in another letter
// case in `listing`, by one metadata call (a second for the match), without
// opening the file: a file the program may see but not read is counted
// too. Creates nothing and raises nothing: a directory or other file that
// is not regular, a name matching several files, a file there in two letter
// cases (M0014.HDR beside m0014.hdr), or a file that cannot be looked at is
// a refusal. Several threads may take sizes at once.
// REQUIRES: `listing` is the listing of `path`'s directory.
// With `directory`, a handle of the caller's own on the directory `path`
// lies in and the resolver that made it, the name is looked at there, with
// no lock (the scan's threads).
struct HeaderDirectory {
  const PathResolver& ways;
  const PathResolver::DirectoryHandle& handle;
};
HeaderSize takeHeaderSize(const std::string& path, const DirectoryListing& listing,
                          const HeaderDirectory* directory = nullptr);

// The message count that `size`, taken of the header file at `path`, gives:
// its size over 1024, whole part; a missing file is created empty (never
// through a link, by `workplace`) at `path`, in the board's letter case
// when `lowerCase`, and counts 0. Raises RunFailure for a refusal or a file
// that cannot be created.
std::uint64_t messagesOf(const HeaderSize& size, const std::string& path, bool lowerCase,
                         Workplace& workplace);

// The header file's size over 1024, whole part, taken by takeHeaderSize;
// a missing one is created empty (never through a link, in the board's
// letter case, by `workplace`) and counts 0.
// Raises RunFailure for a refusal or a file that cannot be created.
// REQUIRES: conference <= 9999.
std::uint64_t messageCount(const std::string& messageBasePath, std::uint64_t conference,
                           Workplace& workplace);

}  // namespace dorvex
