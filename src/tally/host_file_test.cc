/*
 * Checks record reading against files whose bytes are known: a partly filled last record, records
 * wholly past the end, the refusal of record 0, and jumps back and forth across the read window.
 */
#include "tally/host_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "board_fixture.h"
#include "base/run_failure.h"
#include "tally/network_file.h"
#include "test_helpers.h"

namespace dorvex {
namespace {

using testing::ScratchDirectory;
using testing::writeFile;

// Record `number` of `file`, of `file`'s record length.
std::string recordOf(HostFile& file, std::uint64_t number, std::size_t recordBytes) {
  // The buffer starts as 'x', so zeros found in it later were written by the read, not left there.
  std::string record(recordBytes, 'x');
  file.readRecord(number, record.data());
  return record;
}

TEST(HostFileTest, ReadsZeroBytesPastTheEnd) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  writeFile("NETWORK.DAT", std::string(256, 'a') + std::string(100, 'b'));
  HostFile networks =
      *HostFile::openIfExists("NETWORK.DAT", kNetworkRecordBytes, kNetworkRecordBytes);
  EXPECT_EQ(recordOf(networks, 1, 256), std::string(256, 'a'));
  // The file is 356 bytes long, so record 2 starts at 256 and has 100 of them; the other 156 must
  // come back as zeros.
  EXPECT_EQ(recordOf(networks, 2, 256), std::string(100, 'b') + std::string(156, '\0'));
  EXPECT_EQ(recordOf(networks, 7, 256), std::string(256, '\0'));
  EXPECT_THROW(recordOf(networks, 0, 256), RunFailure);
  EXPECT_THROW(readNetworkRecord("", 0, workplace), RunFailure);
}

TEST(HostFileTest, WindowedReadsMatchTheFile) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  std::string bytes;
  // Neighbouring bytes differ by 7, so a read that starts one byte off is caught.
  for (int i = 0; i < 10000; ++i) bytes.push_back(static_cast<char>(i * 7));
  writeFile("DATA", bytes);
  // 1024 is not a multiple of 5, so record 205 crosses from one 1024-byte stretch into the next.
  HostFile file = *HostFile::openIfExists("DATA", 5, 1024);
  // Ascending, straddling windows (record 205 holds bytes 1020-1024),
  // backwards and past the end.
  for (const std::uint64_t record : {1u, 201u, 205u, 1001u, 2u, 2000u, 2401u}) {
    char got[5];
    file.readRecord(record, got);
    const std::uint64_t offset = (record - 1) * 5;
    for (std::uint64_t i = 0; i < sizeof got; ++i) {
      const char expected = offset + i < bytes.size() ? bytes[offset + i] : '\0';
      EXPECT_EQ(got[i], expected) << "offset " << offset + i;
    }
  }
}

}  // namespace
}  // namespace dorvex
