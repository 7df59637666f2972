#pragma once

// File names as the board's own system matches them: in any letter case.
// Boards kept by DOS emulators often have their files in lower case
// (mconf.dat, m0001.hdr); a name that does not exist as written is looked
// for once more among the names of its directory, ignoring the case of a-z.
// Only the last part of a path is matched so; directories are taken as
// written.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvex {

// `c` with A-Z lowered to a-z, as names are matched; other bytes as they
// are.
inline constexpr char foldedCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// `name` with every byte folded so.
std::string foldedCase(std::string name);

// The last part of `path`, after its last separator.
std::string_view fileNameOf(std::string_view path);

// The names of one directory, listed once. Only read after it is made, so
// that threads may share it.
class DirectoryListing {
 public:
  // Lists `directory` (empty: the current one). A directory that cannot be
  // listed holds no name; opening a file there then reports what is wrong.
  explicit DirectoryListing(const std::string& directory);

  // The path of the one file of this directory whose name equals the last
  // part of `path` ignoring the case of a-z, other than that name itself;
  // nothing when no file matches. Raises RunFailure naming the files when
  // two or more match.
  // REQUIRES: `path` lies in this listing's directory.
  std::optional<std::string> caseMatchingPath(const std::string& path) const;

  // Whether two names of the directory differ only in the case of a-z (so
  // that a name found as written may have a twin); without such names, no
  // look-up for a twin is needed.
  bool holdsNamesInTwoCases() const { return namesInTwoCases_; }

 private:
  // One name: where it starts in names_ (and in folded_), and its length.
  struct Entry {
    std::uint64_t head;  // orderingHead of the folded name
    std::uint32_t at;
    std::uint32_t length;
  };
  std::string_view nameOf(Entry entry) const { return {names_.data() + entry.at, entry.length}; }
  std::string_view foldedNameOf(Entry entry) const {
    return {folded_.data() + entry.at, entry.length};
  }

  std::string names_;   // every name, each followed by a zero byte
  std::string folded_;  // the same with a-z folded, byte for byte
  std::vector<Entry> byFoldedName_;  // sorted by the folded name
  bool namesInTwoCases_ = false;
};

// The listings of the directories a run looks into, each made once while
// the run's RunListings lives and let go with it (nothing is kept for the
// process): the scan, the header files' names, the early checks and the
// warnings all look at the one listing of each directory. The names a run
// looks up are those missing as written, which the run's own files do not
// change. Without one, every look lists its directory anew.
class RunListings {
 public:
  RunListings();
  ~RunListings();
  RunListings(const RunListings&) = delete;
  RunListings& operator=(const RunListings&) = delete;

  // The listing of `directory` (empty: the current one), made at its first
  // look.
  std::shared_ptr<const DirectoryListing> of(const std::string& directory);

 private:
  std::map<std::string, std::shared_ptr<const DirectoryListing>> listings_;
  RunListings* before_;
};

// The listing of the directory of `path`: the run's, or made now.
std::shared_ptr<const DirectoryListing> directoryListingOf(const std::string& path);

// directoryListingOf(path).caseMatchingPath(path), for a `path` that does
// not exist as written.
std::optional<std::string> caseMatchingPath(const std::string& path);

// `path` when it exists as written, else caseMatchingPath(path) or `path`.
std::string existingOrCaseMatchingPath(const std::string& path);

}  // namespace dorvex
