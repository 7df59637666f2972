#include "view/png_output.h"

#include "run/replacement_file.h"
#include "run/run_failure.h"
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
    context_.buffer = nullptr;
    ansilove_clean(&context_);
  }
  Rendering(const Rendering&) = delete;
  Rendering& operator=(const Rendering&) = delete;

  // Renders the art and writes the picture to `name` as every output of
  // the viewer is written: replaced whole, never through a link it must not
  // follow, never over a file that is not regular.
  void saveAs(const std::string& name) {
    if (ansilove_ansi(&context_, &options_) != 0 || context_.png.buffer == nullptr ||
        context_.png.length < 0) {
      fail(name, "cannot render");
    }
    ReplacementFile picture(name);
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

std::vector<std::string> writePngScreens(const std::vector<Screen>& screens,
                                         const std::string& prefix) {
  std::vector<std::string> names;
  for (std::size_t s = 0; s < screens.size(); ++s) {
    std::string art = ansiArt(screens[s]);
    const std::string name = prefix + "-" + std::to_string(s + 1) + ".png";
    Rendering(art).saveAs(name);
    names.push_back(name);
  }
  return names;
}

#else

bool pngOutputAvailable() { return false; }

std::vector<std::string> writePngScreens(const std::vector<Screen>&,
                                         const std::string&) {
  throw RunFailure("PNG output is not available: this build has no libansilove");
}

#endif

}  // namespace dorvex
