#pragma once

// The lines of the bulletin, each its exact bytes with CR LF. Box characters
// are single code page 437 bytes; the board's display codes ("@X" and two
// hexadecimal digits for a colour, words between "@" signs for commands) are
// plain text that the board interprets. Every frame line is 79 columns wide
// on the caller's screen.

#include <string>
#include <string_view>

#include "settings/credit.h"
#include "board/work_files.h"

namespace dorvex {


// The control lines that open and close a page.
inline constexpr std::string_view kPageOpener =
    "@X0F@MOREOFF@@BREAKON@@CLS@\r\n";
inline constexpr std::string_view kPageCloser =
    " \r\n"
    "@X0F@MOREON@@MORE@\r\n";

// The title bar, `header` centred between runs of upper half blocks; 101
// bytes whatever the header's length. REQUIRES: header.size() <= 75.
std::string headerBar(std::string_view header);
// What the count column shows: each conference's messages ("Msgs"), or,
// in a bulletin ranked by gains (--since), its new ones ("New"), a caption
// as wide.
enum class CountColumn { kMessages, kNewMessages };
// The tops of the four column boxes with their captions; 161 bytes.
std::string columnHeader(CountColumn column = CountColumn::kMessages);
// One ranked conference: its name, area, network and msgs fields written raw,
// whatever bytes they hold; 153 bytes.
std::string rowLine(const RankRecord& record);
// The same line into `line`, whose room is reused.
void putRowLine(const RankRecord& record, std::string& line);
// The bottoms of the four column boxes; 137 bytes.
std::string bottomBorder();
// The credit band around `credit`; 101 bytes.
// REQUIRES: credit.size() == kCreditTextBytes.
std::string creditLine(std::string_view credit);

}  // namespace dorvex
