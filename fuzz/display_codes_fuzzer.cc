// The viewer's reader on arbitrary bytes: every row at most 80 cells, nothing
// read after a byte 26, the same screens whatever the parts the file is read
// in, and every output made without failing; the page holds no markup that
// the text put there.

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "view/display_codes.h"
#include "view/view_outputs.h"

using namespace dorvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<Screen> screens = readDisplayCodes(bytes);
  for (const Screen& screen : screens) {
    for (const ScreenRow& row : screen.rows) {
      if (row.size() > static_cast<std::size_t>(kScreenColumns)) std::abort();
    }
  }
  // Read in parts of a size the input's first byte chooses, as the viewer
  // reads a file: the same screens.
  if (!bytes.empty()) {
    struct Collected : ScreenSink {
      void beginScreen() override { screens.emplace_back(); }
      void row(const ScreenRow& row) override { screens.back().rows.push_back(row); }
      void pause() override {
        screens.back().pausesAfterRows.push_back(screens.back().rows.size());
      }
      std::vector<Screen> screens;
    } collected;
    DisplayCodeReader reader(collected);
    const std::size_t part = static_cast<unsigned char>(bytes[0]) % 17 + 1;
    for (std::size_t at = 0; at < bytes.size(); at += part) {
      reader.read(std::string_view(bytes).substr(at, part));
    }
    reader.finish();
    if (collected.screens.size() != screens.size()) std::abort();
    for (std::size_t s = 0; s < screens.size(); ++s) {
      if (collected.screens[s].rows != screens[s].rows ||
          collected.screens[s].pausesAfterRows != screens[s].pausesAfterRows) {
        std::abort();
      }
    }
  }
  const std::size_t end = bytes.find('\x1a');
  if (end != std::string::npos &&
      readDisplayCodes(bytes.substr(0, end)).size() != screens.size()) {
    std::abort();
  }
  // The text of the cells never opens a tag: every '<' of the page is one of
  // the page's own.
  const std::string page = htmlPage(screens, bytes.substr(0, 40));
  for (std::size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
    const std::string_view tag = std::string_view(page).substr(at + 1, 5);
    if (!(tag.starts_with("span") || tag.starts_with("/span") || tag.starts_with("pre") ||
          tag.starts_with("/pre") || tag.starts_with("!DOCT") || tag.starts_with("html") ||
          tag.starts_with("/html") || tag.starts_with("head") || tag.starts_with("/head") ||
          tag.starts_with("meta") || tag.starts_with("title") || tag.starts_with("/titl") ||
          tag.starts_with("style") || tag.starts_with("/styl") || tag.starts_with("body") ||
          tag.starts_with("/body"))) {
      std::abort();
    }
  }
  ansiArt(screens);
  std::ostringstream out;
  std::istringstream in;
  writeTerminal(screens, out, false, in);
  return 0;
}
