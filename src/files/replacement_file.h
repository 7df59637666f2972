#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/path_resolver.h"
#include "files/output_file.h"

namespace dorvex {

// Whether `name` is the name of a replacement's temporary file
// ("dorvex-" and 16 hexadecimal digits and ".tmp").
bool isTemporaryFileName(std::string_view name);

// A file replaced whole or not at all: the new contents go to a temporary
// file, new, in the target's own directory, which takes the target's place
// only at commit, flushed to the disk before and after. The directory is
// opened once and every step after works through it and through the open
// file: the permission bits (rwx only) of the earlier file, and its owner
// and group when the program runs as root, are set on the open file, and
// the rename happens in that directory, only while the temporary name is
// still the file written. Until then the target stays as it was; a
// replacement destroyed without commit, or stopped by a signal
// (platform/interruption.h), removes its temporary file. Every failure line
// names the target, never the temporary file.
//
// A link at the target's name is followed (a board may link its display
// file to this one), by the rule the system applies to protected links: a
// link in a sticky directory that anyone may write is followed only when it
// belongs to the user running the program or to the directory's owner; as
// root, the directory it leads to must be one that only root can change
// (platform/path_resolver.h). A target that exists and is not a regular file (a
// FIFO, a device), that leads into /proc or /dev, or that is the program's
// own standard output or error is never replaced. Written kCheckOnly (for
// a check, check/dry_run.h), nothing is written: the checks are made and the
// bytes counted.
class ReplacementFile {
 public:
  enum class Writing { kToDisk, kCheckOnly };

  // What the signals do once the new file is in place.
  enum class AfterCommit {
    kSignalsAsBefore,
    // Held back until the process exits: the program has done its work and
    // completes.
    kSignalsHeldUntilExit,
  };

  // Replaces `target`, as the operator named it, or `found` where that is
  // given: the file of that name in another letter case
  // (board/file_names.h), which failure lines still name as `target`.
  // Raises RunFailure "cannot create TARGET: reason" when the temporary file
  // cannot be made (for example, the directory does not exist), and
  // "cannot replace TARGET: reason" for a target refused by the rules above.
  // The way to it is found by `ways`, the caller's resolver.
  ReplacementFile(const PathResolver& ways, const std::string& target,
                  Writing writing = Writing::kToDisk, const std::string& found = "");
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  // Appends `bytes`. Raises RunFailure "cannot write TARGET: reason".
  void write(std::string_view bytes);
  // Writes out the new contents, has them put on the disk and puts them in
  // the target's place. Raises RunFailure when any of it fails; the target
  // then stays as it was, but for a failure to flush the directory after the
  // rename, whose line says that the new file is in place.
  void commit(AfterCommit after = AfterCommit::kSignalsAsBefore);

  // The file replaced: the target, links followed.
  const std::string& destination() const { return destination_; }
  // The bytes written so far.
  std::uint64_t sizeBytes() const { return bytesWritten_; }

 private:
  // The platform's part: replacement_file_posix.cc, replacement_file_win32.cc.
  // The file that replacing `path` replaces, by the rules above; raises
  // RunFailure for a target they refuse.
  std::string destinationOf(const std::string& path, const std::string& target,
                            const PathResolver& ways);
  // Makes and registers the temporary file.
  void createTemporary();

  // A fixed-length file name, new at every call; short whatever the
  // destination's length.
  static std::string temporaryName();
  // `name` in the destination's directory.
  std::string beside(const std::string& name) const;

  std::string target_;       // as the operator named it, shortened
  const char* program_;      // whose lines name it, for their advice
  std::string destination_;  // the file replaced: the target, links followed
  std::string directory_;    // its directory
  std::string name_;         // its name in that directory
  std::string temporaryName_;  // the temporary file's name in that directory
  std::string temporary_;      // the temporary file's path
  file_system::Descriptor directoryHandle_;  // the destination's directory, open
  int directoryError_ = 0;        // why it could not be opened
  FileIdentity temporaryIdentity_;
  std::optional<OutputFile> file_;  // nothing when only checked
  std::uint64_t bytesWritten_ = 0;
  bool committed_ = false;
};

}  // namespace dorvex
