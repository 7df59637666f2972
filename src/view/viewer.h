#pragma once

// dorvex-view's whole job, apart from reading its arguments: one display-code
// file read into screens and shown in the ways asked for.

#include <cstddef>
#include <initializer_list>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "platform/path_resolver.h"

namespace dorvex {

// The output name that means standard output.
inline constexpr char kStandardOutputName[] = "-";

// What the viewer was asked to do; an empty output name means not asked,
// and kStandardOutputName standard output (one output at most).
struct ViewRequest {
  std::string bulletin;  // the display-code file shown
  std::string html;      // the web page written
  std::string ans;       // the ANSI art written
  std::string png;       // the prefix of the PNG pictures written
  std::string plain;       // the plain copy written (view/plain_copy.h)
  std::string plainAscii;  // the plain copy in ASCII written
  // The web page's title; empty: the bulletin's file name without its
  // directories, so that no path of this machine reaches the page.
  std::string title;
  // The history charted (--chart) in place of a bulletin, to the picture
  // `svg` and the page `html`: its `top` busiest conferences, over its last
  // `days` days.
  std::string chart;
  std::string svg;
  std::size_t top = 10;
  std::optional<int> days;
  // The messages held a night, in place of the new ones (--totals).
  bool totals = false;
};

// How many of the request's outputs are standard output (one at most is
// taken).
inline int standardOutputsOf(const ViewRequest& request) {
  int count = 0;
  for (const std::string* output :
       {&request.html, &request.ans, &request.plain, &request.plainAscii, &request.svg}) {
    if (*output == kStandardOutputName) ++count;
  }
  return count;
}

// Reads `request.bulletin` (or charts `request.chart`) and writes each
// output asked for, each file replaced whole or not at all, the output
// named "-" to `out`; with none asked for, shows the screens on `out`, which
// is a terminal when `outIsTerminal` (pauses then wait for Enter on `in`).
// A failure ends the work with one line "dorvex-view: <what went wrong>" on
// `err`. Returns the exit status (base/exit_status.h).
// REQUIRES: request.bulletin or request.chart is not empty.
// Every file is found by `ways`, the program's resolver.
int runViewer(const ViewRequest& request, std::ostream& out, bool outIsTerminal,
              std::ostream& err, std::istream& in, const PathResolver& ways);

}  // namespace dorvex
