/*
 * Sends text to standard output or standard error by descriptor, either at once or collected in
 * held_. TextOutputBuffer puts a stream buffer's interface in front of it: characters arrive
 * through xsputn or overflow, and a stream flush arrives through sync.
 */
#include "run/text_output.h"

#ifdef _WIN32
#include <io.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

namespace dorvex {

namespace {

// Held back at most, before it is written out anyway.
constexpr std::size_t kMostHeldBytes = 16 * 1024;

#ifdef _WIN32
// Through the C library's descriptor, in text mode as the console is: a
// line feed goes out as CR LF.
void writeOut(int descriptor, std::string_view text) {
  while (!text.empty()) {
    // _write returns its count as an int, so each part is kept small enough for that count to fit.
    const unsigned int part = text.size() > 0x40000000u ? 0x40000000u
                                                        : static_cast<unsigned int>(text.size());
    const int written = _write(descriptor, text.data(), part);
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}
#else
void writeOut(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(descriptor, text.data(), text.size());
    // A signal came before any byte was written; the same text is tried again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    // A write may take only part of the text; the rest goes out in the next round.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}
#endif

}  // namespace

StandardOutput::StandardOutput(Which which, Buffering buffering)
    : descriptor_(which == Which::kOutput ? 1 : 2), buffering_(buffering) {}

// Text still held at the end of the object's life goes out here.
StandardOutput::~StandardOutput() { flush(); }

void StandardOutput::write(std::string_view text) {
  if (buffering_ == Buffering::kPassedOn) {
    writeOut(descriptor_, text);
    return;
  }
  held_ += text;
  // 16383 held bytes wait; 16384 go out. The text is appended whole first, so held_ can grow past
  // the limit.
  if (held_.size() >= kMostHeldBytes) flush();
}

void StandardOutput::flush() {
  if (held_.empty()) return;
  writeOut(descriptor_, held_);
  held_.clear();
}

std::streamsize TextOutputBuffer::xsputn(const char* text, std::streamsize count) {
  output_.write(std::string_view(text, static_cast<std::size_t>(count)));
  return count;
}

TextOutputBuffer::int_type TextOutputBuffer::overflow(int_type c) {
  // A call with eof carries no character, and eof as the result would mean failure, so another
  // value is returned.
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
