#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dorvex {

// The one failure of a run: anything the operator can fix (a missing or short
// DORVEX.CFG, an unreadable or damaged file, a number too wide for its column,
// a full disk). It carries one line for the operator, naming the file and what
// went wrong. Raised where the problem is found; caught only by runStages.
class RunFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The most bytes of one value (a path from DORVEX.CFG, say) that a failure
// line quotes.
inline constexpr std::size_t kQuotedBytes = 80;

// `value` as a failure line quotes it: unchanged up to kQuotedBytes; a longer
// one keeps its first and last bytes around the mark "[...]", so that the
// line stays short and still shows the file's own name.
inline std::string shortened(std::string_view value) {
  if (value.size() <= kQuotedBytes) return std::string(value);
  constexpr std::string_view kCutMark = "[...]";
  constexpr std::size_t kKept = (kQuotedBytes - kCutMark.size()) / 2;
  return std::string(value.substr(0, kKept)) + std::string(kCutMark) +
         std::string(value.substr(value.size() - kKept));
}

// `text` as one line of standard error: control bytes (0-31 and 127) shown
// as \xNN, so that a name holding CR or LF cannot split the line.
inline std::string oneLine(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      line += "\\x";
      line.push_back(kHex[byte >> 4]);
      line.push_back(kHex[byte & 15]);
    } else {
      line.push_back(c);
    }
  }
  return line;
}

}  // namespace dorvex
