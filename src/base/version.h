#pragma once

// The program's version, "2.0", from the project version in CMakeLists.txt,
// which defines DORVEX_VERSION for every source. It is a macro so that the
// texts holding it (the title line, the credit) stay string constants.

#ifndef DORVEX_VERSION
#error "DORVEX_VERSION is defined by the build (project version in CMakeLists.txt)"
#endif

#include <string>
#include <string_view>

namespace dorvex {

inline constexpr std::string_view kVersion = DORVEX_VERSION;

// The program's name and version as the board shows them: the title line of
// the console and the start of the bulletin's credit line.
inline constexpr std::string_view kProgramTitle = "Dorvex v" DORVEX_VERSION;

// What --version prints, the same form for both programs: "dorvex 2.0".
inline std::string versionLine(std::string_view program) {
  return std::string(program) + " " + std::string(kVersion);
}

}  // namespace dorvex
