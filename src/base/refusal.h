#pragma once

// What a check that may refuse gives back: nothing, when it lets the work
// go on, or the reason it refuses, as the words after "cannot create NAME: "
// or a line of its own. Every such check returns one, so that a caller reads
// from the call alone which it is:
//
//   if (const Refusal refusal = creationRefusal(path, false, "dorvex")) {
//     throw RunFailure("cannot create " + name + ": " + refusal.why());
//   }

#include <string>
#include <utility>

namespace dorvex {

class [[nodiscard]] Refusal {
 public:
  // Nothing refused.
  Refusal() = default;
  // Refused, for `why` (which is not empty).
  explicit Refusal(std::string why) : why_(std::move(why)) {}

  // Whether the check refuses.
  explicit operator bool() const { return !why_.empty(); }
  // Why; empty when nothing is refused.
  const std::string& why() const { return why_; }

 private:
  std::string why_;
};

}  // namespace dorvex
