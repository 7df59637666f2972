/*
 * Writes text straight to the descriptors of standard output and standard error, at once or held
 * back, and lets a C++ stream write to such an output.
 */
#include "console/text_output.h"

#include "platform/file_system.h"

namespace dorvex {

namespace {

// Held back at most, before it is written out anyway.
constexpr std::size_t kMostHeldBytes = 16 * 1024;

}  // namespace

StandardOutput::StandardOutput(Which which, Buffering buffering, TextOutput* flushedFirst)
    : descriptor_(which == Which::kOutput ? 1 : 2),
      buffering_(buffering),
      flushedFirst_(flushedFirst) {}

// Text still held back would be lost without this flush.
StandardOutput::~StandardOutput() { flush(); }

void StandardOutput::write(std::string_view text) {
  if (buffering_ == Buffering::kPassedOn) {
    if (flushedFirst_ != nullptr) flushedFirst_->flush();
    // What the system cannot take is lost, as said.
    file_system::writeAll(descriptor_, text.data(), text.size());
    return;
  }
  held_ += text;
  // Checked after the text is added, so a piece is never split: 16,000 bytes held and 500 more go
  // out together as 16,500.
  if (held_.size() >= kMostHeldBytes) flush();
}

void StandardOutput::flush() {
  // With nothing to write, the other output is left alone too.
  if (held_.empty()) return;
  if (flushedFirst_ != nullptr) flushedFirst_->flush();
  file_system::writeAll(descriptor_, held_.data(), held_.size());
  held_.clear();
}

std::streamsize TextOutputBuffer::xsputn(const char* text, std::streamsize count) {
  output_.write(std::string_view(text, static_cast<std::size_t>(count)));
  return count;
}

TextOutputBuffer::int_type TextOutputBuffer::overflow(int_type c) {
  // End of file means there is no character to write; any value but eof reports success.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char text = traits_type::to_char_type(c);
  output_.write(std::string_view(&text, 1));
  return c;
}

int TextOutputBuffer::sync() {
  output_.flush();
  return 0;
}

}  // namespace dorvex
