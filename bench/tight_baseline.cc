// The least file-system work a run can do, in one thread: read MCONF.DAT
// once, take the size of every listed conference's header file with one
// call, read NETWORK.DAT once when a listed conference is networked, write
// the four work files and delete them, and write the bulletin durably
// (fsync of the file, rename, fsync of its directory). The benchmark
// measures dorvex against it.
//
//   tight_baseline MESSAGE_BASE_DIRECTORY

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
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
    tally.append(39, 'x').append("\r\n");
    tagged.append(59, 'x').append("\r\n");
    ranking.append(128, '\0');
  }
  if (!writeWhole("CONF.BAK", tally, false) || !writeWhole("CONF2.BAK", tagged, false) ||
      !writeWhole("CONF.MBS", tagged, false) || !writeWhole("CONF.BIN", ranking, false)) {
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
