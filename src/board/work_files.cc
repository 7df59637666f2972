/*
 * Reads a work file one fixed-length line at a time, telling its end from a damaged line: only a
 * read of no bytes counts as the end.
 */
#include "board/work_files.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "base/run_failure.h"
#include "files/input_file.h"

namespace dorvex {

bool readFixedLine(InputFile& file, std::size_t chars, std::uint64_t lineNumber,
                   char* text) {
  assert(chars <= kTaggedLineChars);
  char bytes[kTaggedLineChars + kLineEndBytes];
  const std::size_t lineBytes = chars + kLineEndBytes;
  const std::size_t got = file.read(bytes, lineBytes);
  if (got == 0) return false;
  // A 59-character line needs 61 bytes; a shorter read fails before the line end is compared.
  if (got != lineBytes || std::string_view(bytes + chars, kLineEndBytes) != kLineEnd) {
    throw RunFailure(file.name() + " line " + std::to_string(lineNumber) + ": is not a " +
                     std::to_string(chars) + "-character line ended by CR LF");
  }
  std::copy_n(bytes, chars, text);
  return true;
}

}  // namespace dorvex
