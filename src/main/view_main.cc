// dorvex-view: shows a file in the board's display-code convention (a
// bulletin, say) as the board's callers see it: in the terminal, as a web
// page, as ANSI art or as PNG pictures.

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "run/console.h"
#include "run/files.h"
#include "run/replacement_file.h"
#include "run/run_failure.h"
#include "view/display_codes.h"
#include "view/png_output.h"
#include "view/view_outputs.h"

namespace {

constexpr std::string_view kUsage =
    "usage: dorvex-view [--html FILE] [--ans FILE] [--png PREFIX] BULLETIN\n"
    "       dorvex-view --help | --version\n"
    "\n"
    "Shows BULLETIN, a file of the board's display codes, as callers see it:\n"
    "in the terminal (the default), or written as a web page (--html), as ANSI\n"
    "art (--ans) or as one PNG picture a screen, PREFIX-1.png ... (--png).\n"
    "\n"
    "Exit status: 0 shown, 1 failure (one line on standard error), 2 usage.\n";

struct Request {
  std::string bulletin, html, ans, png;
};

[[noreturn]] void usageError(const std::string& why) {
  std::cerr << "dorvex-view: " << why << " (usage: dorvex-view [--html FILE] "
            << "[--ans FILE] [--png PREFIX] BULLETIN)\n";
  std::exit(2);
}

std::string readWhole(const std::string& path) {
  dorvex::InputFile file(path);
  std::string bytes;
  char buffer[65536];
  for (std::size_t got; (got = file.read(buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, got);
  }
  return bytes;
}

void writeWhole(const std::string& path, const std::string& bytes) {
  dorvex::ReplacementFile file(path);
  file.write(bytes);
  file.commit();
}

}  // namespace

int main(int argc, char** argv) {
  Request request;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (argument == "--version") {
      std::cout << "dorvex-view 2.0\n";
      return 0;
    }
    std::string* value = argument == "--html" ? &request.html
                         : argument == "--ans" ? &request.ans
                         : argument == "--png" ? &request.png
                                               : nullptr;
    if (value != nullptr) {
      if (i + 1 == argc || argv[i + 1][0] == '\0') {
        usageError(std::string(argument) + " needs a file name");
      }
      *value = argv[++i];
    } else if (argument.starts_with("-") && argument != "-") {
      usageError("unknown argument '" + std::string(argument) + "'");
    } else if (!request.bulletin.empty()) {
      usageError("more than one bulletin named");
    } else {
      request.bulletin = argument;
    }
  }
  if (request.bulletin.empty()) usageError("no bulletin named");

  try {
    if (!request.png.empty() && !dorvex::pngOutputAvailable()) {
      throw dorvex::RunFailure("PNG output is not available: this build has no libansilove");
    }
    const std::vector<dorvex::Screen> screens =
        dorvex::readDisplayCodes(readWhole(request.bulletin));
    if (!request.html.empty()) {
      writeWhole(request.html, dorvex::htmlPage(screens, request.bulletin));
    }
    if (!request.ans.empty()) writeWhole(request.ans, dorvex::ansiArt(screens));
    if (!request.png.empty()) dorvex::writePngScreens(screens, request.png);
    if (request.html.empty() && request.ans.empty() && request.png.empty()) {
      dorvex::writeTerminal(screens, std::cout, dorvex::standardOutputIsTerminal(), std::cin);
    }
  } catch (const std::exception& failure) {
    std::cerr << "dorvex-view: " << failure.what() << '\n';
    return 1;
  }
  return 0;
}
