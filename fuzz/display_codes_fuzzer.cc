// The viewer's reader on arbitrary bytes: every row at most 80 cells, nothing
// read after a byte 26, and every output made without failing; the page
// holds no markup that the text put there.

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
