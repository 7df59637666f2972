#pragma once

// The text of the bulletin's credit line: the program's name and version,
// and the operator's own text when one is given (--credit).

#include <cstddef>
#include <string>
#include <string_view>

#include "base/version.h"

namespace dorvex {

// The credit line's text takes exactly this many characters.
inline constexpr std::size_t kCreditTextBytes = 43;
// The program's part of it; an operator's text follows after " * ".
inline constexpr std::string_view kCreditProgram = kProgramTitle;
inline constexpr std::string_view kCreditSeparator = " * ";
// The longest operator's text the credit holds.
inline constexpr std::size_t kMaxCreditExtraBytes =
    kCreditTextBytes - kCreditProgram.size() - kCreditSeparator.size();
static_assert(kMaxCreditExtraBytes == 29);

// The credit text: kCreditProgram alone, or followed by " * " and `extra`
// (code page 437 bytes), centred in kCreditTextBytes columns with the odd
// blank on the right. REQUIRES: extra.size() <= kMaxCreditExtraBytes.
std::string creditText(std::string_view extra = "");

}  // namespace dorvex
