/*
 * Ties a scratch directory to an object's life: made and registered with signals held back, then
 * emptied of the listed names and removed on destruction.
 */
#include "files/scratch_directory.h"

#include <filesystem>
#include <system_error>

#include "platform/file_system.h"
#include "platform/interruption.h"

namespace dorvex {

ScratchDirectory::ScratchDirectory(const char* purpose, const char* prefix,
                                   const char* const* names,
                                   const std::vector<std::string>& avoided)
    : names_(names) {
  // A signal between the directory's making and its registering would leave
  // it behind.
  const SignalsHeldBack heldBack;
  path_ = makeScratchDirectory(descriptor_, avoided, purpose, prefix);
  registerScratchDirectory(path_.c_str(), descriptor_, names_);
}

ScratchDirectory::~ScratchDirectory() {
  for (const char* const* name = names_; *name != nullptr; ++name) {
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(path_) / *name, ignored);
  }
  std::error_code ignored;
  // This removes an empty directory only, so a file missing from names_ would keep it there.
  std::filesystem::remove(path_, ignored);
  forgetScratchDirectory();
  // The registration was given this descriptor, so it is withdrawn before the close.
  if (descriptor_ >= 0) file_system::closeDescriptor(descriptor_);
}

}  // namespace dorvex
