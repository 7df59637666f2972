/*
 * Answers record requests from a 4096-byte copy of the network file held in memory. The first
 * valid request fills the copy, or leaves it zeroed and creates the file if there is none; later
 * requests only copy a name out of it.
 */
#include "tally/network_file.h"

#include <algorithm>

#include "base/run_failure.h"
#include "tally/conference_file.h"
#include "files/input_file.h"

namespace dorvex {

NetworkRecord NetworkFile::record(int network) {
  // Checked before the file is touched, so a bad number neither opens nor creates anything.
  if (network < 1 || network > kNetworkCount) {
    throw RunFailure(shortened(messageBasePath_ + kNetworkFileName) + ": network " +
                     std::to_string(network) + " was asked for; networks are 1 to 16");
  }
  if (!bytes_) {
    const std::string path = messageBasePath_ + kNetworkFileName;
    // Every record a network bit can name, in one read from the start; what
    // the file lacks reads as zero bytes.
    std::array<char, kNetworkRecordBytes * kNetworkCount> bytes{};
    if (std::optional<InputFile> networks = openHostFile(path)) {
      networks->read(bytes.data(), bytes.size());
    } else {
      workplace_.createHostFile(messageBasePath_ + inBoardCase(kNetworkFileName,
                                                              boardNamesInLowerCase(messageBasePath_)));
    }
    // Set only once the read or the creation has returned; if either throws, the next call tries
    // again.
    bytes_ = bytes;
  }
  NetworkRecord record{};
  // Network 3 starts at byte 2 * 256 = 512.
  const auto start = static_cast<std::ptrdiff_t>(network - 1) *
                     static_cast<std::ptrdiff_t>(kNetworkRecordBytes);
  std::copy_n(bytes_->begin() + start, record.networkName.size(), record.networkName.begin());
  return record;
}

NetworkRecord readNetworkRecord(const std::string& messageBasePath, int network,
                                Workplace& workplace) {
  return NetworkFile(messageBasePath, workplace).record(network);
}

}  // namespace dorvex
