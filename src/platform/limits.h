#pragma once

// The constants in which the platforms differ. With the *_posix and *_win32
// files, the one place that names a platform.

#include <cstddef>
#include <string_view>

namespace dorvex {

#ifdef _WIN32
// The long path limit of Windows.
inline constexpr std::size_t kMaxPathBytes = 32767;
// What ends a directory in a path: a separator of either kind, or a drive
// letter's colon.
inline constexpr std::string_view kPathSeparators = "/\\:";
#else
// PATH_MAX of POSIX systems.
inline constexpr std::size_t kMaxPathBytes = 4096;
inline constexpr std::string_view kPathSeparators = "/";
#endif

}  // namespace dorvex
