#pragma once

// Builds boards for tests: a scratch directory, DORVEX.CFG, MCONF.DAT records,
// header files of given sizes (sparse when big) and NETWORK.DAT records, so
// that each test states its board in a few lines.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvex::testing {

// A fresh directory under the system's temporary directory that is the
// current directory while the object lives; removed with all it holds.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::string_view bytes);
// Makes `path` exactly `sizeBytes` long without writing its bytes (sparse).
void makeFileOfSize(const std::filesystem::path& path, std::uint64_t sizeBytes);
// The names of the entries of `directory`, sorted.
std::vector<std::string> entriesOf(const std::filesystem::path& directory);

// The configuration lines, each followed by `lineEnd`.
std::string configText(const std::vector<std::string>& lines,
                       std::string_view lineEnd = "\r\n");

// Eight configuration lines with the given values and an empty line 1 and 8.
struct ConfigLines {
  std::string messageBasePath = "msgs/";
  std::string bulletinPath = "TOPCONF";
  std::string levelLimit = "100";
  std::string includeFlagged = "N";
  std::string header = "Most active conferences";
  std::string topCount = "10";

  std::vector<std::string> lines() const;
  std::string text() const { return configText(lines()); }
};

// One conference as MCONF.DAT holds it.
struct FixtureConference {
  // The name field's bytes: a zero byte follows when it is shorter than 41
  // bytes; exactly 41 bytes leave no zero byte.
  std::string name;
  std::int16_t level = 0;
  std::uint8_t networkLow = 0;   // networks 1-8
  std::uint8_t networkHigh = 0;  // networks 9-16
  std::uint8_t flags = 0;        // 1 networked, 2 flagged
  // The header file's size in bytes; nothing means no header file.
  std::optional<std::uint64_t> headerBytes;
};

inline constexpr std::uint64_t messagesBytes(std::uint64_t messages) {
  return messages * 1024;
}

// The 1024 bytes of a conference record.
std::string conferenceRecordBytes(const FixtureConference& conference);
// The 256 bytes of a network record; `name` as for FixtureConference::name.
std::string networkRecordBytes(std::string_view name);

// A message base: MCONF.DAT (record n = conferences[n - 1]), the header files
// of the conferences that have one, and NETWORK.DAT when `networks` is given
// (record k = networks[k - 1]).
struct FixtureBoard {
  std::vector<FixtureConference> conferences;
  std::optional<std::vector<std::string>> networks;

  // Writes the files into `directory`, creating it.
  void writeTo(const std::filesystem::path& directory) const;
};

// The fields of a bulletin's table rows, where a row line holds them.
enum class RowField { kName, kArea, kNetwork, kMsgs };

// Field `field` of table row `row` (from 1) of the first page of a bulletin:
// the page opener, header bar and column header come before the rows.
std::string rowFieldOf(const std::string& bulletin, std::size_t row, RowField field);

}  // namespace dorvex::testing
