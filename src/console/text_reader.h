#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"
#include "files/input_file.h"

namespace dorvex {

// A text file read line by line by the board's rules (see readTextLine).
// It counts the lines it has given, for its failure line.
class TextReader {
 public:
  // Opens `path` for reading. Raises RunFailure when it cannot be opened.
  explicit TextReader(const std::string& path);

  const std::string& name() const { return file_.name(); }
  // The file itself, as opened.
  const InputFile& file() const { return file_; }
  // Whether the file has no more line to give (readTextLine would fail).
  bool atEnd();

 private:
  friend std::string readTextLine(TextReader& reader);

  std::optional<unsigned char> nextByte();
  void putBack(unsigned char byte) { pending_ = byte; }

  // Makes room in `line` for the rest of the file when it has grown long,
  // so that a huge line is held once, not in doubling copies.
  void reserveForLongLine(std::string& line) const;

  InputFile file_;
  std::uint64_t sizeBytes_;
  std::uint64_t bytesRead_ = 0;
  std::optional<unsigned char> pending_;
  bool atEndMark_ = false;
  int linesRead_ = 0;
};

// Returns the next line of `reader`, without its line end:
// - CR LF, or a CR alone, ends a line;
// - an LF that does not follow a line-ending CR is text, and so is a CR
//   directly after such an LF (a file of LF-only lines is one line); a NUL
//   between them makes the CR a line end again;
// - NUL bytes are dropped;
// - byte 26 is the end of the file: it ends the line, and nothing after it is
//   read;
// - the end of the file ends the last line; a line has no length limit.
// Raises RunFailure "NAME: ends before line K" when the file is already at its
// end, and RunFailure when the file cannot be read.
std::string readTextLine(TextReader& reader);

}  // namespace dorvex
