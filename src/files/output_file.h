#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "text/content_digest.h"
#include "platform/files.h"

namespace dorvex {

// A file created (or emptied) for writing bytes, in binary mode, with a large
// buffer; a link at its name is refused. Lines reach the disk at latest when
// the object is closed or destroyed; a destroyed file is closed quietly, so
// that a run ended by a failure leaves every line written before it.
class OutputFile {
 public:
  enum class Mode { kReplace, kCreateNew };
  enum class Durability { kBuffered, kFlushedToDisk };

  // Creates `path` (kReplace: emptying an existing regular file; kCreateNew:
  // failing when any file has that name, a link or a file of another user
  // included). `name` is the file as the
  // operator knows it, used in every failure line. Raises RunFailure
  // "cannot create NAME: reason".
  OutputFile(const std::string& path, const std::string& name,
             Mode mode = Mode::kReplace);
  explicit OutputFile(const std::string& path) : OutputFile(path, path) {}
  // Creates `path` as Mode::kCreateNew does, or gives nothing when anything
  // at all is at that name already.
  static std::optional<OutputFile> createIfNothingIsThere(const std::string& path,
                                                          const std::string& name);
  // Takes over `descriptor`, a regular file open for writing, which it
  // closes. Raises RunFailure "cannot create NAME: reason" (the descriptor
  // closed) when it cannot be used.
  OutputFile(int descriptor, const std::string& name);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile();

  // Appends `bytes`. Raises RunFailure "cannot write NAME: reason".
  void write(std::string_view bytes);
  // From here on every byte written is also added to `digest` (by the time
  // it leaves the buffer), which must outlive the file.
  void recordInto(ContentDigest* digest) {
    digest_ = digest;
    recordedFrom_ = used_;
  }
  // The open file's identity, taken as it was opened.
  FileIdentity identity() const { return identity_; }
  // The open file's descriptor, while it is open.
  int descriptor() const { return descriptor_; }
  // Writes out what is buffered (kFlushedToDisk: and has the system put it
  // on the disk) and closes the file, raising RunFailure when any of it
  // could not be written (a full disk shows here at the latest).
  void close(Durability durability = Durability::kBuffered);

  const std::string& name() const { return name_; }

 private:
  OutputFile(int descriptor, const std::string& name, const FileIdentity& identity);
  [[noreturn]] void failWrite(int errorNumber) const;
  // Writes out `count` bytes at `bytes`, recording them; false, with errno
  // set, when they cannot be written.
  bool writeOut(const char* bytes, std::size_t count);
  // Writes out what the buffer holds; false as writeOut.
  bool flushBuffer();

  int descriptor_;
  std::unique_ptr<char[]> buffer_;  // bytes not yet written out
  std::size_t used_ = 0;            // the bytes the buffer holds
  std::size_t recordedFrom_ = 0;    // the first of them that the digest takes
  std::string name_;
  FileIdentity identity_;
  ContentDigest* digest_ = nullptr;
};

}  // namespace dorvex
