/*
 * Loads libraries with dlopen, binding functions at first call and keeping their symbols out of
 * later lookups, and passes on dlerror's text on failure.
 */
#include <dlfcn.h>

#include "platform/shared_library.h"

namespace dorvex {

void* loadLibrary(const std::string& name, std::string& why) {
  void* library = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = ::dlerror();
    why = error != nullptr ? error : "it cannot be loaded";
  }
  return library;
}

void* librarySymbol(void* library, const char* name) { return ::dlsym(library, name); }

}  // namespace dorvex
