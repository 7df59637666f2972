// The file-system work that any conference ranking must do, and nothing
// else: read MCONF.DAT once, then open, size and close the header file of
// every conference. The benchmark measures dorvex against it.
//
//   baseline MESSAGE_BASE_DIRECTORY

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: baseline MESSAGE_BASE_DIRECTORY\n");
    return 2;
  }
  const std::string base = std::string(argv[1]) + "/";
  const int conferences = ::open((base + "MCONF.DAT").c_str(), O_RDONLY);
  if (conferences < 0) return 1;
  struct stat status;
  if (::fstat(conferences, &status) != 0) return 1;
  std::vector<char> bytes(static_cast<std::size_t>(status.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(conferences, bytes.data() + got, bytes.size() - got);
    if (n <= 0) return 1;
    got += static_cast<std::size_t>(n);
  }
  ::close(conferences);

  unsigned long long messages = 0;
  const std::size_t count = bytes.size() / 1024;
  char name[16];
  for (std::size_t n = 1; n <= count && n <= 9999; ++n) {
    std::snprintf(name, sizeof name, "M%04zu.HDR", n);
    const int header = ::open((base + name).c_str(), O_RDONLY);
    if (header < 0) return 1;
    if (::fstat(header, &status) != 0) return 1;
    messages += static_cast<unsigned long long>(status.st_size) / 1024;
    ::close(header);
  }
  // The sum keeps the work from being optimised away.
  std::printf("%llu\n", messages);
  return 0;
}
