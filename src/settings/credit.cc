/*
 * Builds the credit line's text at its fixed width.
 */
#include "settings/credit.h"

#include <cassert>

namespace dorvex {

std::string creditText(std::string_view extra) {
  assert(extra.size() <= kMaxCreditExtraBytes);
  std::string text(kCreditProgram);
  if (!extra.empty()) {
    text += kCreditSeparator;
    text += extra;
  }
  // With "My BBS" the text takes 20 bytes, leaving 23 blanks: 11 left, 12 right.
  const std::size_t left = (kCreditTextBytes - text.size()) / 2;
  return std::string(left, ' ') + text +
         std::string(kCreditTextBytes - left - text.size(), ' ');
}

}  // namespace dorvex
