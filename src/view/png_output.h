#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "view/display_codes.h"

namespace dorvex {

// The most pictures --png writes, and the most rows one picture holds: a
// file with more is refused before any picture is written, so that a
// hostile file can neither fill the disk with pictures nor make one picture
// too large to hold in memory.
inline constexpr std::size_t kMaxPictures = 1000;
inline constexpr std::size_t kMaxPictureRows = 1000;

// Whether this build renders PNG pictures (it needs libansilove).
bool pngOutputAvailable();

// Writes one PNG picture a screen as it is told the screens, PREFIX-1.png,
// PREFIX-2.png, ..., each the screen's ANSI art rendered 80 columns wide in
// the DOS 80x25 font. Raises RunFailure naming the picture that cannot be
// rendered or written, or when the build has no PNG output.
class PngScreens : public ScreenSink {
 public:
  explicit PngScreens(std::string prefix);
  void beginScreen() override;
  void row(const ScreenRow& row) override;
  void endScreen() override;
  // The names written so far.
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::string prefix_;
  std::string art_;  // the screen's art so far
  std::vector<std::string> names_;
};

// PngScreens for screens held at once; returns the names written.
std::vector<std::string> writePngScreens(const std::vector<Screen>& screens,
                                         const std::string& prefix);

}  // namespace dorvex
