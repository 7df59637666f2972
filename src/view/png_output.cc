/*
 * Collects each screen as ANSI art in memory and has libansilove render it to a numbered PNG file.
 * For each screen the caller goes through beginScreen, row for each line and then endScreen, which
 * renders, writes and clears the art. The number of names already written gives both the next
 * picture's number and the screen count held against the limit. Built without libansilove, the
 * constructor throws, so no screen is ever taken.
 */
#include "view/png_output.h"

#include "board/file_names.h"
#include "files/replacement_file.h"
#include "base/run_failure.h"
#include "view/view_outputs.h"

#ifdef DORVEX_WITH_ANSILOVE
#include <ansilove.h>
#endif

namespace dorvex {

#ifdef DORVEX_WITH_ANSILOVE

bool pngOutputAvailable() { return true; }

namespace {

// One rendering of ANSI art by libansilove, cleaned up however it ends.
class Rendering {
 public:
  explicit Rendering(std::string& art) {
    ansilove_init(&context_, &options_);
    options_.font = ANSILOVE_FONT_CP437;
    options_.bits = 8;
    options_.columns = kScreenColumns;
    // The art is ours: libansilove reads it in place and frees nothing.
    context_.buffer = reinterpret_cast<std::uint8_t*>(art.data());
    context_.length = art.size();
    context_.maplen = 0;
  }
  ~Rendering() {
    // The bytes belong to the caller's string, so the pointer is taken out before the library
    // cleans up its context.
    context_.buffer = nullptr;
    ansilove_clean(&context_);
  }
  // A copy would hold the same library buffers, and both destructors would clean them.
  Rendering(const Rendering&) = delete;
  Rendering& operator=(const Rendering&) = delete;

  // Renders the art and writes the picture to `name` as every output of
  // the viewer is written: replaced whole, never through a link it must not
  // follow, never over a file that is not regular.
  void saveAs(const std::string& name, const PathResolver& ways) {
    // Rendering comes before the output file is opened, so a failure here leaves `name` alone.
    // Ruling out a negative length keeps the cast to std::size_t below from turning it into a huge
    // size.
    if (ansilove_ansi(&context_, &options_) != 0 || context_.png.buffer == nullptr ||
        context_.png.length < 0) {
      fail(name, "cannot render");
    }
    ReplacementFile picture(ways, name, ReplacementFile::Writing::kToDisk,
                            existingOrCaseMatchingPath(name));
    picture.write(std::string_view(reinterpret_cast<const char*>(context_.png.buffer),
                                   static_cast<std::size_t>(context_.png.length)));
    picture.commit();
  }

 private:
  [[noreturn]] void fail(const std::string& name, const char* what) {
    const char* why = ansilove_error(&context_);
    throw RunFailure(std::string(what) + " " + name + ": " + (why ? why : "unknown error"));
  }

  ansilove_ctx context_{};
  ansilove_options options_{};
};

}  // namespace

void PngScreens::endScreen() {
  const std::string name = prefix_ + "-" + std::to_string(names_.size() + 1) + ".png";
  // The temporary lives to the end of this statement, so the library has let go of art_ before it
  // is cleared below.
  Rendering(art_).saveAs(name, ways_);
  // Added only after the commit, so a picture that failed is not among names().
  names_.push_back(name);
  art_.clear();
}

#else

bool pngOutputAvailable() { return false; }

// The constructor has already thrown in such a build; the definition is still needed because the
// class declares the override.
void PngScreens::endScreen() {
  throw RunFailure("PNG output is not available: this build has no libansilove");
}

#endif

void refuseMorePictures(const std::string& name, std::size_t screens, std::size_t tallestScreen,
                        std::size_t tallestRows) {
  // Both limits are inclusive: 1000 screens pass and 1001 are refused.
  if (screens > kMaxPictures) {
    throw RunFailure(name + " holds " + std::to_string(screens) +
                     " screens; --png writes at most " + std::to_string(kMaxPictures) +
                     " pictures");
  }
  if (tallestRows > kMaxPictureRows) {
    throw RunFailure(name + ": screen " + std::to_string(tallestScreen) + " has " +
                     std::to_string(tallestRows) + " rows; a picture holds at most " +
                     std::to_string(kMaxPictureRows));
  }
}

PngScreens::PngScreens(const PathResolver& ways, std::string prefix, std::string source)
    : prefix_(std::move(prefix)), source_(std::move(source)), ways_(ways) {
  if (!pngOutputAvailable()) {
    throw RunFailure("PNG output is not available: this build has no libansilove");
  }
}

void PngScreens::beginScreen() {
  // Zero rows leaves only the screen count to be tested. With 1000 pictures written, the next
  // screen counts as 1001 and is refused before its art is begun.
  refuseMorePictures(source_, names_.size() + 1, names_.size() + 1, 0);
  art_ = "\x1b[0m";
  rows_ = 0;
}

void PngScreens::row(const ScreenRow& row) {
  // The row is counted before it is added, so row 1001 throws without growing the art.
  refuseMorePictures(source_, names_.size() + 1, names_.size() + 1, ++rows_);
  appendAnsiArtRow(row, art_);
}

std::vector<std::string> writePngScreens(const PathResolver& ways,
                                         const std::vector<Screen>& screens,
                                         const std::string& prefix) {
  PngScreens pictures(ways, prefix);
  replayScreens(screens, pictures);
  return pictures.names();
}

}  // namespace dorvex
