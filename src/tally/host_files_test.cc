/*
 * Exercises fixed-length record files against real files made in a scratch directory, plus record
 * decoding from in-memory strings. The tests write or size a file, open it through HostFile or a
 * function built on it, then compare counts, returned bytes or the full failure text. Absence is
 * handled by kind: a missing conference file is a failure, while missing network and header files
 * are created empty and read as zero. Reading past the end yields zero bytes, but a file that
 * became shorter after it was opened fails the run.
 */
#include "tally/host_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "board_fixture.h"
#include "tally/text_fields.h"
#include "run/run_failure.h"
#include "test_helpers.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::makeFileOfSize;
using testing::ScratchDirectory;
using testing::writeFile;
using testing::failureOf;

// A partial record at the end is not counted: 3000 bytes hold two 1024-byte records with 952 bytes
// left over, so the count is 2.
TEST(HostFileTest, CountsWholeRecordsOnly) {
  ScratchDirectory scratch;
  Workplace workplace;
  for (const auto& [sizeBytes, records] :
       {std::pair<std::uint64_t, std::uint64_t>{0, 0}, {1023, 0}, {1024, 1},
        {3000, 2}}) {
    makeFileOfSize("MCONF.DAT", sizeBytes);
    HostFile conferences = openConferenceFile("");
    EXPECT_EQ(conferenceCount(conferences), records) << sizeBytes << " bytes";
  }
}

// Record `number` of `file`, of `file`'s record length.
std::string recordOf(HostFile& file, std::uint64_t number, std::size_t recordBytes) {
  // Prefilled with 'x' so that a byte readRecord leaves untouched shows up in the comparison
  // instead of passing for a zero byte.
  std::string record(recordBytes, 'x');
  file.readRecord(number, record.data());
  return record;
}

TEST(HostFileTest, ReadsZeroBytesPastTheEnd) {
  ScratchDirectory scratch;
  Workplace workplace;
  // The file is 356 bytes long: record 1 is whole, record 2 has 100 bytes and needs 156 zero bytes
  // of padding, and record 7 would start at byte 1536, wholly past the end.
  writeFile("NETWORK.DAT", std::string(256, 'a') + std::string(100, 'b'));
  HostFile networks =
      *HostFile::openIfExists("NETWORK.DAT", kNetworkRecordBytes, kNetworkRecordBytes);
  EXPECT_EQ(recordOf(networks, 1, 256), std::string(256, 'a'));
  EXPECT_EQ(recordOf(networks, 2, 256), std::string(100, 'b') + std::string(156, '\0'));
  EXPECT_EQ(recordOf(networks, 7, 256), std::string(256, '\0'));
  // Records are numbered from 1, so 0 has no offset in the file and must raise an error rather
  // than read as zero bytes.
  EXPECT_THROW(recordOf(networks, 0, 256), RunFailure);
  EXPECT_THROW(readNetworkRecord("", 0, workplace), RunFailure);
}

TEST(HostFileTest, WindowedReadsMatchTheFile) {
  ScratchDirectory scratch;
  Workplace workplace;
  std::string bytes;
  // Since 7 is odd, the pattern repeats only after 256 bytes, so a read that is off by a few bytes
  // gives different values and fails the comparison.
  for (int i = 0; i < 10000; ++i) bytes.push_back(static_cast<char>(i * 7));
  writeFile("DATA", bytes);
  // The 1024-byte window is not a multiple of the 5-byte record, which is what makes some records
  // cross a window boundary.
  HostFile file = *HostFile::openIfExists("DATA", 5, 1024);
  // Ascending, straddling windows (record 205 holds bytes 1020-1024),
  // backwards and past the end.
  for (const std::uint64_t record : {1u, 201u, 205u, 1001u, 2u, 2000u, 2401u}) {
    char got[5];
    file.readRecord(record, got);
    // Record 205 starts at 204 * 5 = 1020 and so ends on byte 1024, the first of the next window.
    // Record 2000 ends exactly on the last byte, 9999, and record 2401 starts at 12000, past the
    // end.
    const std::uint64_t offset = (record - 1) * 5;
    for (std::uint64_t i = 0; i < sizeof got; ++i) {
      const char expected = offset + i < bytes.size() ? bytes[offset + i] : '\0';
      EXPECT_EQ(got[i], expected) << "offset " << offset + i;
    }
  }
}

TEST(HostFileTest, ConferenceFileThatShrinksWhileReadFailsTheRun) {
  ScratchDirectory scratch;
  Workplace workplace;
  testing::FixtureBoard board;
  for (int n = 1; n <= 200; ++n) board.conferences.push_back({.name = "Area " + std::to_string(n)});
  board.writeTo("msgs");
  HostFile conferences = openConferenceFile("msgs/");
  // Reading record 1 first proves that the file was open and readable at its full 200 * 1024 =
  // 204800 bytes before it is cut.
  EXPECT_EQ(fieldText(textOf(readConferenceRecord(conferences, 1).conferenceName)), "Area 1");
  // Held between two windows of the scan, the board rewrites its file
  // shorter.
  std::filesystem::resize_file("msgs/MCONF.DAT", 100 * kConferenceRecordBytes);
  // Record 150 starts at byte 152576, beyond the new end at 102400. It lay inside the file when
  // that was opened, so zero bytes would hide lost data; the run must fail instead.
  EXPECT_EQ(failureOf([&] { readConferenceRecord(conferences, 150); }),
            "msgs/MCONF.DAT changed during the run: it became shorter than the 204800 bytes "
            "it held when opened");
}

