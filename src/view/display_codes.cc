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

}  // namespace

// The cursor over the screens being written: the current row, which it
// gives to the sink when the cursor leaves it.
class DisplayCodeReader::Cursor {
 public:
  explicit Cursor(ScreenSink& sink) : sink_(sink) {}

  void put(unsigned char byte) {
    if (column_ == kScreenColumns) newLine();  // a tab went to the last column
    touch();
    const auto column = static_cast<std::size_t>(column_);
    if (row_.size() <= column) row_.resize(column + 1);
    row_[column] = {byte, colour_};
    ++column_;
    // The board's 80-column screens move to the next row as soon as the
    // last column is written: a line end after a full line ends an empty
    // row.
    if (column_ == kScreenColumns) nextRow();
  }
  void newLine() {
    touch();  // the line exists, even when nothing was written on it
    nextRow();
  }
  void carriageReturn() { column_ = 0; }
  void tab() {
    const int next = (column_ / 8 + 1) * 8;
    column_ = next < kScreenColumns ? next : kScreenColumns;
  }
  void clearScreen() {
    if (!inScreen_) return;
    endScreen();
  }
  void pause() {
    // A pause before anything is written belongs to the screen that may
    // follow, after none of its rows.
    if (inScreen_) {
      sink_.pause();
    } else {
      ++pausesBeforeScreen_;
    }
  }
  void setColour(CellColour colour) { colour_ = colour; }
  void finish() {
    if (inScreen_) endScreen();
  }

 private:
  void touch() {
    if (!inScreen_) {
      inScreen_ = true;
      sink_.beginScreen();
      for (; pausesBeforeScreen_ > 0; --pausesBeforeScreen_) sink_.pause();
    }
    rowExists_ = true;
  }
  void nextRow() {
    if (rowExists_) sink_.row(row_);
    row_.clear();
    rowExists_ = false;
    column_ = 0;
  }
  void endScreen() {
    if (rowExists_) sink_.row(row_);
    row_.clear();
    rowExists_ = false;
    column_ = 0;
    inScreen_ = false;
    pausesBeforeScreen_ = 0;
    sink_.endScreen();
  }

  ScreenSink& sink_;
  ScreenRow row_;          // the current row, as far as it is written
  bool rowExists_ = false;  // the current row was written or ended
  int column_ = 0;
  CellColour colour_;
  bool inScreen_ = false;  // anything written on the current screen
  std::size_t pausesBeforeScreen_ = 0;
};

namespace {

// Acts on the colour code or display command that `rest` starts with, and
// returns its length; 0 when `rest` starts with neither (its "@" is text).
template <typename Cursor>
std::size_t readCode(std::string_view rest, Cursor& cursor) {
  if (rest.size() >= kColourCodeBytes && rest[1] == 'X') {
    const std::optional<std::uint8_t> background = hexDigit(rest[2]);
    const std::optional<std::uint8_t> foreground = hexDigit(rest[3]);
    if (background && foreground) {
      cursor.setColour({*foreground, static_cast<std::uint8_t>(*background & 7),
                        *background >= 8});
      return kColourCodeBytes;
    }
  }
  for (const auto& command : kCommands) {
    if (!rest.starts_with(command.text)) continue;
    if (command.effect == CommandEffect::kClearScreen) cursor.clearScreen();
    if (command.effect == CommandEffect::kPause) cursor.pause();
    return command.text.size();
  }
  return 0;
}

// The longest code: what must be there past a byte before it is read,
// unless the file ends.
constexpr std::size_t kLookaheadBytes = std::string_view("@BREAKOFF@").size();

// Keeps all it is told, for readDisplayCodes.
class CollectedScreens : public ScreenSink {
 public:
  void beginScreen() override { screens.emplace_back(); }
  void row(const ScreenRow& row) override { screens.back().rows.push_back(row); }
  void pause() override {
    screens.back().pausesAfterRows.push_back(screens.back().rows.size());
  }
  std::vector<Screen> screens;
};

}  // namespace

DisplayCodeReader::DisplayCodeReader(ScreenSink& sink) : cursor_(std::make_unique<Cursor>(sink)) {}
DisplayCodeReader::~DisplayCodeReader() = default;

void DisplayCodeReader::read(std::string_view bytes) {
  if (ended_) return;
  bytes_.append(bytes);
  consume(false);
}

void DisplayCodeReader::finish() {
  if (!ended_) consume(true);
  bytes_.clear();
  cursor_->finish();
}

void DisplayCodeReader::consume(bool final) {
  const std::string_view bytes = bytes_;
  std::size_t i = 0;
  for (; i < bytes.size() && (final || bytes.size() - i >= kLookaheadBytes); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const std::string_view rest = bytes.substr(i);
    if (byte == 26) {
      ended_ = true;
      bytes_.clear();
      return;
    }
    if (byte == '@') {
      if (const std::size_t taken = readCode(rest, *cursor_)) {
        i += taken - 1;
        continue;
      }
    }
    switch (byte) {
      case '\r':
        if (rest.size() >= 2 && rest[1] == '\n') {
          cursor_->newLine();
          ++i;
        } else {
          cursor_->carriageReturn();
        }
        break;
      case '\n':
        cursor_->newLine();
        break;
      case '\t':
        cursor_->tab();
        break;
      case 0:
        cursor_->put(' ');
        break;
      default:
        cursor_->put(byte);
    }
  }
  bytes_.erase(0, i);
}

std::vector<Screen> readDisplayCodes(std::string_view bytes) {
  CollectedScreens collected;
  DisplayCodeReader reader(collected);
  reader.read(bytes);
  reader.finish();
  return std::move(collected.screens);
}

void replayScreens(const std::vector<Screen>& screens, ScreenSink& sink) {
  for (const Screen& screen : screens) {
    sink.beginScreen();
    auto pause = screen.pausesAfterRows.begin();
    for (std::size_t r = 0; r <= screen.rows.size(); ++r) {
      for (; pause != screen.pausesAfterRows.end() && *pause == r; ++pause) sink.pause();
      if (r < screen.rows.size()) sink.row(screen.rows[r]);
    }
    sink.endScreen();
  }
}

}  // namespace dorvex
