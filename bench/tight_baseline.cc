// The least a run can do, in one thread, as a plain C program would: read
// MCONF.DAT once, take the size of every listed conference's header file
// with one call, read NETWORK.DAT once when a listed conference is
// networked, format the tally and tagged lines, sort the 59-byte lines in
// memory with one qsort, write the four work files and delete them, and
// write the bulletin durably (fsync of the file, rename, fsync of its
// directory). The benchmark measures dorvex against it.
//
//   tight_baseline MESSAGE_BASE_DIRECTORY

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool readWhole(const std::string& path, std::vector<char>& bytes) {
  const int file = ::open(path.c_str(), O_RDONLY);
  if (file < 0) return false;
  struct stat status;
  if (::fstat(file, &status) != 0) return false;
  bytes.resize(static_cast<std::size_t>(status.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(file, bytes.data() + got, bytes.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(file);
  return got == bytes.size();
}

// Writes `bytes` to `path` through one buffer, as a stream would.
bool writeWhole(const char* path, const std::string& bytes, bool durable) {
  const int file = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0) return false;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t chunk = std::min<std::size_t>(bytes.size() - at, 64 * 1024);
    const ssize_t n = ::write(file, bytes.data() + at, chunk);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  if (durable && ::fsync(file) != 0) return false;
  return ::close(file) == 0;
}

constexpr std::size_t kTaggedChars = 59;

// Descending, byte by byte, as the ranking orders the tagged lines.
int descending(const void* a, const void* b) {
  return std::memcmp(b, a, kTaggedChars);
}

// `text` fitted to `width` - 1 characters and a blank, blanks after it.
void appendFitted(std::string& line, const char* text, std::size_t width) {
  const std::size_t length = ::strnlen(text, 41);
  const std::size_t kept = std::min(length, width - 1);
  line.append(text, kept).append(width - kept, ' ');
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tight_baseline MESSAGE_BASE_DIRECTORY\n");
    return 2;
  }
  const std::string base = std::string(argv[1]) + "/";
  std::vector<char> records;
  if (!readWhole(base + "MCONF.DAT", records)) return 1;

  std::string tally, tagged, ranking;
  std::vector<char> networks;
  bool networksRead = false;
  unsigned long long messages = 0;
  const std::size_t count = records.size() / 1024;
  char name[16];
  struct stat status;
  for (std::size_t n = 1; n <= count && n <= 9999; ++n) {
    const char* record = records.data() + (n - 1) * 1024;
    const auto level = static_cast<std::int16_t>(
        static_cast<unsigned char>(record[41]) | (static_cast<unsigned char>(record[42]) << 8));
    if (level >= 100) continue;
    std::snprintf(name, sizeof name, "M%04zu.HDR", n);
    if (::stat((base + name).c_str(), &status) != 0) return 1;
    messages += static_cast<unsigned long long>(status.st_size) / 1024;
    if ((record[53] & 1) && !networksRead) {
      readWhole(base + "NETWORK.DAT", networks);
      networksRead = true;
    }
    // The tally line: the count, the name, the number; then the label.
    char number[24];
    std::snprintf(number, sizeof number, "%5llu",
                  static_cast<unsigned long long>(status.st_size) / 1024);
    std::string line(number);
    appendFitted(line, record, 30);
    std::snprintf(number, sizeof number, "%4zu", n);
    line += number;
    tally.append(line).append("\r\n");
    if ((record[53] & 1) && networks.size() >= 256) {
      appendFitted(line, networks.data(), 20);
    } else {
      line += "Local               ";
    }
    tagged.append(line);
    ranking.append(128, '\0');
  }
  // One sort of the 59-character lines, in memory.
  std::vector<char> sorted(tagged.begin(), tagged.end());
  std::qsort(sorted.data(), sorted.size() / kTaggedChars, kTaggedChars, descending);
  std::string lines;
  for (std::size_t at = 0; at < sorted.size(); at += kTaggedChars) {
    lines.append(sorted.data() + at, kTaggedChars).append("\r\n");
  }
  if (!writeWhole("CONF.BAK", tally, false) || !writeWhole("CONF2.BAK", lines, false) ||
      !writeWhole("CONF.MBS", lines, false) || !writeWhole("CONF.BIN", ranking, false)) {
    return 1;
  }
  // About the bulletin's size: 153 bytes a row and its frame.
  const std::string bulletin(ranking.size() / 128 * 160 + 529, 'b');
  if (!writeWhole("TOPCONF.new", bulletin, true) || ::rename("TOPCONF.new", "TOPCONF.BBS") != 0) {
    return 1;
  }
  const int directory = ::open(".", O_RDONLY | O_DIRECTORY);
  if (directory < 0 || ::fsync(directory) != 0) return 1;
  ::close(directory);
  for (const char* work : {"CONF.BAK", "CONF2.BAK", "CONF.MBS", "CONF.BIN"}) ::unlink(work);
  // The sum keeps the work from being optimised away.
  std::printf("%llu %zu\n", messages, networks.size());
  return 0;
}
