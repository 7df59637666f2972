/*
 * Finds a file whose name differs from the wanted one only in letter case. A DirectoryListing
 * reads a directory's names once, folds them into a second buffer and sorts entries that point
 * into both, so that a look-up is a binary search. The free functions cut the directory off a path
 * and take its listing from the RunListings in use, or make one for that call alone.
 */
#include "board/file_names.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "platform/file_system.h"
#include "platform/limits.h"
#include "text/ordering_head.h"
#include "base/run_failure.h"

namespace dorvex {

namespace fs = std::filesystem;

std::string_view fileNameOf(std::string_view path) {
  const std::size_t at = path.find_last_of(kPathSeparators);
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

std::string foldedCase(std::string name) {
  for (char& c : name) c = foldedCase(c);
  return name;
}

DirectoryListing::DirectoryListing(const std::string& directory) {
  file_system::appendNamesIn(directory, names_);
  folded_ = foldedCase(names_);
  // Names are split at their zero bytes: "A.DAT", zero, "b.dat", zero gives the entries (0, 5) and
  // (6, 5). Folding changes no length, so the same offsets serve both buffers.
  for (std::size_t at = 0; at < names_.size();) {
    const std::size_t end = names_.find('\0', at);
    byFoldedName_.push_back({orderingHead(folded_.data() + at, end - at),
                             static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(end - at)});
    at = end + 1;
  }
  // The look-up searches by this same rule, the head first and the folded name on a tie; the two
  // must change together.
  std::sort(byFoldedName_.begin(), byFoldedName_.end(), [this](Entry a, Entry b) {
    return a.head != b.head ? a.head < b.head : foldedNameOf(a) < foldedNameOf(b);
  });
  namesInTwoCases_ =
      std::adjacent_find(byFoldedName_.begin(), byFoldedName_.end(), [this](Entry a, Entry b) {
        return a.head == b.head && foldedNameOf(a) == foldedNameOf(b);
      }) != byFoldedName_.end();
}

std::optional<std::string> DirectoryListing::caseMatchingPath(const std::string& path) const {
  const std::string_view name = fileNameOf(path);
  if (name.empty()) return std::nullopt;
  // The folded name, in place for any name a directory holds.
  char folded[256];
  // Declared outside the branch because `key` goes on viewing it after a long name is folded.
  std::string longFolded;
  std::string_view key;
  if (name.size() <= sizeof folded) {
    for (std::size_t i = 0; i < name.size(); ++i) folded[i] = foldedCase(name[i]);
    key = std::string_view(folded, name.size());
  } else {
    longFolded = foldedCase(std::string(name));
    key = longFolded;
  }
  const std::uint64_t head = orderingHead(key.data(), key.size());
  auto it = std::lower_bound(byFoldedName_.begin(), byFoldedName_.end(), key,
                             [this, head](Entry entry, std::string_view wanted) {
                               return entry.head != head ? entry.head < head
                                                         : foldedNameOf(entry) < wanted;
                             });
  std::vector<std::string> matches;
  for (; it != byFoldedName_.end() && foldedNameOf(*it) == key; ++it) {
    // With MCONF.DAT and mconf.dat both present, asking for MCONF.DAT gives mconf.dat alone.
    if (nameOf(*it) != name) matches.emplace_back(nameOf(*it));
  }
  if (matches.empty()) return std::nullopt;
  // The file name replaces only the last part of the path as written.
  const std::string directory = path.substr(0, path.size() - name.size());
  if (matches.size() > 1) {
    // Entries with equal folded names come in no fixed order from std::sort; sorting the spellings
    // gives the message one.
    std::sort(matches.begin(), matches.end());
    std::string names;
    for (const std::string& match : matches) {
      names += (names.empty() ? "" : ", ") + shortened(directory + match);
    }
    throw RunFailure(shortened(path) + " does not exist, and several files match it in "
                     "another letter case: " + names +
                     "; keep the one the board writes (the newest, as a rule) and remove or "
                     "rename the others");
  }
  return directory + matches.front();
}

namespace {

RunListings* listingsInUse = nullptr;

}  // namespace

// Instances nest: each remembers the one in use before it and puts it back when destroyed, so they
// must go in the reverse order of their making.
RunListings::RunListings() : before_(listingsInUse) { listingsInUse = this; }
RunListings::~RunListings() { listingsInUse = before_; }

std::shared_ptr<const DirectoryListing> RunListings::of(const std::string& directory) {
  // The key is the directory's text, so one directory spelled two ways is listed twice. A first
  // look adds an empty pointer, which is filled through this reference.
  std::shared_ptr<const DirectoryListing>& listing = listings_[directory];
  if (!listing) listing = std::make_shared<const DirectoryListing>(directory);
  return listing;
}

std::shared_ptr<const DirectoryListing> directoryListingOf(const std::string& path) {
  // The trailing separator stays: "a/b.hdr" gives "a/", and "b.hdr" gives the empty name of the
  // current directory.
  const std::string directory = path.substr(0, path.size() - fileNameOf(path).size());
  if (listingsInUse != nullptr) return listingsInUse->of(directory);
  return std::make_shared<const DirectoryListing>(directory);
}

std::optional<std::string> caseMatchingPath(const std::string& path) {
  return directoryListingOf(path)->caseMatchingPath(path);
}

std::string existingOrCaseMatchingPath(const std::string& path) {
  // A name that exists as written wins, and no twin is looked for.
  if (existsAt(path)) return path;
  return caseMatchingPath(path).value_or(path);
}


}  // namespace dorvex