TEST(HostFileTest, MissingNetworkFileIsCreatedEmptyAndReadsAsZero) {
  ScratchDirectory scratch;
  Workplace workplace;
  // This read has to come first: asking for the record is what creates the file that the next two
  // checks look at.
  EXPECT_EQ(fieldText(textOf(readNetworkRecord("", 3, workplace).networkName)), "");
  EXPECT_TRUE(fs::is_regular_file("NETWORK.DAT"));
  EXPECT_EQ(fs::file_size("NETWORK.DAT"), 0u);
  // openIfExists reports a missing file as an empty optional and does not throw, which leaves the
  // choice between creating and failing to its caller.
  EXPECT_FALSE(HostFile::openIfExists("MISSING", 1, 1).has_value());
}

TEST(HostFileTest, MissingConferenceFileIsAFailureThatCreatesNothing) {
  ScratchDirectory scratch;
  Workplace workplace;
  fs::create_directory("msgs");
  // The base path is joined to the file name as plain text, so "msgs" without a separator looks
  // for msgsMCONF.DAT. The last three cases check that the message names the likely cause: a
  // missing directory, a missing separator or a trailing blank.
  const struct {
    std::string messageBasePath;
    std::string failure;
  } cases[] = {
      {"msgs/", "cannot open msgs/MCONF.DAT: no such file in any letter case"},
      {"", "cannot open MCONF.DAT: no such file in any letter case"},
      {"nowhere/",
       "cannot open nowhere/MCONF.DAT: the message-base directory nowhere/ does "
       "not exist"},
      {"msgs",
       "cannot open msgsMCONF.DAT: no such file in any letter case; DORVEX.CFG "
       "line 2 names the directory msgs but does not end in a separator (msgs/)"},
      {"msgs/ ",
       "cannot open msgs/ MCONF.DAT: no such file in any letter case; DORVEX.CFG "
       "line 2 ends in a blank, which is part of the path"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf([&] { openConferenceFile(c.messageBasePath); }), c.failure)
        << '"' << c.messageBasePath << '"';
  }
  // Checked after all five failed opens, so a file left behind by one of them, in either
  // directory, would show here.
  EXPECT_EQ(testing::entriesOf("."), std::vector<std::string>{"msgs"});
  EXPECT_TRUE(testing::entriesOf("msgs").empty());
}

TEST(HostFileTest, RefusesWhatIsNoRegularFile) {
  ScratchDirectory scratch;
  Workplace workplace;
  fs::create_directory("MCONF.DAT");
  EXPECT_EQ(failureOf([] { openConferenceFile(""); }),
            "cannot open MCONF.DAT: it is a directory, not a regular file");
  // A missing header file counts as zero messages, but a directory under that name must not be
  // taken for a missing file.
  fs::create_directory("M0001.HDR");
  EXPECT_EQ(failureOf([&] { messageCount("", 1, workplace); }),
            "cannot open M0001.HDR: it is a directory, not a regular file");
}

TEST(ConferenceRecordTest, DecodesTheLevelAsSigned16Bits) {
  // The low byte comes first: {0, 128} is 128 * 256 = 32768 unsigned, which is -32768 as a signed
  // 16-bit value, and {255, 127} is the largest level, 32767.
  const struct {
    unsigned char low, high;
    std::int16_t level;
  } cases[] = {{255, 255, -1}, {0, 128, -32768}, {255, 127, 32767}, {20, 0, 20}};
  for (const auto& c : cases) {
    std::string bytes(kConferenceRecordBytes, '\0');
    bytes[41] = static_cast<char>(c.low);
    bytes[42] = static_cast<char>(c.high);
    EXPECT_EQ(decodeConferenceRecord(bytes).level, c.level)
        << int{c.low} << " " << int{c.high};
  }
  std::string bytes(kConferenceRecordBytes, '\0');
  // Three different values in neighbouring bytes, so that swapped or shifted fields cannot pass.
  bytes[51] = 5;
  bytes[52] = 1;
  bytes[53] = 3;
  const ConferenceRecord record = decodeConferenceRecord(bytes);
  EXPECT_EQ(record.networkBitsLow, 5);
  EXPECT_EQ(record.networkBitsHigh, 1);
  EXPECT_EQ(record.conferenceFlags, 3);
}

TEST(HeaderFileTest, NamesAndCountsMessages) {
  EXPECT_EQ(headerFileName(1), "M0001.HDR");
  EXPECT_EQ(headerFileName(9999), "M9999.HDR");
  // The name has room for four digits, so from 10000 on there is no name at all rather than a
  // longer or shortened one.
  EXPECT_EQ(headerFileName(10000), std::nullopt);

  ScratchDirectory scratch;
  Workplace workplace;
  fs::create_directory("msgs");
  // The count is the size divided by 1024, rounded down: 5119 gives 4. The 4 GiB case would give 0
  // if the size were cut to 32 bits on the way.
  const struct {
    std::uint64_t sizeBytes;
    std::uint64_t messages;
  } cases[] = {{0, 0},     {1023, 0},     {1024, 1},
               {5119, 4},  {102399999, 99999},
               {std::uint64_t{1} << 32, std::uint64_t{1} << 22}};
  std::uint64_t conference = 1;
  for (const auto& c : cases) {
    // Each case takes the next conference number and so its own file. The numbers stay at 1 to 6,
    // where headerFileName returns a value that can be dereferenced.
    makeFileOfSize("msgs/" + *headerFileName(conference), c.sizeBytes);
    EXPECT_EQ(messageCount("msgs/", conference, workplace), c.messages) << c.sizeBytes;
    ++conference;
  }
  // No case made a header file for conference 77; counting its messages gives zero and creates the
  // file as a side effect.
  EXPECT_EQ(messageCount("msgs/", 77, workplace), 0u);
  EXPECT_TRUE(fs::exists("msgs/M0077.HDR"));
}

}  // namespace
}  // namespace dorvex
