#include "run/work_files.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <string>

#include "run/dry_run.h"
#include "run/run_failure.h"

namespace dorvex {

OutputFile createWorkFile(const char* name) {
  const DryRun* dry = DryRun::active();
  if (dry == nullptr) return OutputFile(name);
  const std::string refusal = creationRefusal(name, true);
  if (!refusal.empty()) throw RunFailure(std::string("cannot create ") + name + ": " + refusal);
  return OutputFile(dry->workFilePath(name), name);
}

InputFile openWorkFile(const char* name) {
  const DryRun* dry = DryRun::active();
  return InputFile(dry ? dry->workFilePath(name) : std::string(name),
                   InputFile::Buffering::kBuffered, Links::kRefuse, name);
}

bool removeWorkFile(const char* name) {
  const DryRun* dry = DryRun::active();
  return std::remove(dry ? dry->workFilePath(name).c_str() : name) == 0;
}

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
