#include "view/viewer.h"

#include <exception>
#include <filesystem>
#include <vector>

#include "run/exit_status.h"
#include "run/files.h"
#include "run/replacement_file.h"
#include "run/run_failure.h"
#include "view/display_codes.h"
#include "view/png_output.h"
#include "view/view_outputs.h"

namespace dorvex {

namespace {

std::string readWhole(const std::string& path) {
  InputFile file(path);
  std::string bytes;
  char buffer[65536];
  for (std::size_t got; (got = file.read(buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, got);
  }
  return bytes;
}

void writeWhole(const std::string& path, const std::string& bytes) {
  ReplacementFile file(path);
  file.write(bytes);
  file.commit();
}

}  // namespace

int runViewer(const ViewRequest& request, std::ostream& out, bool outIsTerminal,
              std::ostream& err, std::istream& in) {
  try {
    if (!request.png.empty() && !pngOutputAvailable()) {
      throw RunFailure("PNG output is not available: this build has no libansilove");
    }
    const std::vector<Screen> screens = readDisplayCodes(readWhole(request.bulletin));
    if (!request.html.empty()) {
      const std::string title =
          request.title.empty()
              ? std::filesystem::path(request.bulletin).filename().string()
              : request.title;
      writeWhole(request.html, htmlPage(screens, title));
    }
    if (!request.ans.empty()) writeWhole(request.ans, ansiArt(screens));
    if (!request.png.empty()) writePngScreens(screens, request.png);
    if (request.html.empty() && request.ans.empty() && request.png.empty()) {
      writeTerminal(screens, out, outIsTerminal, in);
    }
  } catch (const std::exception& failure) {
    err << "dorvex-view: " << failure.what() << '\n';
    return kExitFailed;
  }
  return kExitComplete;
}

}  // namespace dorvex
