#pragma once

// Where a run puts what it writes: its four work files, the host files it
// creates (a missing header file, NETWORK.DAT) and its bulletin. The stages
// are handed one and ask it for every file they write, so that what a
// stage writes, and where, shows in its signature. A Workplace itself
// writes everything where it belongs; the check's (check/dry_run.h) puts the
// work files in a scratch directory, notes the host files and counts the
// bulletin's bytes, after checking that the run could write each.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/refusal.h"
#include "text/content_digest.h"
#include "platform/files.h"
#include "platform/path_resolver.h"
#include "files/replacement_file.h"
#include "board/work_files.h"
#include "files/input_file.h"
#include "files/output_file.h"

namespace dorvex {

class Workplace {
 public:
  // Every way of the run's stages is resolved by `ways`, the program's
  // resolver, which must outlive the workplace.
  explicit Workplace(const PathResolver& ways) : ways_(ways) {}
  virtual ~Workplace() = default;
  Workplace(const Workplace&) = delete;
  Workplace& operator=(const Workplace&) = delete;

  // The resolver the stages find their files by.
  const PathResolver& ways() const { return ways_; }

  // Creates the work file `name` for writing, new: whatever is at its name
  // is removed first (a directory there fails), so that the file is never
  // reached through a link or a hard link and never belongs to another
  // user. The workplace remembers which file it made and every byte written
  // to it. Raises RunFailure as OutputFile does, naming the file by `name`.
  OutputFile createWorkFile(const char* name);
  // Opens the work file `name` for reading; a link at its name is refused.
  // A file this workplace made must still be that file and hold the bytes
  // written to it, which is checked as it is read, up to its end: otherwise
  // RunFailure "NAME changed during the run: another program is using this
  // working directory".
  InputFile openWorkFile(const char* name);
  // Deletes the work file `name`. Returns why it could not (the system's
  // reason, or that the file changed during the run); nothing when it was
  // deleted.
  Refusal removeWorkFile(const char* name);
  // The bytes written to the work file `name`, when this workplace made it
  // (which the file must still hold, as openWorkFile checks).
  std::optional<std::uint64_t> writtenBytes(const char* name);

  // Creates the missing host file `path` empty, never through a link
  // (createEmptyFile).
  virtual void createHostFile(const std::string& path);

  // How the bulletin is written: replaced on the disk, or only checked and
  // its bytes counted.
  virtual ReplacementFile::Writing bulletinWriting() const {
    return ReplacementFile::Writing::kToDisk;
  }
  // Told of the bulletin once it is written: the file replaced (links
  // followed) and its size.
  virtual void noteBulletin(const std::string& destination, std::uint64_t sizeBytes);

 protected:
  // Where the work file `name` lives: by default its name, in the working
  // directory.
  virtual std::string workFilePath(const char* name) const { return name; }
  // Raises the RunFailure a run would meet making the work file `name` in
  // the working directory, for a workplace that makes it elsewhere.
  virtual void checkWorkFileCreation(const char* name) const { (void)name; }

 private:
  // What the workplace made of one work file.
  struct MadeWorkFile {
    bool made = false;
    FileIdentity identity;
    ContentDigest written;
  };
  MadeWorkFile& madeFileOf(const char* name);

  const PathResolver& ways_;
  std::array<MadeWorkFile, kWorkFileNames.size()> made_{};
};

}  // namespace dorvex
