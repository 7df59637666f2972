#include "bulletin/bulletin_writer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "bulletin/bulletin_lines.h"
#include "platform/files.h"
#include "files/replacement_file.h"
#include "board/file_names.h"
#include "board/work_files.h"
#include "files/input_file.h"

namespace dorvex {

namespace {

constexpr std::uint64_t kRowsPerPage = 15;

// Reads CONF.BIN's records in ascending order.
class RankReader {
 public:
  explicit RankReader(Workplace& workplace) : file_(workplace.openWorkFile(kRankFileName)) {}

  std::uint64_t rankedCount() const { return file_.sizeBytes() / kRankRecordBytes; }

  // The next record; records are read in order, from record 1.
  RankRecord next() {
    RankRecord record;  // what the file lacks stays zero
    file_.read(record.bytes.data(), record.bytes.size());
    return record;
  }
  // Reads what is left, so that the whole file is checked to be the one the
  // ranking wrote.
  void finish() { file_.readToEnd(); }

 private:
  InputFile file_;
};

// The table's top, the page opener, the header bar and the column header,
// and its bottom, the bottom border and the credit band: the same on every
// page.
struct TableEnds {
  TableEnds(const std::string& header, std::string_view credit, CountColumn column)
      : top(std::string(kPageOpener) + headerBar(header) + columnHeader(column)),
        bottom(bottomBorder() + creditLine(credit)) {}
  std::string top;
  std::string bottom;
};

}  // namespace

std::uint64_t pageCountOf(std::uint64_t ranked) {
  return (ranked + kRowsPerPage - 1) / kRowsPerPage;
}

double rowLimitOf(double topCount) {
  if (std::fabs(topCount) > std::numeric_limits<float>::max()) {
    return std::copysign(std::numeric_limits<double>::infinity(), topCount);
  }
  return static_cast<double>(static_cast<float>(topCount));
}

void writeBulletin(const Settings& settings, std::string_view credit, Workplace& workplace,
                   CountColumn column) {
  const std::string target = settings.BulletinPath + ".BBS";
  ReplacementFile bulletin(workplace.ways(), target, workplace.bulletinWriting(),
                           existingOrCaseMatchingPath(target));
  RankReader ranks(workplace);
  const std::uint64_t rankedCount = ranks.rankedCount();

  // Line 7 is read twice, for the mode and for the row limit, as the board's
  // program reads it; both readings give the same value, and a broken line
  // fails the first, before any row is written.
  // Made at the first table: a board with nothing ranked has no page.
  std::optional<TableEnds> ends;
  const auto table = [&]() -> const TableEnds& {
    if (!ends) ends.emplace(settings.Header, credit, column);
    return *ends;
  };
  std::string line;
  if (topCountValue(settings) > 0) {
    bulletin.write(table().top);
    // The limit is fixed before the first row; the table ends at the ranked
    // count however large the limit is.
    const double rowLimit = rowLimitOf(topCountValue(settings));
    for (std::uint64_t row = 1;
         row <= rankedCount && static_cast<double>(row) <= rowLimit; ++row) {
      putRowLine(ranks.next(), line);
      bulletin.write(line);
    }
    bulletin.write(table().bottom);
    bulletin.write(kPageCloser);
  } else {
    const std::uint64_t pageCount = pageCountOf(rankedCount);
    for (std::uint64_t page = 1; page <= pageCount; ++page) {
      bulletin.write(table().top);
      const std::uint64_t last = std::min(page * kRowsPerPage, rankedCount);
      for (std::uint64_t row = page * kRowsPerPage - (kRowsPerPage - 1); row <= last; ++row) {
        putRowLine(ranks.next(), line);
        bulletin.write(line);
      }
      bulletin.write(table().bottom);
      if (page != pageCount) bulletin.write(kPageCloser);
    }
  }
  ranks.finish();
  bulletin.commit(ReplacementFile::AfterCommit::kSignalsHeldUntilExit);
  workplace.noteBulletin(bulletin.destination(), bulletin.sizeBytes());
}

}  // namespace dorvex
