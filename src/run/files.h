#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dorvex {

// The text of an errno value, as the operator reads it ("No such file or
// directory").
std::string errorText(int errorNumber);

// A file opened for reading bytes, in binary mode. Every failure raises
// RunFailure with a line naming the file, e.g.
// "cannot read CONF.BAK: Is a directory".
class InputFile {
 public:
  enum class Buffering { kBuffered, kUnbuffered };

  // Opens `path` for reading. Raises RunFailure when it cannot be opened.
  explicit InputFile(const std::string& path,
                     Buffering buffering = Buffering::kBuffered);
  // Opens `path` for reading, or gives nothing when the file does not exist.
  // Raises RunFailure for every other refusal.
  static std::optional<InputFile> openIfExists(
      const std::string& path, Buffering buffering = Buffering::kBuffered);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  ~InputFile();

  // Reads up to `count` bytes into `out`; returns fewer only at the end of the
  // file.
  std::size_t read(char* out, std::size_t count);
  // Reads one byte; gives nothing at the end of the file.
  std::optional<unsigned char> readByte();
  // Moves the read position to `offset` bytes from the start.
  void seek(std::uint64_t offset);
  // The size of the file in bytes, 64 bits wide.
  std::uint64_t sizeBytes() const;

  const std::string& name() const { return name_; }

 private:
  InputFile(std::FILE* file, std::unique_ptr<char[]> buffer, std::string name);
  [[noreturn]] void failRead(int errorNumber) const;

  std::FILE* file_;
  std::unique_ptr<char[]> buffer_;  // the stream's buffer, when buffered
  std::string name_;
};

// A file created (or emptied) for writing bytes, in binary mode, with a large
// buffer. Lines reach the disk at latest when the object is closed or
// destroyed; a destroyed file is closed quietly, so that a run ended by a
// failure leaves every line written before it.
class OutputFile {
 public:
  enum class Mode { kReplace, kCreateNew };

  // Creates `path` (kReplace: emptying an existing file; kCreateNew: failing
  // when one exists). `name` is the file as the operator knows it, used in
  // every failure line. Raises RunFailure "cannot create NAME: reason".
  OutputFile(const std::string& path, const std::string& name,
             Mode mode = Mode::kReplace);
  explicit OutputFile(const std::string& path)
      : OutputFile(path, path) {}

  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Appends `bytes`. Raises RunFailure "cannot write NAME: reason".
  void write(std::string_view bytes);
  // Writes out what is buffered and closes the file, raising RunFailure when
  // any of it could not be written (a full disk shows here at the latest).
  void close();

  const std::string& name() const { return name_; }

 private:
  [[noreturn]] void failWrite(int errorNumber) const;

  std::FILE* file_;
  std::unique_ptr<char[]> buffer_;  // the stream's buffer
  std::string name_;
};

}  // namespace dorvex
