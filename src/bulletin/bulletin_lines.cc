#include "bulletin/bulletin_lines.h"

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

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kBarFill = 75;  // header bar columns besides the ends

const std::string kLeftEdge = std::string("@X0F") + kFullBlock + "@X07" +
                              kFullBlock + "@X11" + kFullBlock;
const std::string kRightEdge = std::string("@X11") + kFullBlock + "@X07" +
                               kFullBlock + "@X08" + kFullBlock;

std::string repeated(char c, std::size_t times) { return std::string(times, c); }

// One bottom box: "@X10", its corner, "@X19", the run and the other corner.
std::string bottomBox(std::size_t run) {
  return "@X10" + std::string(1, kBottomLeft) + "@X19" +
         repeated(kHorizontal, run) + kBottomRight;
}

// One row box holding a field: a blank before it, and `after` behind it.
std::string rowBox(std::string_view field, std::string_view after) {
  std::string box = "@X10";
  box += kVertical;
  box += "@X1B ";
  box += field;
  box += after;
  box += kVertical;
  return box;
}

}  // namespace

std::string headerBar(std::string_view header) {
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

std::string columnHeader() {
  std::string line = kLeftEdge;
  line += "@X10";
  line += kTopLeft;
  line += "@X1F Conference Name @X10" + repeated(kHorizontal, 14);
  line += "@X19";
  line += kTopRight;
  line += "@X10";
  line += kTopLeft;
  line += "@X1F Area @X19";
  line += kTopRight;
  line += "@X10";
  line += kTopLeft;
  line += "@X1F Network @X10" + repeated(kHorizontal, 12);
  line += "@X19";
  line += kTopRight;
  line += "@X10";
  line += kTopLeft;
  line += kHorizontal;
  line += "@X1F Msgs @X19";
  line += kTopRight;
  line += kRightEdge;
  line += kLineEnd;
  return line;
}

std::string rowLine(const RankRecord& record) {
  std::string line = kLeftEdge;
  line += rowBox(record.name, "@X19");
  line += rowBox(record.area, " @X19");
  line += rowBox(record.network, "@X19");
  line += rowBox(record.msgs, " @X19");
  line += kRightEdge;
  line += kLineEnd;
  return line;
}

std::string bottomBorder() {
  return kLeftEdge + bottomBox(31) + bottomBox(6) + bottomBox(21) +
         bottomBox(7) + kRightEdge + std::string(kLineEnd);
}

std::string creditLine() {
  std::string line = "@X0F";
  line += kFullBlock;
  line += "@X78" + repeated(kLowerHalfBlock, 16);
  line += "@X70 ";
  line += kCreditText;
  line += " @X78" + repeated(kLowerHalfBlock, 16);
  line += "@X08";
  line += kFullBlock;
  line += kLineEnd;
  return line;
}

}  // namespace dorvex
