#pragma once

// Files as the program opens them: only regular files are read or written
// (a directory, FIFO, device or socket at a name is refused before any byte
// moves, so that no run can hang on one), opens never block, and files that
// must not be reached through a link (the work files, a new file) refuse one.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "run/content_digest.h"

namespace dorvex {

// Which file an open file or a name is: its device and inode (on Windows,
// where the C library has no inode, every file is alike).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file at `path` itself (a link is not followed);
// nothing when there is none.
std::optional<FileIdentity> identityAt(const std::string& path);

// The text of an errno value, as the operator reads it ("No such file or
// directory").
std::string errorText(int errorNumber);

// Whether a link at a file's name is followed or refused. Work files refuse
// links: a link planted in the working directory must not redirect a write.
enum class Links { kFollow, kRefuse };

// A file opened for reading bytes, in binary mode. Every failure raises
// RunFailure with a line naming the file, e.g.
// "cannot open CONF.BAK: it is a directory, not a regular file".
class InputFile {
 public:
  enum class Buffering { kBuffered, kUnbuffered };

  // Opens `path` for reading. Raises RunFailure when it cannot be opened or
  // is not a regular file. `name` is the file as failure lines name it;
  // empty: `path`.
  explicit InputFile(const std::string& path,
                     Buffering buffering = Buffering::kBuffered,
                     Links links = Links::kFollow, std::string_view name = {});
  // Opens `path` for reading, or gives nothing when no file has that name
  // (a link that leads nowhere included). Raises RunFailure for every other
  // refusal.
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
  FileIdentity identity() const;

  // From here on the file must be `identity` and hold exactly the bytes of
  // `written`: checked now, and as it is read, at its end. Raises RunFailure
  // "NAME changed during the run: another program is using this working
  // directory" otherwise, now or from the read that meets the difference.
  // REQUIRES: nothing has been read yet, and the file is read in order.
  void expectContents(const FileIdentity& identity, const ContentDigest& written);
  // Reads the rest of the file, for the check of expectContents.
  void readToEnd();

  // The file as failure lines name it (a long name shortened).
  const std::string& name() const { return name_; }

 private:
  InputFile(std::FILE* file, std::unique_ptr<char[]> buffer, std::string name);
  [[noreturn]] void failRead(int errorNumber) const;
  [[noreturn]] void failChanged() const;
  // Adds what was read to the check of expectContents; `atEnd`: the file
  // ended there.
  void checkRead(const char* bytes, std::size_t count, bool atEnd);

  std::FILE* file_;
  std::unique_ptr<char[]> buffer_;  // the stream's buffer, when buffered
  std::string name_;
  std::optional<ContentDigest> expected_;  // what the file must hold
  ContentDigest read_;                     // what was read of it
};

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
  // Takes over `descriptor`, a regular file open for writing, which it
  // closes. Raises RunFailure "cannot create NAME: reason" (the descriptor
  // closed) when it cannot be used.
  OutputFile(int descriptor, const std::string& name);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile();

  // Appends `bytes`. Raises RunFailure "cannot write NAME: reason".
  void write(std::string_view bytes);
  // From here on every byte written is also added to `digest`, which must
  // outlive the writes.
  void recordInto(ContentDigest* digest) { digest_ = digest; }
  FileIdentity identity() const;
  // The open file's descriptor, while it is open.
  int descriptor() const;
  // Writes out what is buffered (kFlushedToDisk: and has the system put it
  // on the disk) and closes the file, raising RunFailure when any of it
  // could not be written (a full disk shows here at the latest).
  void close(Durability durability = Durability::kBuffered);

  const std::string& name() const { return name_; }

 private:
  [[noreturn]] void failWrite(int errorNumber) const;

  std::FILE* file_;
  std::unique_ptr<char[]> buffer_;  // the stream's buffer
  std::string name_;
  ContentDigest* digest_ = nullptr;
};

// The reasons failure lines give for files these rules refuse: a file that
// is not regular ("it is a FIFO, not a regular file"), a link where none is
// followed, and a link that leads nowhere where a file is to be made. The
// run and the check (run/dry_run.h) say them alike.
std::string notRegularReason(std::string_view kind);
inline constexpr char kLinkRefusal[] =
    "it is a link, and this file is never reached through one";
inline constexpr char kDanglingLinkRefusal[] =
    "it is a link that leads nowhere, and a missing file is created only as a new file";

// Creates `path` as a new, empty regular file, never through a link: a link
// at that name (one that leads nowhere, or the file appeared meanwhile) is
// left as it is. Raises RunFailure "cannot create NAME: reason", naming a
// link that leads nowhere as such.
void createEmptyFile(const std::string& path);

// Whether the user running the program may make files in the directory
// `path`.
bool writableDirectory(const std::string& path);

// Whether `path` names a link (which is not followed).
bool isLink(const std::string& path);
// The kind of the file at `path` when it is there and is not a regular file
// ("a FIFO", "a link"); nothing for a regular file or no file. With
// Links::kFollow, the kind of the file a link leads to.
std::optional<std::string> irregularKindOf(const std::string& path,
                                           Links links = Links::kRefuse);

}  // namespace dorvex
