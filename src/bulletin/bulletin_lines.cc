/*
 * Builds the bulletin's lines as exact byte strings, colour codes and box characters included. The
 * frame lines are put together at each call from shared edges and box helpers, while the rows
 * start from one template, built once, into which four fields are copied at recorded offsets. The
 * column header, the rows and the bottom border must agree box by box, so a width changed in one
 * needs the same change in the others.
 */
#include "bulletin/bulletin_lines.h"

#include <algorithm>
#include <cassert>

namespace dorvex {

namespace {

// Code page 437 box characters.
constexpr char kFullBlock = '\xDB';
constexpr char kUpperHalfBlock = '\xDF';
constexpr char kLowerHalfBlock = '\xDC';
constexpr char kTopLeft = '\xDA';
constexpr char kTopRight = '\xBF';
constexpr char kBottomLeft = '\xC0';
constexpr char kBottomRight = '\xD9';
constexpr char kHorizontal = '\xC4';
constexpr char kVertical = '\xB3';

// Two ends, two blanks around the header and these 75 make 79 columns.
constexpr std::size_t kBarFill = 75;  // header bar columns besides the ends

// The leading std::string makes each + join text; a char added to a bare literal would move a
// pointer instead.
const std::string kLeftEdge = std::string("@X0F") + kFullBlock + "@X07" +
                              kFullBlock + "@X11" + kFullBlock;
const std::string kRightEdge = std::string("@X11") + kFullBlock + "@X07" +
                               kFullBlock + "@X08" + kFullBlock;

std::string repeated(char c, std::size_t times) { return std::string(times, c); }

// One top box: "@X10", its corner and `before` lines, the caption after
// "@X1F", then "@X10" and `after` lines when there are any, and "@X19"
// before the other corner.
std::string topBox(std::size_t before, std::string_view caption, std::size_t after) {
  std::string box = "@X10";
  box += kTopLeft;
  box += repeated(kHorizontal, before);
  box += "@X1F";
  box += caption;
  // Without a run the colour code is left out too, or the line would be four bytes longer.
  if (after > 0) box += "@X10" + repeated(kHorizontal, after);
  box += "@X19";
  box += kTopRight;
  return box;
}

// One bottom box: "@X10", its corner, "@X19", the run and the other corner.
std::string bottomBox(std::size_t run) {
  return "@X10" + std::string(1, kBottomLeft) + "@X19" +
         repeated(kHorizontal, run) + kBottomRight;
}

// The row line with blank fields, and where each field goes.
struct RowTemplate {
  std::string line;
  std::size_t name, area, network, msgs;
};

const RowTemplate& rowTemplate() {
  static const RowTemplate kTemplate = [] {
    RowTemplate row;
    row.line = kLeftEdge;
    // One box: its outline around a blank, the field, and `after`.
    const auto box = [&row](std::size_t width, std::string_view after) {
      row.line += "@X10";
      row.line += kVertical;
      row.line += "@X1B ";
      // Taken before the blanks go in, so it is the offset of the field's first byte.
      const std::size_t at = row.line.size();
      row.line.append(width, ' ');
      row.line += after;
      row.line += kVertical;
      return at;
    };
    // The calls run in column order, as each appends to the line. Fields of 30, 4, 20 and 5 bytes
    // start at offsets 25, 70, 90 and 125 of the 153.
    row.name = box(kRankNameWidth, "@X19");
    row.area = box(kRankAreaWidth, " @X19");
    row.network = box(kRankNetworkWidth, "@X19");
    row.msgs = box(kRankMsgsWidth, " @X19");
    row.line += kRightEdge;
    row.line += kLineEnd;
    return row;
  }();
  return kTemplate;
}

}  // namespace

std::string headerBar(std::string_view header) {
  // Halving rounds down and the right side takes the odd column: a header of 10 leaves 65, split
  // 32 and 33. Over 75 the unsigned subtraction would wrap to a huge count.
  const std::size_t leftFill = (kBarFill - header.size()) / 2;
  const std::size_t rightFill = kBarFill - leftFill - header.size();
  std::string line = "@X0F";
  line += kFullBlock;
  line += "@X7F" + repeated(kUpperHalfBlock, leftFill);
  line += "@X71 ";
  line += header;
  line += " @X7F" + repeated(kUpperHalfBlock, rightFill);
  line += "@X08";
  line += kFullBlock;
  line += kLineEnd;
  return line;
}

std::string columnHeader(CountColumn column) {
  return kLeftEdge + topBox(0, " Conference Name ", 14) + topBox(0, " Area ", 0) +
         topBox(0, " Network ", 12) +
         topBox(1, column == CountColumn::kNewMessages ? "  New " : " Msgs ", 0) + kRightEdge +
         std::string(kLineEnd);
}

void putRowLine(const RankRecord& record, std::string& line) {
  const RowTemplate& row = rowTemplate();
  // Starting from the whole template clears the fields of the row before. The copies then
  // overwrite in place, so the length stays 153 as long as no field is longer than its blank.
  line.assign(row.line);
  const auto put = [&line](std::size_t at, std::string_view field) {
    std::copy(field.begin(), field.end(), line.begin() + static_cast<std::ptrdiff_t>(at));
  };
  put(row.name, record.name());
  put(row.area, record.area());
  put(row.network, record.network());
  put(row.msgs, record.msgs());
}

std::string rowLine(const RankRecord& record) {
  std::string line;
  putRowLine(record, line);
  return line;
}

std::string bottomBorder() {
  return kLeftEdge + bottomBox(31) + bottomBox(6) + bottomBox(21) +
         bottomBox(7) + kRightEdge + std::string(kLineEnd);
}

std::string creditLine(std::string_view credit) {
  // Both runs are fixed at 16, so the width rests on the credit: 1 + 16 + 1 + 43 + 1 + 16 + 1 =
  // 79.
  assert(credit.size() == kCreditTextBytes);
  std::string line = "@X0F";
  line += kFullBlock;
  line += "@X78" + repeated(kLowerHalfBlock, 16);
  line += "@X70 ";
  line += credit;
  line += " @X78" + repeated(kLowerHalfBlock, 16);
  line += "@X08";
  line += kFullBlock;
  line += kLineEnd;
  return line;
}

}  // namespace dorvex
