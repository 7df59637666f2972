#pragma once

// Files as the program opens them: only regular files are read or written
// (a directory, FIFO, device or socket at a name is refused before any byte
// moves, so that no run can hang on one), opens never block, and files that
// must not be reached through a link (the work files, a new file) refuse one.
// What reads is files/input_file.h, what writes files/output_file.h; this header
// holds what they and the rest share.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// The directory of the file `path` names ("msgs" for "msgs/MCONF.DAT"), "."
// for a name without one.
std::string directoryOf(const std::string& path);

// The name of the user with the id `user` ("bbs"; "user 1001" when it has
// none).
std::string userNameOf(std::uint32_t user);
// The name of the user the program runs as.
std::string runningUserName();

// The text of an errno value, as the operator reads it ("No such file or
// directory").
std::string errorText(int errorNumber);

// Whether a link at a file's name is followed or refused. Work files refuse
// links: a link planted in the working directory must not redirect a write.
enum class Links { kFollow, kRefuse };

// The reasons failure lines give for files these rules refuse: a file that
// is not regular ("it is a FIFO, not a regular file"), a link where none is
// followed, and a link that leads nowhere where a file is to be made. The
// run and the check (check/dry_run.h) say them alike.
std::string notRegularReason(std::string_view kind);
inline constexpr char kLinkRefusal[] =
    "it is a link, and this file is never reached through one";
inline constexpr char kDanglingLinkRefusal[] =
    "it is a link that leads nowhere, and a missing file is created only as a new file";

// Whether the user running the program may make files in the directory
// `path`, or write the file `path`; when not, errno holds the system's
// reason (EACCES, EROFS).
bool writableDirectory(const std::string& path);
bool writableFile(const std::string& path);

// The working directory as a line shows it, "/srv/bbs/dorvex/" ("./" when
// it cannot be named).
std::string shownWorkingDirectory();

// `path` as a line that says where a file or directory is shows it: a
// relative name with the directory it resolves in, "msgs/ (in
// /srv/bbs/dorvex/)"; an absolute one as it is.
std::string locatedName(const std::string& path);

// Whether `path` names a link (which is not followed).
bool isLink(const std::string& path);
// What is at `path` (with Links::kRefuse, the entry itself; with
// Links::kFollow, what a link leads to): for a file that a library opens by
// its name beside one of the program's (SQLite's journal beside the
// history), and for the lines that say whose a file is. Nothing when
// nothing is there.
struct EntryStatus {
  std::optional<std::string> irregularKind;  // "a FIFO", "a link"; nothing for a regular file
  bool directory = false;
  std::uint32_t ownerUser = 0;    // 0 where files have no owners
  std::uint32_t permissions = 0;  // 07777
  std::uint64_t links = 1;
};
std::optional<EntryStatus> entryStatusAt(const std::string& path, Links links = Links::kRefuse);
// Whether files have owners and permission bits that say who may write
// them, as EntryStatus gives them (not on Windows).
extern const bool kFilesHaveOwners;
// The permission bits of the owner's right to write, and of a sticky
// directory.
inline constexpr std::uint32_t kOwnerWriteBit = 0200;
inline constexpr std::uint32_t kStickyBit = 01000;
// The id of the user the program runs as (0 where the system has none).
std::uint32_t runningUser();

// Creates `path` as a new, empty regular file that only its owner may
// write (0644, less the umask), never through a link, and gives its
// identity; nothing when anything at all is at that name already. Raises
// RunFailure "cannot create NAME: reason", naming it as `name`.
std::optional<FileIdentity> createNewFile(const std::string& path, const std::string& name);

// Whether anything is at `path` (with Links::kFollow, what a link leads to;
// a link that leads nowhere is then nothing).
bool existsAt(const std::string& path, Links links = Links::kFollow);
// The kind of the file at `path` when it is there and is not a regular file
// ("a FIFO", "a link"); nothing for a regular file or no file. With
// Links::kFollow, the kind of the file a link leads to.
std::optional<std::string> irregularKindOf(const std::string& path,
                                           Links links = Links::kRefuse);

}  // namespace dorvex
