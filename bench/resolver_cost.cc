// What a root run's resolver costs on a board: every file a run looks at
// (DORVEX.CFG, MCONF.DAT, NETWORK.DAT, the bulletin and each header file)
// looked at as a root run does, each name walked by descriptor with every
// directory on the way checked, and as any other run does, by the system's
// own resolution, in alternating rounds on one thread. Prints the median
// time of each way and their difference.
//
//   resolver_cost BOARD_DIRECTORY CONFERENCES [ROUNDS]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/path_resolver.h"
#include "privileges/privileges.h"

namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Looks at every file of the board once; the seconds it took.
double lookAtTheBoard(const std::vector<std::string>& names, bool guarded) {
  const auto start = std::chrono::steady_clock::now();
  const dorvex::PathResolver ways =
      guarded ? dorvex::PathResolver(0, "dorvex") : dorvex::PathResolver();
  const dorvex::PathResolver::Use use(ways);
  if (guarded) dorvex::refuseUnsafeWorkingDirectory();
  std::size_t found = 0;
  for (const std::string& name : names) {
    found += dorvex::file_system::statAt(name).found == dorvex::file_system::Stat::Found::kRegular;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (found == 0) std::exit(1);  // nothing looked at: not a board
  return took.count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || ::chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: resolver_cost BOARD_DIRECTORY CONFERENCES [ROUNDS]\n");
    return 2;
  }
  if (!dorvex::runsAsRoot()) {
    std::fprintf(stderr, "resolver_cost: a root run's resolver is measured as root only\n");
    return 2;
  }
  const int conferences = std::atoi(argv[2]);
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 51;
  std::vector<std::string> names = {"DORVEX.CFG", "msgs/MCONF.DAT", "msgs/NETWORK.DAT",
                                    "TOPCONF.BBS"};
  for (int n = 1; n <= conferences; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "msgs/M%04d.HDR", n);
    names.emplace_back(name);
  }
  std::vector<double> plain, guarded;
  for (int round = 0; round < rounds; ++round) {
    plain.push_back(lookAtTheBoard(names, false));
    guarded.push_back(lookAtTheBoard(names, true));
  }
  std::printf("%.1f %.1f\n", median(plain) * 1e6, median(guarded) * 1e6);
  return 0;
}
