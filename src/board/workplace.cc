/*
 * Makes, reopens and deletes the work files of a run, keeping for each a record of the file's
 * identity and a digest of the bytes written. createWorkFile fills the record, openWorkFile hands
 * it to the reader to compare against, and removeWorkFile compares the identity before it deletes.
 */
#include "board/workplace.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/file_system.h"
#include "base/run_failure.h"
#include "files/file_refusals.h"
#include "files/input_file.h"
#include "files/output_file.h"

namespace dorvex {

Workplace::MadeWorkFile& Workplace::madeFileOf(const char* name) {
  for (std::size_t i = 0; i < kWorkFileNames.size(); ++i) {
    if (std::strcmp(kWorkFileNames[i], name) == 0) return made_[i];
  }
  assert(false && "not a work file");
  return made_[0];
}

OutputFile Workplace::createWorkFile(const char* name) {
  MadeWorkFile& made = madeFileOf(name);
  // Forgotten before anything can fail, so that a failed creation leaves no record of an earlier
  // file to compare with.
  made = {};
  checkWorkFileCreation(name);
  const std::string path = workFilePath(name);
  // Made new whatever is at the name (an earlier run's file, a link, a
  // hard link, a FIFO), which is removed unless it is a directory. Most runs
  // find nothing there.
  std::optional<OutputFile> created = OutputFile::createIfNothingIsThere(path, name);
  if (!created) {
    if (const Refusal why = file_system::removeUnlessDirectory(path)) {
      // Another user's, in a shared sticky working directory, it stops the
      // run and changes nothing it writes.
      if (const Refusal refusal = othersEntryRefusal(path, ways_.program())) {
        throw RunFailure(refusal.why());
      }
      throw RunFailure(std::string("cannot create ") + name + ": " + why.why());
    }
    created.emplace(path, name, OutputFile::Mode::kCreateNew);
  }
  OutputFile& file = *created;
  made.identity = file.identity();
  made.made = true;
  // The digest grows in this workplace's own record as the file is written, so the workplace must
  // outlive the returned file.
  file.recordInto(&made.written);
  // `file` is a reference into the optional; without the move, the return would ask for a copy.
  return std::move(file);
}

InputFile Workplace::openWorkFile(const char* name) {
  InputFile file(workFilePath(name), InputFile::Buffering::kBuffered, Links::kRefuse, name);
  const MadeWorkFile& made = madeFileOf(name);
  // A file this workplace did not make is read without a comparison.
  if (made.made) file.expectContents(made.identity, made.written);
  return file;
}

Refusal Workplace::removeWorkFile(const char* name) {
  const std::string path = workFilePath(name);
  MadeWorkFile& made = madeFileOf(name);
  if (made.made) {
    const std::optional<FileIdentity> there = identityAt(path);
    // Only the identity counts here: a file rewritten in place is still deleted. When nothing is
    // there, the removal below reports the reason.
    if (there && *there != made.identity) {
      return Refusal("it changed during the run: another program is using this working directory");
    }
  }
  // Cleared so that the reason given cannot be an error left by an earlier call.
  errno = 0;
  if (!file_system::removeFile(path)) return Refusal(errorText(errno));
  // Reset only after success; a failed removal keeps the record for another try.
  made = {};
  return {};
}

std::optional<std::uint64_t> Workplace::writtenBytes(const char* name) {
  const MadeWorkFile& made = madeFileOf(name);
  if (!made.made) return std::nullopt;
  return made.written.bytes();
}

void Workplace::createHostFile(const std::string& path) { createEmptyFile(path, ways_.program()); }

void Workplace::noteBulletin(const std::string& destination, std::uint64_t sizeBytes) {
  (void)destination;
  (void)sizeBytes;
}

}  // namespace dorvex
