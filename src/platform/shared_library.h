#pragma once

// A library of the system's loaded when a run first needs it, not at every
// start: SQLite, which only a run with a history uses. It stays loaded for
// the process.
//
// The platform's part: shared_library_posix.cc (dlopen), shared_library_win32.cc
// (LoadLibrary).

#include <string>

namespace dorvex {

// Loads the library `name` ("libsqlite3.so.0", "sqlite3.dll"); nullptr, with
// `why` set to the system's reason, when it cannot.
void* loadLibrary(const std::string& name, std::string& why);

// The function `name` of the library `library`; nullptr when it has none.
void* librarySymbol(void* library, const char* name);

}  // namespace dorvex
