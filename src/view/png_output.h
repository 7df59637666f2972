#pragma once

#include <string>
#include <vector>

#include "view/display_codes.h"

namespace dorvex {

// Whether this build renders PNG pictures (it needs libansilove).
bool pngOutputAvailable();

// Writes one PNG picture a screen, PREFIX-1.png, PREFIX-2.png, ..., each the
// screen's ANSI art rendered 80 columns wide in the DOS 80x25 font. Returns
// the names written. Raises RunFailure naming the picture that cannot be
// rendered or written, or when the build has no PNG output.
std::vector<std::string> writePngScreens(const std::vector<Screen>& screens,
                                         const std::string& prefix);

}  // namespace dorvex
