/*
 * Lays out the files a test board is made of and cuts fields back out of the bulletin made from
 * them. A ScratchDirectory changes the current directory of the whole process, so relative paths
 * used while it lives land inside it, and nested ones must end in reverse order. The record
 * builders start from zero-filled strings of fixed size and set the fields a fixture gives, so the
 * remaining bytes stay zero; writeTo joins these records by position.
 */
#include "board_fixture.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>

#include "platform/path_resolver.h"

namespace dorvex::testing {

namespace fs = std::filesystem;

namespace {

// The tests, and the tools built on these boards, take names as written
// unless a test installs a resolver of its own (runInProcess installs a
// run's): a process running as root resolves nothing without one.
const PathResolver kTestWays;
// Must stay below kTestWays: objects at namespace scope in one file are built in order and
// destroyed in reverse, so the resolver outlives its use.
const PathResolver::Use kTestWaysInUse(kTestWays);

constexpr std::size_t kConferenceRecordBytes = 1024;
constexpr std::size_t kNetworkRecordBytes = 256;
constexpr std::size_t kNameFieldBytes = 41;

std::string headerFileName(std::size_t conference) {
  std::string digits = std::to_string(conference);
  // The min keeps the unsigned subtraction from wrapping: 7 gives M0007.HDR, while 10000 gets no
  // padding and gives M10000.HDR.
  return "M" + std::string(4 - std::min<std::size_t>(4, digits.size()), '0') +
         digits + ".HDR";
}

void putName(std::string& record, std::string_view name) {
  if (name.size() > kNameFieldBytes) {
    throw std::invalid_argument("fixture name longer than 41 bytes");
  }
  std::copy(name.begin(), name.end(), record.begin());
}

}  // namespace

ScratchDirectory::ScratchDirectory() : previous_(fs::current_path()) {
  std::random_device random;
  for (;;) {
    path_ = fs::temp_directory_path() /
            ("dorvex-test-" + std::to_string(random()) + std::to_string(random()));
    // False means that the name is already taken, so another is drawn; other errors throw.
    if (fs::create_directory(path_)) break;
  }
  fs::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // Leaves the directory before it is removed.
  fs::current_path(previous_, ignored);
  // Permission tests may leave read-only directories behind.
  for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
    // Runs before the iterator steps into the entry, so a directory closed to its owner is open by
    // the time it is listed.
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add,
                    ignored);
  }
  fs::remove_all(path_, ignored);
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("fixture cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("fixture cannot write " + path.string());
}

void makeFileOfSize(const fs::path& path, std::uint64_t sizeBytes) {
  // resize_file needs an existing file, and emptying it first makes all the bytes read as zero,
  // whatever was there before.
  writeFile(path, "");
  fs::resize_file(path, sizeBytes);
}

std::vector<std::string> entriesOf(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no set order, so tests could not compare the lists without this.
  std::sort(names.begin(), names.end());
  return names;
}

std::string configText(const std::vector<std::string>& lines,
                       std::string_view lineEnd) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += lineEnd;
  }
  return text;
}

std::vector<std::string> ConfigLines::lines() const {
  return {"", messageBasePath, bulletinPath, levelLimit,
          includeFlagged, header, topCount, ""};
}

std::string conferenceRecordBytes(const FixtureConference& conference) {
  std::string record(kConferenceRecordBytes, '\0');
  putName(record, conference.name);
  // Stored low byte first: 100 gives 0x64 0x00, and -1 becomes 0xFFFF, so both bytes are 0xFF.
  const auto level = static_cast<std::uint16_t>(conference.level);
  record[41] = static_cast<char>(level & 0xFF);
  record[42] = static_cast<char>(level >> 8);
  record[51] = static_cast<char>(conference.networkLow);
  record[52] = static_cast<char>(conference.networkHigh);
  record[53] = static_cast<char>(conference.flags);
  return record;
}

std::string networkRecordBytes(std::string_view name) {
  std::string record(kNetworkRecordBytes, '\0');
  putName(record, name);
  return record;
}

std::string rowFieldOf(const std::string& bulletin, std::size_t row, RowField field) {
  constexpr std::size_t kFirstRow = 29 + 101 + 161;  // opener, bar, column header
  constexpr std::size_t kRowBytes = 153;
  struct Place {
    std::size_t offset, width;
  };
  // Indexed by RowField, so the order must match that enum. The name of row 2 starts at 291 + 153
  // + 25 = 469.
  constexpr Place kPlaces[] = {{25, 30}, {70, 4}, {90, 20}, {125, 5}};
  const Place place = kPlaces[static_cast<int>(field)];
  return bulletin.substr(kFirstRow + (row - 1) * kRowBytes + place.offset, place.width);
}

void FixtureBoard::writeTo(const fs::path& directory) const {
  fs::create_directories(directory);
  std::string conferenceFile;
  for (std::size_t i = 0; i < conferences.size(); ++i) {
    conferenceFile += conferenceRecordBytes(conferences[i]);
    // A size of 0 still makes an empty header file; only an unset one makes none.
    if (conferences[i].headerBytes) {
      makeFileOfSize(directory / headerFileName(i + 1),
                     *conferences[i].headerBytes);
    }
  }
  writeFile(directory / "MCONF.DAT", conferenceFile);
  // Without networks, a NETWORK.DAT already in the directory stays as it is.
  if (networks) {
    std::string networkFile;
    for (const std::string& name : *networks) {
      networkFile += networkRecordBytes(name);
    }
    writeFile(directory / "NETWORK.DAT", networkFile);
  }
}

}  // namespace dorvex::testing
