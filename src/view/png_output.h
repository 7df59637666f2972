#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/path_resolver.h"
#include "view/display_codes.h"

namespace dorvex {

// The most pictures --png writes, and the most rows one picture holds: a
// file with more is refused before any picture is written, so that a
// hostile file can neither fill the disk with pictures nor make one picture
// too large to hold in memory.
inline constexpr std::size_t kMaxPictures = 1000;
inline constexpr std::size_t kMaxPictureRows = 1000;

// Raises RunFailure when `screens` screens, or a screen `tallestScreen` of
// `tallestRows` rows, pass those limits ("NAME holds 1001 screens; --png
// writes at most 1000 pictures"); `name` is the file as lines name it.
void refuseMorePictures(const std::string& name, std::size_t screens, std::size_t tallestScreen,
                        std::size_t tallestRows);

// Whether this build renders PNG pictures (it needs libansilove).
bool pngOutputAvailable();

// Writes one PNG picture a screen as it is told the screens, PREFIX-1.png,
// PREFIX-2.png, ..., each the screen's ANSI art rendered 80 columns wide in
// the DOS 80x25 font. Raises RunFailure naming the picture that cannot be
// rendered or written, or when the build has no PNG output, and, as it is
// told them, for more screens or rows than the limits above (as
// refuseMorePictures, naming `source`, the file shown).
class PngScreens : public ScreenSink {
 public:
  // Each picture's way is found by `ways`.
  PngScreens(const PathResolver& ways, std::string prefix, std::string source = "the file");
  void beginScreen() override;
  void row(const ScreenRow& row) override;
  void endScreen() override;
  // The names written so far.
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::string prefix_;
  std::string source_;
  const PathResolver& ways_;
  std::size_t rows_ = 0;  // the screen's rows so far
  std::string art_;       // the screen's art so far
  std::vector<std::string> names_;
};

// PngScreens for screens held at once; returns the names written.
std::vector<std::string> writePngScreens(const PathResolver& ways,
                                         const std::vector<Screen>& screens,
                                         const std::string& prefix);

}  // namespace dorvex
