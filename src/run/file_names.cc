#include "run/file_names.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "run/run_failure.h"

namespace dorvex {

namespace fs = std::filesystem;

namespace {

std::string foldedCase(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

// The names of a directory's files by their folded case, for one run.
using Listing = std::multimap<std::string, std::string>;

std::map<std::string, Listing>& listings() {
  static std::map<std::string, Listing> byDirectory;
  return byDirectory;
}

const Listing& listingOf(const fs::path& directory) {
  std::error_code error;
  const fs::path key = fs::absolute(directory, error);
  auto [entry, isNew] = listings().try_emplace(key.string());
  if (isNew) {
    // A directory that cannot be listed holds no match; opening the file
    // then reports what is wrong.
    for (fs::directory_iterator it(directory.empty() ? "." : directory, error), end;
         !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      entry->second.emplace(foldedCase(name), name);
    }
  }
  return entry->second;
}

}  // namespace

std::optional<std::string> caseMatchingPath(const std::string& path) {
  const fs::path written(path);
  const std::string name = written.filename().string();
  if (name.empty()) return std::nullopt;
  const auto [first, last] = listingOf(written.parent_path()).equal_range(foldedCase(name));
  std::vector<std::string> matches;
  for (auto it = first; it != last; ++it) {
    if (it->second != name) matches.push_back(it->second);
  }
  if (matches.empty()) return std::nullopt;
  // The file name replaces only the last part of the path as written.
  const std::string directory = path.substr(0, path.size() - name.size());
  if (matches.size() > 1) {
    std::sort(matches.begin(), matches.end());
    std::string names;
    for (const std::string& match : matches) {
      names += (names.empty() ? "" : ", ") + directory + match;
    }
    throw RunFailure(path + " does not exist, and several files match it in "
                     "another letter case: " + names);
  }
  return directory + matches.front();
}

std::string existingOrCaseMatchingPath(const std::string& path) {
  std::error_code error;
  if (fs::exists(path, error)) return path;
  return caseMatchingPath(path).value_or(path);
}

void forgetDirectoryListings() { listings().clear(); }

}  // namespace dorvex
