/*
 * Finds a file whose name differs from the one asked for only in letter case. A DirectoryListing
 * maps the folded form of each name to the name as stored, and a lookup folds the last part of the
 * path and searches that map. Listings are kept in one static map by directory, so they show the
 * directory as it was when first listed, until forgetDirectoryListings drops them.
 */
#include "run/file_names.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "run/run_failure.h"

namespace dorvex {

namespace fs = std::filesystem;

namespace {

// What ends a path's directory part.
#ifdef _WIN32
constexpr std::string_view kSeparators = "/\\:";
#else
constexpr std::string_view kSeparators = "/";
#endif

// The last part of `path`, after its last separator.
std::string_view fileNameOf(std::string_view path) {
  // "base/MCONF.DAT" gives "MCONF.DAT"; a path that ends in a separator gives an empty name.
  const std::size_t at = path.find_last_of(kSeparators);
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

// The listings of this run, by the absolute path of their directory.
std::map<std::string, DirectoryListing>& listings() {
  static std::map<std::string, DirectoryListing> byDirectory;
  return byDirectory;
}

}  // namespace

std::string foldedCase(std::string name) {
  for (char& c : name) c = foldedCase(c);
  return name;
}

DirectoryListing::DirectoryListing(const std::string& directory) {
  std::error_code error;
  // An error ends the loop without a failure: a directory that cannot be read gives an empty
  // listing, in which nothing matches.
  for (fs::directory_iterator it(directory.empty() ? "." : directory, error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::string folded = foldedCase(name);
    // This has to come before the emplace, or each name would find itself.
    if (namesByFoldedCase_.count(folded) > 0) namesInTwoCases_ = true;
    namesByFoldedCase_.emplace(std::move(folded), name);
  }
}

std::optional<std::string> DirectoryListing::caseMatchingPath(const std::string& path) const {
  const std::string_view name = fileNameOf(path);
  if (name.empty()) return std::nullopt;
  // The folded name, in place for any name a directory holds.
  char folded[256];
  std::string longFolded;
  std::string_view key;
  // The key is a view into one of the two buffers declared above, so both must live until the
  // search is done.
  if (name.size() <= sizeof folded) {
    for (std::size_t i = 0; i < name.size(); ++i) folded[i] = foldedCase(name[i]);
    key = std::string_view(folded, name.size());
  } else {
    longFolded = foldedCase(std::string(name));
    key = longFolded;
  }
  const auto [first, last] = namesByFoldedCase_.equal_range(key);
  std::vector<std::string> matches;
  for (auto it = first; it != last; ++it) {
    // The exact spelling is no match in another case. It can be listed although the path does not
    // exist, as with a link that leads nowhere.
    if (it->second != name) matches.push_back(it->second);
  }
  if (matches.empty()) return std::nullopt;
  // The file name replaces only the last part of the path as written.
  const std::string directory = path.substr(0, path.size() - name.size());
  if (matches.size() > 1) {
    // Directories are listed in no set order; sorting makes the failure line the same each time.
    std::sort(matches.begin(), matches.end());
    std::string names;
    for (const std::string& match : matches) {
      names += (names.empty() ? "" : ", ") + shortened(directory + match);
    }
    throw RunFailure(shortened(path) + " does not exist, and several files match it in "
                     "another letter case: " + names);
  }
  return directory + matches.front();
}

// The reference stays good while other directories are added, since map nodes do not move, but not
// past forgetDirectoryListings.
const DirectoryListing& directoryListingOf(const std::string& path) {
  const fs::path directory = fs::path(path).parent_path();
  std::error_code error;
  const fs::path key = fs::absolute(directory, error);
  auto found = listings().find(key.string());
  if (found == listings().end()) {
    found = listings().emplace(key.string(), DirectoryListing(directory.string())).first;
  }
  return found->second;
}

std::optional<std::string> caseMatchingPath(const std::string& path) {
  return directoryListingOf(path).caseMatchingPath(path);
}

std::string existingOrCaseMatchingPath(const std::string& path) {
  std::error_code error;
  // A test that fails counts as absent here, so the lookup by case is still tried.
  if (fs::exists(path, error)) return path;
  return caseMatchingPath(path).value_or(path);
}

void forgetDirectoryListings() { listings().clear(); }

}  // namespace dorvex
