#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "run/files.h"

namespace dorvex {

// A file replaced whole or not at all: the new contents go to a temporary
// file in the target's own directory, which takes the target's place (and
// its permissions) only at commit, flushed to the disk before and after.
// Until then the target stays as it was; a replacement destroyed without
// commit, or stopped by a signal (run/interruption.h), removes its temporary
// file. Every failure line names the target, never the temporary file.
//
// A link at the target's name is followed (a board may link its display
// file to this one), by the rule the system applies to protected links: a
// link in a sticky directory that anyone may write is followed only when it
// belongs to the user running the program or to the directory's owner.
// A target that exists and is not a regular file (a FIFO, a device) is never
// replaced. During a check (run/dry_run.h) nothing is written: the checks
// are made and the bytes counted.
class ReplacementFile {
 public:
  // Raises RunFailure "cannot create TARGET: reason" when the temporary file
  // cannot be made (for example, the directory does not exist), and
  // "cannot replace TARGET: reason" for a target refused by the rules above.
  explicit ReplacementFile(const std::string& target);
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  // Appends `bytes`. Raises RunFailure "cannot write TARGET: reason".
  void write(std::string_view bytes);
  // Writes out the new contents, has them put on the disk and puts them in
  // the target's place. Raises RunFailure when any of it fails; the target
  // then stays as it was.
  void commit();

 private:
  std::string target_;       // as the operator named it, shortened
  std::string destination_;  // the file replaced: the target, links followed
  std::string temporary_;
  std::optional<OutputFile> file_;  // nothing during a check: bytes counted
  std::uint64_t bytesCounted_ = 0;
  bool committed_ = false;
};

}  // namespace dorvex
