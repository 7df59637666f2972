#include "settings/settings.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "board/file_names.h"
#include "files/file_refusals.h"
#include "platform/files.h"
#include "platform/path_resolver.h"
#include "text/leading_number.h"
#include "base/run_failure.h"
#include "console/text_reader.h"

namespace dorvex {

namespace {

constexpr int kLevelLimitLine = 4;
constexpr int kTopCountLine = 7;

double settingNumber(std::string_view text, int lineNumber) {
  try {
    return leadingNumber(text);
  } catch (const RunFailure& failure) {
    throw RunFailure(std::string(kConfigFileName) + " line " +
                     std::to_string(lineNumber) + ": " + failure.what());
  }
}

// Refuses a path line that no file name can match, before any copy of it
// is made (a line may be as long as the file).
void checkPathLength(const std::string& path, int lineNumber) {
  if (path.size() <= kMaxPathBytes) return;
  throw RunFailure(std::string(kConfigFileName) + " line " + std::to_string(lineNumber) +
                   ": the path is " + std::to_string(path.size()) +
                   " bytes long, and no path is longer than " +
                   std::to_string(kMaxPathBytes));
}

// Reads configuration line `lineNumber`. At the end of the file, the failure
// says how to mend it: lines ended by LF alone read as one line, and fewer
// than eight lines need the missing ones added.
std::string configLine(TextReader& reader, int lineNumber, bool& anyLineFeed) {
  if (reader.atEnd()) {
    if (anyLineFeed) {
      throw RunFailure(reader.name() +
                       ": its lines end in LF alone, which reads as one line: end "
                       "them with CR LF, for example with unix2dos (Debian package dos2unix)");
    }
    const int lines = lineNumber - 1;
    // Six or seven lines: the empty first or last line, which is easily
    // lost in a copy of an example, is missing.
    const std::string rest =
        lines == 6 || lines == 7
            ? "; 8 are read, and the empty line 1 or line 8 is missing (as when an example is "
              "copied without them): add an empty first line, before the message-base "
              "directory, and an empty last line"
            : "; 8 are read, and lines 1 and 8 may be empty";
    throw RunFailure(reader.name() + ": has " + std::to_string(lines) +
                     (lines == 1 ? " line" : " lines") + rest);
  }
  std::string line = readTextLine(reader);
  if (line.find('\n') != std::string::npos) anyLineFeed = true;
  return line;
}

// In a root run that guards its ways, DORVEX.CFG decides where root reads
// and writes: it must be root's, and writable by no one else.
void refuseOthersConfiguration(const TextReader& reader) {
  if (const Refusal refusal = othersFileRefusal(reader.file(), resolverInUse().program())) {
    throw RunFailure(refusal.why());
  }
}

}  // namespace

Settings loadSettings(const std::string& path) {
  // The name as written, else its match in another letter case; one look
  // at the name when it is there.
  std::string found = path;
  std::error_code error;
  if (!existsAt(path)) {
    if (const std::optional<std::string> match = caseMatchingPath(path)) {
      found = *match;
    } else if (!existsAt(path, Links::kRefuse)) {
      // Where it was looked for: under cron, the current directory is often
      // not the one the operator thinks.
      const std::filesystem::path absolute = std::filesystem::absolute(path, error);
      throw RunFailure("cannot open " + shortened(error ? path : absolute.string()) +
                       ": No such file or directory");
    }
  }
  std::optional<TextReader> opened;
  try {
    opened.emplace(found);
  } catch (const RunFailure& failure) {
    // Who may not read it, and where it is: a file root made, read by a run
    // that acts as the board's user (--user), is the usual case.
    if (!std::string_view(failure.what()).ends_with(": " + errorText(EACCES))) throw;
    const std::filesystem::path absolute = std::filesystem::absolute(found, error);
    const std::string user = runningUserName();
    throw RunFailure("cannot open " + oneLine(shortened(error ? found : absolute.string())) +
                     ": Permission denied: dorvex runs as " + user + ", who may not read it; "
                     "make it readable by " + user + " (chown " + user + " " + found +
                     ", or chmod a+r " + found + ")");
  }
  TextReader& reader = *opened;
  refuseOthersConfiguration(reader);
  bool anyLineFeed = false;
  configLine(reader, 1, anyLineFeed);
  Settings settings;
  settings.MessageBasePath = configLine(reader, 2, anyLineFeed);
  settings.BulletinPath = configLine(reader, 3, anyLineFeed);
  settings.LevelLimit = configLine(reader, 4, anyLineFeed);
  settings.IncludeFlagged = configLine(reader, 5, anyLineFeed);
  settings.Header = configLine(reader, 6, anyLineFeed);
  settings.TopCount = configLine(reader, 7, anyLineFeed);
  configLine(reader, 8, anyLineFeed);
  checkPathLength(settings.MessageBasePath, 2);
  checkPathLength(settings.BulletinPath, 3);
  return settings;
}

std::string headerLengthFailure(const Settings& settings) {
  if (settings.Header.size() <= kMaxHeaderLength) return "";
  return std::string(kConfigFileName) + " line 6: the header is " +
         std::to_string(settings.Header.size()) + " characters long, more than " +
         std::to_string(kMaxHeaderLength);
}

std::string bulletinDirectoryFailure(const Settings& settings) {
  namespace fs = std::filesystem;
  const std::string path = settings.BulletinPath + ".BBS";
  const fs::path parent = fs::path(path).parent_path();
  if (parent.empty()) return "";  // the working directory, which the run needs anyway
  std::string shown = path.substr(0, path.size() - fs::path(path).filename().string().size());
  const auto failure = [&shown](const std::string& what) {
    return "the bulletin's directory " + locatedName(shown) + " " + what + " (" +
           kConfigFileName + " line 3)";
  };
  const std::optional<std::string> kind = irregularKindOf(parent.string(), Links::kFollow);
  if (!existsAt(parent.string())) return failure("does not exist");
  if (kind != "a directory") return failure("is not a directory");
  // The system's own reason: a read-only mount (a service's sandbox) is
  // not a permission to change.
  if (!writableDirectory(parent.string())) {
    const int errorNumber = errno;
    if (errorNumber != EACCES && errorNumber != EPERM) {
      return failure("cannot be written: " + errorText(errorNumber));
    }
    // Whose it is, and the mend, come last.
    const std::string where = locatedName(shown);
    return "the bulletin's directory " +
           (where.ends_with(")") ? where.substr(0, where.size() - 1) + ", "
                                 : where + " (") +
           kConfigFileName + " line 3) " +
           unwritableState(parent.string(), errorNumber, resolverInUse().program());
  }
  return "";
}

std::string bulletinNameFailure(const Settings& settings) {
  const std::string path = settings.BulletinPath + ".BBS";
  if (std::filesystem::path(path).filename().string().size() <= kMaxFileNameBytes) return "";
  return "cannot replace " + shortened(path) + ": " + errorText(ENAMETOOLONG);
}

double levelLimitValue(const Settings& settings) {
  return settingNumber(settings.LevelLimit, kLevelLimitLine);
}

double topCountValue(const Settings& settings) {
  return settingNumber(settings.TopCount, kTopCountLine);
}

}  // namespace dorvex
