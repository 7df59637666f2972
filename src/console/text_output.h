#pragma once

// Where the console's lines and the run's failure and warning lines go: one
// of the program's own outputs, or a string (for the tests). Written
// without the C++ streams, whose set-up (the locales, the eight standard
// streams) would cost a small board's run a twentieth of its time.

#include <streambuf>
#include <string>
#include <string_view>

namespace dorvex {

class TextOutput {
 public:
  virtual ~TextOutput() = default;
  virtual void write(std::string_view text) = 0;
  // Passes on what is held back.
  virtual void flush() {}
};

// Standard output or standard error. kHeldBack keeps the text until flush
// (or until much is held); kPassedOn writes each piece at once. What the
// system cannot take is lost: these are the console's and the log's lines,
// never the bulletin. Given `flushedFirst`, which must outlive it, what that
// output holds back is passed on before any text of this one, so that lines
// reach a terminal in the order they happen.
class StandardOutput final : public TextOutput {
 public:
  enum class Which { kOutput, kError };
  enum class Buffering { kHeldBack, kPassedOn };
  StandardOutput(Which which, Buffering buffering, TextOutput* flushedFirst = nullptr);
  ~StandardOutput() override;
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  void write(std::string_view text) override;
  void flush() override;

 private:
  int descriptor_;
  Buffering buffering_;
  TextOutput* flushedFirst_;
  std::string held_;
};

// Text kept in a string.
class StringOutput final : public TextOutput {
 public:
  void write(std::string_view text) override { text_ += text; }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

// A stream buffer that writes to a TextOutput, for the check's report,
// which is written as a C++ stream.
class TextOutputBuffer final : public std::streambuf {
 public:
  explicit TextOutputBuffer(TextOutput& output) : output_(output) {}

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  TextOutput& output_;
};

}  // namespace dorvex
