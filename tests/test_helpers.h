#pragma once

// What many tests share: the text of a failure, the sizes a bulletin must
// have, and the work-file lines and records built by their layouts.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_failure.h"
#include "board/work_files.h"

namespace dorvex::testing {

// The text of the RunFailure that `fn()` raises; "<no failure>" when it
// raises none, so that a comparison with the expected text fails.
template <typename Fn>
std::string failureOf(Fn&& fn) {
  try {
    fn();
  } catch (const RunFailure& failure) {
    return failure.what();
  }
  return "<no failure>";
}

// Bytes of the bulletin's lines, CR LF included.
inline constexpr std::uint64_t kRowLineBytes = 153;
inline constexpr std::uint64_t kRowsPerPage = 15;

// A top-N bulletin of `rows` rows: opener, header bar, column header, rows,
// bottom border, credit line and page closer.
inline constexpr std::uint64_t topTableBytes(std::uint64_t rows) {
  return 552 + kRowLineBytes * rows;
}
// The pages of a paged bulletin of `ranked` conferences.
inline constexpr std::uint64_t pageCountOf(std::uint64_t ranked) {
  return (ranked + kRowsPerPage - 1) / kRowsPerPage;
}
// A paged bulletin of `ranked` conferences: each page 529 bytes besides its
// rows, a 23-byte closer between pages, nothing at all for none.
inline constexpr std::uint64_t pagedBulletinBytes(std::uint64_t ranked) {
  const std::uint64_t pages = pageCountOf(ranked);
  return pages == 0 ? 0 : 529 * pages + kRowLineBytes * ranked + 23 * (pages - 1);
}

// `text` right-aligned (`fill` before it) or left-aligned (blanks after it)
// in `width`. REQUIRES: text.size() <= width.
inline std::string rightAligned(std::string_view text, std::size_t width) {
  return std::string(width - text.size(), ' ') + std::string(text);
}
inline std::string leftAligned(std::string_view text, std::size_t width) {
  return std::string(text) + std::string(width - text.size(), ' ');
}

// A TallyLine with CR LF: count, name, area in their columns.
inline std::string tallyLine(std::string_view count, std::string_view name,
                             std::string_view area) {
  return rightAligned(count, kCountWidth) + leftAligned(name, kNameWidth) +
         rightAligned(area, kAreaWidth) + kLineEnd;
}
// A TaggedLine with CR LF: the TallyLine's columns, then the label.
inline std::string taggedLine(std::string_view count, std::string_view name,
                              std::string_view area = "1",
                              std::string_view label = "Local") {
  const std::string tally = tallyLine(count, name, area);
  return tally.substr(0, kTallyLineChars) + leftAligned(label, kLabelWidth) +
         kLineEnd;
}

// A RankRecord whose fields hold the given bytes, each filled with blanks
// to its width. REQUIRES: each fits its field.
inline RankRecord rankRecord(std::string_view msgs, std::string_view name,
                             std::string_view area = "   1",
                             std::string_view network = "Local") {
  RankRecord record;
  const auto put = [&record](std::size_t offset, std::size_t width,
                             std::string_view text) {
    const std::string field = leftAligned(text, width);
    field.copy(record.bytes.data() + offset, width);
  };
  put(kRankNameOffset, kRankNameWidth, name);
  put(kRankNetworkOffset, kRankNetworkWidth, network);
  put(kRankAreaOffset, kRankAreaWidth, area);
  put(kRankMsgsOffset, kRankMsgsWidth, msgs);
  return record;
}

// The bytes of a CONF.BIN holding `records` in order.
inline std::string rankFileBytes(const std::vector<RankRecord>& records) {
  std::string bytes;
  for (const RankRecord& record : records) {
    bytes.append(record.bytes.data(), record.bytes.size());
  }
  return bytes;
}

}  // namespace dorvex::testing
