/*
 * Loads libraries with LoadLibraryA, passing the module handle around as a plain pointer that is
 * cast back for GetProcAddress; a failed load reports GetLastError's number.
 */
#include <windows.h>

#include "platform/shared_library.h"

namespace dorvex {

void* loadLibrary(const std::string& name, std::string& why) {
  HMODULE library = ::LoadLibraryA(name.c_str());
  if (library == nullptr) {
    why = "it cannot be loaded (Windows error " + std::to_string(::GetLastError()) + ")";
  }
  return reinterpret_cast<void*>(library);
}

void* librarySymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace dorvex
