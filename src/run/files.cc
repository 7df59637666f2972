/*
 * Holds the helpers shared by the code that opens files: stream buffers, the wording of failures,
 * and the making of empty files. An attempt to open comes back as an Opened, which carries a
 * stream, a refusal text or an errno value, and reasonOf turns the last two into the end of a
 * failure line.
 */
#include "run/files.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "run/file_system.h"
#include "run/run_failure.h"

namespace dorvex {

namespace file_system {

// Must be called before the first read or write on the stream. The caller has to keep the buffer
// until the stream is closed, as stdio goes on using it.
std::unique_ptr<char[]> bufferStream(std::FILE* file) {
  auto buffer = std::make_unique<char[]>(kStreamBufferBytes);
  std::setvbuf(file, buffer.get(), _IOFBF, kStreamBufferBytes);
  return buffer;
}

std::string reasonOf(const Opened& opened) {
  return opened.refusal.empty() ? errorText(opened.errorNumber) : opened.refusal;
}

FileIdentity identityOfStream(std::FILE* file, const std::string& name) {
  const std::optional<FileIdentity> identity = identityOf(file);
  if (!identity) throw RunFailure("cannot look at " + name + ": " + errorText(errno));
  return *identity;
}

}  // namespace file_system

using file_system::Access;
using file_system::Opened;
using file_system::reasonOf;

std::string notRegularReason(std::string_view kind) {
  return "it is " + std::string(kind) + ", not a regular file";
}

std::string errorText(int errorNumber) {
  return std::generic_category().message(errorNumber);
}

void createEmptyFile(const std::string& path) {
  const Opened opened = file_system::openRegular(path, Access::kCreateNew, Links::kRefuse);
  if (opened.file != nullptr) {
    std::fclose(opened.file);
    return;
  }
  // An empty refusal with EEXIST means that the name was taken; only then is it worth asking
  // whether a link holds it.
  if (opened.refusal.empty() && opened.errorNumber == EEXIST) {
    if (isLink(path)) {
      throw RunFailure("cannot create " + shortened(path) + ": " + kDanglingLinkRefusal);
    }
    return;  // the file appeared meanwhile; it is there as it should be
  }
  throw RunFailure("cannot create " + shortened(path) + ": " + reasonOf(opened));
}

}  // namespace dorvex
