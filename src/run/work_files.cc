/*
 * Creates, reopens, reads and deletes the run's work files, and notices when one is replaced in
 * between. createWorkFile notes a file's identity and has its written contents recorded in
 * madeFiles; openWorkFile and removeWorkFile compare against that entry. In a dry run, pathOf
 * leads all three to another path, while messages keep the plain name.
 */
#include "run/work_files.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "run/dry_run.h"
#include "run/run_failure.h"

namespace dorvex {

namespace {

// What the run made of one work file.
struct MadeWorkFile {
  bool made = false;
  FileIdentity identity;
  ContentDigest written;
};

// Entry i belongs to kWorkFileNames[i].
MadeWorkFile madeFiles[kWorkFileNames.size()];

MadeWorkFile& madeFileOf(const char* name) {
  for (std::size_t i = 0; i < kWorkFileNames.size(); ++i) {
    // Compares the characters, not the pointers, so a copy of the name held elsewhere also
    // matches.
    if (std::strcmp(kWorkFileNames[i], name) == 0) return madeFiles[i];
  }
  assert(false && "not a work file");
  return madeFiles[0];
}

std::string pathOf(const char* name) {
  const DryRun* dry = DryRun::active();
  return dry ? dry->workFilePath(name) : std::string(name);
}

// Removes whatever is at `path` but a directory; the reason it could not,
// or empty.
std::string removeNonDirectory(const std::string& path) {
#ifdef _WIN32
  struct _stat64 status;
  if (_stat64(path.c_str(), &status) != 0) return "";
  if ((status.st_mode & _S_IFMT) == _S_IFDIR) return notRegularReason("a directory");
  if (_unlink(path.c_str()) != 0 && errno != ENOENT) return errorText(errno);
#else
  struct stat status;
  // lstat looks at a link itself, so a link to a directory is unlinked rather than refused as a
  // directory.
  if (::lstat(path.c_str(), &status) != 0) return "";
  if (S_ISDIR(status.st_mode)) return notRegularReason("a directory");
  // ENOENT means the entry vanished after the lstat, which is the result wanted.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errorText(errno);
#endif
  return "";
}

}  // namespace

OutputFile createWorkFile(const char* name) {
  MadeWorkFile& made = madeFileOf(name);
  // Reset before anything can throw, so that a failed creation leaves no earlier file's record
  // behind.
  made = {};
  if (DryRun::active() != nullptr) {
    // The dry run's file is made at another path, so the real name has to be asked about
    // separately.
    const std::string refusal = creationRefusal(name, true);
    if (!refusal.empty()) throw RunFailure(std::string("cannot create ") + name + ": " + refusal);
  }
  const std::string path = pathOf(name);
  if (const std::string why = removeNonDirectory(path); !why.empty()) {
    throw RunFailure(std::string("cannot create ") + name + ": " + why);
  }
  OutputFile file(path, name, OutputFile::Mode::kCreateNew);
  made.identity = file.identity();
  made.made = true;
  // The digest goes into madeFiles, which outlives the returned file.
  file.recordInto(&made.written);
  return file;
}

InputFile openWorkFile(const char* name) {
  InputFile file(pathOf(name), InputFile::Buffering::kBuffered, Links::kRefuse, name);
  const MadeWorkFile& made = madeFileOf(name);
  // A file that this run did not create has no record and is opened without the comparison.
  if (made.made) file.expectContents(made.identity, made.written);
  return file;
}

std::string removeWorkFile(const char* name) {
  const std::string path = pathOf(name);
  const MadeWorkFile& made = madeFileOf(name);
  if (made.made) {
    const std::optional<FileIdentity> there = identityAt(path);
    // A different file now at this path is left in place. When no identity is found, the removal
    // below goes ahead and reports its own error.
    if (there && *there != made.identity) {
      return "it changed during the run: another program is using this working directory";
    }
  }
  errno = 0;
  if (std::remove(path.c_str()) != 0) return errorText(errno);
  // Without this, a later openWorkFile would compare a new file with the deleted one.
  madeFileOf(name) = {};
  return "";
}

void forgetWorkFiles() {
  for (MadeWorkFile& made : madeFiles) made = {};
}

// Reads one line of exactly `chars` characters plus CR LF. For 10 characters it asks for 12 bytes:
// none means the end of the file and gives false, while 1 to 11, or a wrong line end, raise
// RunFailure. `text` is filled only on success and gets no closing null.
bool readFixedLine(InputFile& file, std::size_t chars, std::uint64_t lineNumber,
                   char* text) {
  assert(chars <= kTaggedLineChars);
  char bytes[kTaggedLineChars + kLineEndBytes];
  const std::size_t lineBytes = chars + kLineEndBytes;
  const std::size_t got = file.read(bytes, lineBytes);
  if (got == 0) return false;
  if (got != lineBytes || std::string_view(bytes + chars, kLineEndBytes) != kLineEnd) {
    throw RunFailure(file.name() + " line " + std::to_string(lineNumber) + ": is not a " +
                     std::to_string(chars) + "-character line ended by CR LF");
  }
  std::copy_n(bytes, chars, text);
  return true;
}

}  // namespace dorvex
