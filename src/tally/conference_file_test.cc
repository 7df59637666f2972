/*
 * Checks opening, counting, reading and decoding of conference records, with failure lines
 * compared word for word. The file tests run in a scratch directory against which their relative
 * paths resolve, so it is set up before anything else. The decoding test needs no file and works
 * on a record built in memory.
 */
#include "tally/conference_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "board_fixture.h"
#include "tally/conference_file.h"
#include "tally/header_files.h"
#include "text/text_fields.h"
#include "test_helpers.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::failureOf;
using testing::makeFileOfSize;
using testing::ScratchDirectory;

// Sizes on both sides of a record boundary: 1023 bytes hold no record, 1024 hold one, and 3000
// hold two with 952 bytes left over. An empty file opens and counts as 0.
TEST(ConferenceFileTest, CountsWholeRecordsOnly) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  for (const auto& [sizeBytes, records] :
       {std::pair<std::uint64_t, std::uint64_t>{0, 0}, {1023, 0}, {1024, 1},
        {3000, 2}}) {
    makeFileOfSize("MCONF.DAT", sizeBytes);
    HostFile conferences = openConferenceFile("");
    EXPECT_EQ(conferenceCount(conferences), records) << sizeBytes << " bytes";
  }
}

TEST(ConferenceFileTest, ConferenceFileThatShrinksWhileReadFailsTheRun) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  testing::FixtureBoard board;
  // 200 records of 1024 bytes make the 204800 bytes that the failure line quotes.
  for (int n = 1; n <= 200; ++n) board.conferences.push_back({.name = "Area " + std::to_string(n)});
  board.writeTo("msgs");
  HostFile conferences = openConferenceFile("msgs/");
  EXPECT_EQ(fieldText(textOf(readConferenceRecord(conferences, 1).conferenceName)), "Area 1");
  // Held between two windows of the scan, the board rewrites its file
  // shorter.
  std::filesystem::resize_file("msgs/MCONF.DAT", 100 * kConferenceRecordBytes);
  // Record 150 lies within the 200 counted at opening, so the number check passes and the read
  // itself must fail. It also lies outside any 64-record window that holds record 1, so the
  // earlier read cannot have buffered it.
  EXPECT_EQ(failureOf([&] { readConferenceRecord(conferences, 150); }),
            "msgs/MCONF.DAT changed during the run: it became shorter than the 204800 bytes "
            "it held when opened");
}

TEST(ConferenceFileTest, MissingConferenceFileIsAFailureThatCreatesNothing) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  // Only msgs exists: "msgs/" therefore gets the plain reason, while "msgs" without its separator
  // is recognized as a directory and gets the hint.
  fs::create_directory("msgs");
  const struct {
    std::string messageBasePath;
    std::string failure;
  } cases[] = {
      {"msgs/", "cannot open msgs/MCONF.DAT: no such file in any letter case"},
      {"", "cannot open MCONF.DAT: no such file in any letter case"},
      // A relative directory with the one it resolves in; an absolute one
      // as it is.
      {"nowhere/",
       "cannot open nowhere/MCONF.DAT: the message-base directory nowhere/ (in " +
           scratch.path().string() + "/) does not exist"},
      {"/nowhere/",
       "cannot open /nowhere/MCONF.DAT: the message-base directory /nowhere/ does not exist"},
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
  // Checked after all the cases, so a file created by any one of the failed opens would show here.
  EXPECT_EQ(testing::entriesOf("."), std::vector<std::string>{"msgs"});
  EXPECT_TRUE(testing::entriesOf("msgs").empty());
}

TEST(ConferenceFileTest, RefusesWhatIsNoRegularFile) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  fs::create_directory("MCONF.DAT");
  EXPECT_EQ(failureOf([] { openConferenceFile(""); }),
            "cannot open MCONF.DAT: it is a directory, not a regular file");
  // Conference 1's header file is M0001.HDR, so messageCount meets a directory under that name and
  // must refuse it in the same words as the conference file.
  fs::create_directory("M0001.HDR");
  EXPECT_EQ(failureOf([&] { messageCount("", 1, workplace); }),
            "cannot open M0001.HDR: it is a directory, not a regular file");
}

// The cases cover both ends of the signed range and the step between them: 255 and 127 make 32767,
// 0 and 128 make -32768, and 255 and 255 make -1. The pair 20 and 0 shows that the low byte comes
// first.
TEST(ConferenceRecordTest, DecodesTheLevelAsSigned16Bits) {
  const struct {
    unsigned char low, high;
    std::int16_t level;
  } cases[] = {{255, 255, -1}, {0, 128, -32768}, {255, 127, 32767}, {20, 0, 20}};
  for (const auto& c : cases) {
    std::string bytes(kConferenceRecordBytes, '\0');
    // Offsets are written as numbers here, so a change to the layout constants makes the test fail
    // instead of moving along with them.
    bytes[41] = static_cast<char>(c.low);
    bytes[42] = static_cast<char>(c.high);
    EXPECT_EQ(decodeConferenceRecord(bytes).level, c.level)
        << int{c.low} << " " << int{c.high};
  }
  std::string bytes(kConferenceRecordBytes, '\0');
  // Three different values, so that exchanged fields would show: 5 sets networks 1 and 3, 1 in the
  // second byte sets network 9, and 3 sets both the networked and the flagged bit.
  bytes[51] = 5;
  bytes[52] = 1;
  bytes[53] = 3;
  const ConferenceRecord record = decodeConferenceRecord(bytes);
  EXPECT_EQ(record.networkBitsLow, 5);
  EXPECT_EQ(record.networkBitsHigh, 1);
  EXPECT_EQ(record.conferenceFlags, 3);
}

}  // namespace
}  // namespace dorvex
