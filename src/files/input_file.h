#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "text/content_digest.h"
#include "platform/file_system.h"
#include "base/refusal.h"
#include "platform/files.h"

namespace dorvex {

// A file opened for reading bytes, in binary mode, through a buffer of its
// own (Buffering::kBuffered) or with a system call a read (kUnbuffered, for
// a reader that keeps its own window). Every failure raises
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
  // The size of the file in bytes when it was opened, 64 bits wide: what
  // the run reads of it.
  std::uint64_t sizeBytes() const { return openedBytes_; }
  // The open file's identity, taken as it was opened.
  FileIdentity identity() const { return identity_; }
  // Its owner's user id and its permission bits (07777), as it was opened.
  std::uint32_t ownerUser() const { return ownerUser_; }
  std::uint32_t permissions() const { return permissions_; }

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
  // Takes over the file `opened`, named `name`.
  InputFile(const file_system::Opened& opened, Buffering buffering, std::string name);
  void takeOver(const file_system::Opened& opened, Buffering buffering);
  [[noreturn]] void failRead(int errorNumber) const;
  [[noreturn]] void failChanged() const;
  // Reads from the file itself into `out`, up to `count` bytes, fewer only
  // at its end; the bytes read go to the check of expectContents.
  std::size_t readFromFile(char* out, std::size_t count);
  // Adds what was read to the check of expectContents; `atEnd`: the file
  // ended there.
  void checkRead(const char* bytes, std::size_t count, bool atEnd);

  int descriptor_;
  std::unique_ptr<char[]> buffer_;  // kBuffered: bytes read ahead
  std::size_t bufferBytes_ = 0;     // the buffer's size
  std::size_t next_ = 0;            // the first byte of the buffer not yet taken
  std::size_t filled_ = 0;          // the bytes the buffer holds
  bool ended_ = false;              // the file's end was met
  std::string name_;
  FileIdentity identity_;
  std::uint32_t ownerUser_ = 0;
  std::uint32_t permissions_ = 0;
  std::uint64_t openedBytes_ = 0;
  std::optional<ContentDigest> expected_;  // what the file must hold
  ContentDigest read_;                     // what was read of it
};

// In a root run that guards its ways (platform/path_resolver.h), a file that
// decides where the run reads and writes or what it ranks by (DORVEX.CFG,
// the history) must be root's and writable by no one else. The line that
// refuses the open `file` when it is not ("DORVEX.CFG belongs to bbs: run
// dorvex as bbs, or with --user bbs, or make it root's (chown root, chmod
// go-w)"), its advice naming `program` (and --user, which only dorvex
// takes); nothing when it is, or when ways are not guarded.
Refusal othersFileRefusal(const InputFile& file, std::string_view program);

}  // namespace dorvex
