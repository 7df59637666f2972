// Boards of extreme shapes: the most records MCONF.DAT can hold, header files
// of 4 GiB, records of every byte, names of every byte and a NETWORK.DAT of
// one byte. A failure ends with its one line on standard error and keeps the
// earlier bulletin; a success shows every byte of the board as it stands.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "end_to_end.h"
#include "program_run.h"
#include "test_helpers.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::FixtureBoard;
using testing::messagesBytes;
using testing::ProgramResult;
using testing::readFile;
using testing::runProgram;
using testing::ScratchDirectory;
using testing::writeFile;
using testing::expectFailure;
using testing::writeBoard;

TEST(BoardShapeTest, HostFilesOfExtremeShapes) {
  {
    // 65535 empty records: every conference listed, until conference 10000
    // does not fit the area column.
    ScratchDirectory scratch;
    writeBoard(0);
    testing::makeFileOfSize("msgs/MCONF.DAT", 65535 * 1024);
    expectFailure(runProgram(scratch.path()),
                  "msgs/MCONF.DAT: conference 10000 is listed, but its number "
                  "does not fit the 4-character area column",
                  "65535 records");
    EXPECT_TRUE(fs::exists("msgs/M9999.HDR"));
  }
  {
    // The same records with a level limit of 0 list nothing.
    ScratchDirectory scratch;
    writeBoard(0);
    testing::ConfigLines config;
    config.levelLimit = "0";
    config.topCount = "0";
    writeFile("DORVEX.CFG", config.text());
    testing::makeFileOfSize("msgs/MCONF.DAT", 65535 * 1024);
    const ProgramResult run = runProgram(scratch.path());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(readFile("TOPCONF.BBS"), "");
  }
  {
    ScratchDirectory scratch;
    writeBoard(2);
    testing::makeFileOfSize("msgs/M0002.HDR", (std::uint64_t{1} << 32) + 5120);
    expectFailure(runProgram(scratch.path()),
                  "msgs/M0002.HDR: 4194309 messages do not fit the 5-character "
                  "count column: purge or split the conference",
                  "header file of 4 GiB");
  }
  {
    // Every byte 255: level -1, a name without a zero byte.
    ScratchDirectory scratch;
    writeBoard(0);
    writeFile("msgs/MCONF.DAT", std::string(2048, '\xff'));
    expectFailure(runProgram(scratch.path()),
                  "msgs/MCONF.DAT: conference 1: the name holds no zero byte in "
                  "its 41 bytes",
                  "records of 255");
  }
}

TEST(BoardShapeTest, NamesHoldingEveryByteReachTheBulletin) {
  ScratchDirectory scratch;
  writeBoard(0, "20");
  FixtureBoard board;
  std::vector<std::string> names;
  for (int first = 1; first < 256; first += 30) {
    std::string name;
    for (int byte = first; byte < first + 30 && byte < 256; ++byte) {
      name.push_back(static_cast<char>(byte));
    }
    names.push_back(name);
    // Counts fall as the names go on, so the ranking keeps their order.
    board.conferences.push_back(
        {.name = name, .headerBytes = messagesBytes(1000 - names.size())});
  }
  board.writeTo("msgs");
  const ProgramResult run = runProgram(scratch.path());
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string bulletin = readFile("TOPCONF.BBS");
  ASSERT_EQ(bulletin.size(), testing::topTableBytes(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string name = names[i] + std::string(30 - names[i].size(), ' ');
    EXPECT_EQ(testing::rowFieldOf(bulletin, i + 1, testing::RowField::kName), name)
        << "row " << i + 1;
  }
}

TEST(BoardShapeTest, NetworkFileOfOneByte) {
  ScratchDirectory scratch;
  writeBoard(0, "10");
  FixtureBoard board;
  board.conferences = {{.name = "one", .networkLow = 1, .flags = 1, .headerBytes = 2048},
                       {.name = "two", .networkLow = 2, .flags = 1, .headerBytes = 1024}};
  board.writeTo("msgs");
  writeFile("msgs/NETWORK.DAT", "Z");
  const ProgramResult run = runProgram(scratch.path());
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string bulletin = readFile("TOPCONF.BBS");
  EXPECT_EQ(testing::rowFieldOf(bulletin, 1, testing::RowField::kNetwork),
            "Z" + std::string(19, ' '));
  EXPECT_EQ(testing::rowFieldOf(bulletin, 2, testing::RowField::kNetwork),
            std::string(20, ' '));
}

}  // namespace
}  // namespace dorvex
