#include "rank/ranking.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "text/ordering_head.h"
#include "base/run_failure.h"
#include "board/work_files.h"
#include "files/input_file.h"
#include "files/output_file.h"

namespace dorvex {

namespace {

constexpr std::size_t kTaggedLineBytes = kTaggedLineChars + kLineEndBytes;
using TaggedText = std::array<char, kTaggedLineChars>;

// Puts `text` into the field at `offset`, cut to `width` or filled with
// blanks.
void putField(RankRecord& record, std::size_t offset, std::size_t width,
              std::string_view text) {
  text = text.substr(0, width);
  char* field = record.bytes.data() + offset;
  std::copy(text.begin(), text.end(), field);
  std::fill(field + text.size(), field + width, ' ');
}

// Reads the next whole tagged line of `file` into `text`; false at the end.
bool readTaggedLine(InputFile& file, std::uint64_t lineNumber, TaggedText& text) {
  return readFixedLine(file, kTaggedLineChars, lineNumber, text.data());
}

// Writes the lines of the tagged file `from` to `to` in descending order.
void sortTaggedLines(Workplace& workplace, const char* from, const char* to) {
  std::vector<TaggedText> lines;
  {
    InputFile input = workplace.openWorkFile(from);
    TaggedText text;
    lines.reserve(static_cast<std::size_t>(input.sizeBytes() / kTaggedLineBytes));
    while (readTaggedLine(input, lines.size() + 1, text)) lines.push_back(text);
  }
  // The lines in descending order of their bytes, as unsigned values:
  // sorted as small keys, each the head of its line and where it is.
  struct Key {
    std::uint64_t head;
    std::uint32_t line;
  };
  std::vector<Key> keys(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    keys[i] = {orderingHead(lines[i].data(), lines[i].size()), static_cast<std::uint32_t>(i)};
  }
  std::sort(keys.begin(), keys.end(), [&lines](const Key& a, const Key& b) {
    if (a.head != b.head) return a.head > b.head;
    return std::memcmp(lines[a.line].data(), lines[b.line].data(), kTaggedLineChars) > 0;
  });
  OutputFile output = workplace.createWorkFile(to);
  for (const Key& key : keys) {
    const TaggedText& text = lines[key.line];
    output.write(std::string_view(text.data(), text.size()));
    output.write(kLineEnd);
  }
  output.close();
}

}  // namespace

RankRecord rankRecordOf(std::string_view line) {
  const auto columns = [line](std::size_t start, std::size_t width) {
    return start < line.size() ? line.substr(start, width) : std::string_view();
  };
  const std::string_view network =
      line.size() > kLabelWidth ? line.substr(line.size() - kLabelWidth) : line;
  RankRecord record;
  putField(record, kRankNameOffset, kRankNameWidth, columns(kNameColumn, kNameWidth));
  putField(record, kRankNetworkOffset, kRankNetworkWidth, network);
  putField(record, kRankAreaOffset, kRankAreaWidth, columns(kAreaColumn, kAreaWidth));
  putField(record, kRankMsgsOffset, kRankMsgsWidth, columns(kCountColumn, kCountWidth));
  return record;
}

void rankConferences(Workplace& workplace) {
  sortTaggedLines(workplace, kTaggedFileName, kSortedFileName);
  InputFile sorted = workplace.openWorkFile(kSortedFileName);
  OutputFile ranking = workplace.createWorkFile(kRankFileName);
  TaggedText text;
  for (std::uint64_t rank = 1; readTaggedLine(sorted, rank, text); ++rank) {
    const RankRecord record =
        rankRecordOf(std::string_view(text.data(), text.size()));
    ranking.write(std::string_view(record.bytes.data(), record.bytes.size()));
  }
  ranking.close();
}

}  // namespace dorvex
