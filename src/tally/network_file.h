#pragma once

// NETWORK.DAT, the board's network records, which the program only reads:
// 256-byte records; record k describes network k.
//   offset  width  field
//        0     41  networkName, text up to its first zero byte
// Bytes past the end of the file read as zero; a missing NETWORK.DAT is
// created empty (and stays), in the board's letter case.

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "board/workplace.h"
#include "tally/host_file.h"

namespace dorvex {

inline constexpr char kNetworkFileName[] = "NETWORK.DAT";
inline constexpr std::size_t kNetworkRecordBytes = 256;
inline constexpr int kNetworkCount = 16;

// A network record's field.
struct NetworkRecord {
  NameField networkName;  // the raw field
};

// NETWORK.DAT, read once: at the first record asked for, messageBasePath +
// "NETWORK.DAT" (or its match in another letter case) is opened, its first
// 16 records read into memory and the file closed; a missing one is created
// empty then, by `workplace`. A board with no networked conference never
// asks, so never opens or creates it.
class NetworkFile {
 public:
  NetworkFile(std::string messageBasePath, Workplace& workplace)
      : messageBasePath_(std::move(messageBasePath)), workplace_(workplace) {}

  // Record `network`; zero bytes past the end of the file. Raises RunFailure
  // for a network outside 1-16 and when the file can be neither read nor
  // created.
  NetworkRecord record(int network);

 private:
  std::string messageBasePath_;
  Workplace& workplace_;
  std::optional<std::array<char, kNetworkRecordBytes * kNetworkCount>> bytes_;
};

// Record `network` of messageBasePath + "NETWORK.DAT", through a NetworkFile
// of its own.
NetworkRecord readNetworkRecord(const std::string& messageBasePath, int network,
                                Workplace& workplace);

}  // namespace dorvex
