#include "rank/ranking.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "run/files.h"
#include "run/run_failure.h"
#include "run/work_files.h"
#include "tally/tally_lines.h"

namespace dorvex {

namespace {

constexpr std::size_t kTaggedLineBytes = kTaggedLineChars + kLineEndBytes;
using TaggedText = std::array<char, kTaggedLineChars>;

std::string fitted(std::string_view text, std::size_t width) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  return field;
}

// Reads the next whole tagged line of `file` into `text`; false at the end.
bool readTaggedLine(InputFile& file, std::uint64_t lineNumber, TaggedText& text) {
  char bytes[kTaggedLineBytes];
  const std::size_t got = file.read(bytes, kTaggedLineBytes);
  if (got == 0) return false;
  if (got != kTaggedLineBytes ||
      std::string_view(bytes + kTaggedLineChars, kLineEndBytes) != kLineEnd) {
    throw RunFailure(file.name() + " line " + std::to_string(lineNumber) +
                     ": is not a 59-character line ended by CR LF");
  }
  std::copy_n(bytes, kTaggedLineChars, text.begin());
  return true;
}

}  // namespace

RankRecord rankRecordOf(std::string_view line) {
  const auto columns = [line](std::size_t start, std::size_t width) {
    return start < line.size() ? line.substr(start, width) : std::string_view();
  };
  const std::string_view network =
      line.size() > kLabelWidth ? line.substr(line.size() - kLabelWidth) : line;
  return {fitted(columns(kNameColumn, kNameWidth), RankRecord::kNameBytes),
          fitted(network, RankRecord::kNetworkBytes),
          fitted(columns(kAreaColumn, kAreaWidth), RankRecord::kAreaBytes),
          fitted(columns(kCountColumn, kCountWidth), RankRecord::kMsgsBytes)};
}

std::string encodeRankRecord(const RankRecord& record) {
  std::string bytes = record.name + record.network + record.area + record.msgs;
  bytes.resize(kRankRecordBytes, '\0');
  return bytes;
}

RankRecord decodeRankRecord(std::string_view bytes) {
  const auto field = [bytes](std::size_t offset, std::size_t width) {
    return std::string(bytes.substr(offset, width));
  };
  return {field(0, RankRecord::kNameBytes), field(30, RankRecord::kNetworkBytes),
          field(50, RankRecord::kAreaBytes), field(54, RankRecord::kMsgsBytes)};
}

void sortTaggedLines(const std::string& from, const std::string& to) {
  std::vector<TaggedText> lines;
  {
    InputFile input(from);
    TaggedText text;
    while (readTaggedLine(input, lines.size() + 1, text)) lines.push_back(text);
  }
  // memcmp compares bytes as unsigned values, whatever the sign of char.
  std::sort(lines.begin(), lines.end(),
            [](const TaggedText& a, const TaggedText& b) {
              return std::memcmp(a.data(), b.data(), a.size()) > 0;
            });
  OutputFile output(to);
  for (const TaggedText& text : lines) {
    output.write(std::string_view(text.data(), text.size()));
    output.write(kLineEnd);
  }
  output.close();
}

void rankConferences() {
  sortTaggedLines(kTaggedFileName, kSortedFileName);
  InputFile sorted(kSortedFileName);
  OutputFile ranking(kRankFileName);
  TaggedText text;
  for (std::uint64_t rank = 1; readTaggedLine(sorted, rank, text); ++rank) {
    ranking.write(encodeRankRecord(
        rankRecordOf(std::string_view(text.data(), text.size()))));
  }
  ranking.close();
}

}  // namespace dorvex
