#include "view/display_codes.h"

#include <array>
#include <optional>

namespace dorvex {

namespace {

// What a display command between "@" signs does on the caller's screen.
enum class CommandEffect { kClearScreen, kPause, kNothing };

constexpr struct {
  std::string_view text;
  CommandEffect effect;
} kCommands[] = {
    {"@CLS@", CommandEffect::kClearScreen}, {"@MORE@", CommandEffect::kPause},
    {"@MOREON@", CommandEffect::kNothing},  {"@MOREOFF@", CommandEffect::kNothing},
    {"@BREAKON@", CommandEffect::kNothing}, {"@BREAKOFF@", CommandEffect::kNothing},
};

constexpr std::size_t kColourCodeBytes = 4;  // "@X" and two hexadecimal digits

std::optional<std::uint8_t> hexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  return std::nullopt;
}

// The cursor over the screens being written.
class ScreenWriter {
 public:
  ScreenWriter() { screens_.emplace_back(); }

  void put(unsigned char byte) {
    if (column_ == kScreenColumns) newLine();  // a tab went to the last column
    ScreenRow& row = currentRow();
    if (row.size() <= static_cast<std::size_t>(column_)) {
      row.resize(static_cast<std::size_t>(column_) + 1);
    }
    row[static_cast<std::size_t>(column_)] = {byte, colour_};
    ++column_;
    touched_ = true;
    // The board's 80-column screens move to the next row as soon as the
    // last column is written: a line end after a full line ends an empty
    // row.
    if (column_ == kScreenColumns) wrap();
  }
  void wrap() {
    ++row_;
    column_ = 0;
  }
  void newLine() {
    currentRow();  // the line exists, even when nothing was written on it
    ++row_;
    column_ = 0;
    touched_ = true;
  }
  void carriageReturn() { column_ = 0; }
  void tab() {
    const int next = (column_ / 8 + 1) * 8;
    column_ = next < kScreenColumns ? next : kScreenColumns;
  }
  void clearScreen() {
    if (!touched_) return;
    screens_.emplace_back();
    row_ = 0;
    column_ = 0;
    touched_ = false;
  }
  void pause() { screens_.back().pausesAfterRows.push_back(row_); }
  void setColour(CellColour colour) { colour_ = colour; }

  std::vector<Screen> finish() {
    if (!touched_) screens_.pop_back();
    return std::move(screens_);
  }

 private:
  ScreenRow& currentRow() {
    std::vector<ScreenRow>& rows = screens_.back().rows;
    if (rows.size() <= row_) rows.resize(row_ + 1);
    return rows[row_];
  }

  std::vector<Screen> screens_;
  std::size_t row_ = 0;
  int column_ = 0;
  CellColour colour_;
  bool touched_ = false;  // anything written on the current screen
};

// Acts on the colour code or display command that `rest` starts with, and
// returns its length; 0 when `rest` starts with neither (its "@" is text).
std::size_t readCode(std::string_view rest, ScreenWriter& screen) {
  if (rest.size() >= kColourCodeBytes && rest[1] == 'X') {
    const std::optional<std::uint8_t> background = hexDigit(rest[2]);
    const std::optional<std::uint8_t> foreground = hexDigit(rest[3]);
    if (background && foreground) {
      screen.setColour({*foreground, static_cast<std::uint8_t>(*background & 7),
                        *background >= 8});
      return kColourCodeBytes;
    }
  }
  for (const auto& command : kCommands) {
    if (!rest.starts_with(command.text)) continue;
    if (command.effect == CommandEffect::kClearScreen) screen.clearScreen();
    if (command.effect == CommandEffect::kPause) screen.pause();
    return command.text.size();
  }
  return 0;
}

}  // namespace

std::vector<Screen> readDisplayCodes(std::string_view bytes) {
  ScreenWriter screen;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const std::string_view rest = bytes.substr(i);
    if (byte == 26) break;
    if (byte == '@') {
      if (const std::size_t taken = readCode(rest, screen)) {
        i += taken - 1;
        continue;
      }
    }
    switch (byte) {
      case '\r':
        if (rest.size() >= 2 && rest[1] == '\n') {
          screen.newLine();
          ++i;
        } else {
          screen.carriageReturn();
        }
        break;
      case '\n':
        screen.newLine();
        break;
      case '\t':
        screen.tab();
        break;
      case 0:
        screen.put(' ');
        break;
      default:
        screen.put(byte);
    }
  }
  return screen.finish();
}

}  // namespace dorvex
