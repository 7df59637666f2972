/*
 * Tests the case-blind look-up by itself and then through whole runs of the program. The first
 * group makes small directories and compares the paths, or the failure text, that the look-up
 * gives. The second group writes a sample board, renames some of its files to other cases, runs
 * the program in process and examines the bulletin, the directory entries and the error line. The
 * expected names depend on a file system that tells letter cases apart.
 */
#include "board/file_names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include <sstream>

#include "board_fixture.h"
#include "check/run_check.h"
#include "program_run.h"
#include "base/run_failure.h"
#include "test_helpers.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScratchDirectory;
using testing::writeFile;

// The test framework makes a new fixture object for each test, so no test sees the files of
// another.
class CaseMatchingTest : public ::testing::Test {
 protected:
  ScratchDirectory scratch_;
};

TEST_F(CaseMatchingTest, FindsTheOneFileInAnotherCase) {
  fs::create_directory("msgs");
  writeFile("msgs/mconf.dat", "");
  writeFile("msgs/Network.Dat", "");
  writeFile("DORVEX.CFG", "");
  EXPECT_EQ(caseMatchingPath("msgs/MCONF.DAT"), "msgs/mconf.dat");
  EXPECT_EQ(caseMatchingPath("msgs/NETWORK.DAT"), "msgs/Network.Dat");
  EXPECT_EQ(caseMatchingPath("msgs/M0001.HDR"), std::nullopt);
  EXPECT_EQ(existingOrCaseMatchingPath("DORVEX.CFG"), "DORVEX.CFG");
  EXPECT_EQ(existingOrCaseMatchingPath("msgs/mconf.dat"), "msgs/mconf.dat");
  // With no match the path comes back as it was asked for, not as an empty result.
  EXPECT_EQ(existingOrCaseMatchingPath("msgs/M0001.HDR"), "msgs/M0001.HDR");
}

TEST_F(CaseMatchingTest, MatchesOnlyTheLastPartAndOnlyLettersAToZ) {
  fs::create_directory("msgs");
  writeFile("msgs/mconf.dat", "");
  writeFile("msgs/caf\xc3\xa9.bbs", "");
  // Only the last part is folded, so "MSGS/" is listed as written; no such directory exists and
  // the listing holds no name.
  EXPECT_EQ(caseMatchingPath("MSGS/MCONF.DAT"), std::nullopt);
  // The accented letters differ in their second byte, 0x89 against 0xA9. Folding leaves both bytes
  // alone, so the names stay different; in the next line those bytes agree and only the plain
  // letters need folding.
  EXPECT_EQ(caseMatchingPath("msgs/CAF\xc3\x89.BBS"), std::nullopt);
  EXPECT_EQ(caseMatchingPath("msgs/CAF\xc3\xa9.BBS"), "msgs/caf\xc3\xa9.bbs");
}

// The listing is sorted by the first 8 bytes of each folded name, then by
// the rest: names that share those 8 bytes (an editor's backup beside the
// file, another extension) must still be told apart, whichever comes first
// and in whichever case each is looked for.
TEST_F(CaseMatchingTest, NamesThatShareTheirFirstEightBytesAreToldApart) {
  // The pairs share "dorvex.c", "network." and "m0001.hd", so their order is settled by the bytes
  // after the eighth.
  const struct {
    const char* file;
    const char* beside;
  } cases[] = {
      {"dorvex.cfg", "dorvex.cfg~"},
      {"network.dat", "network.old"},
      {"m0001.hdr", "m0001.hdr.bak"},
  };
  for (const auto& c : cases) {
    // Swapping makes each name of a pair the wanted one in turn, so the look-up has to stop at the
    // earlier name in one round and go past it in the other.
    for (const bool swapped : {false, true}) {
      const std::string file = swapped ? c.beside : c.file;
      const std::string beside = swapped ? c.file : c.beside;
      // A directory for each round keeps the files of earlier rounds out of the listing.
      ScratchDirectory scratch;
      writeFile(file, "");
      writeFile(beside, "");
      std::string upper = file;
      // The cast to unsigned char is needed because toupper is undefined for a negative char.
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(caseMatchingPath(upper), file) << file << " beside " << beside;
      // The listing of "." must find the same name as the listing of the empty directory part used
      // just above.
      EXPECT_EQ(DirectoryListing(".").caseMatchingPath(upper), file) << file;
    }
  }
}

// The files are named in byte order, where "M" comes before "m", and not in the order in which
// they were written.
TEST_F(CaseMatchingTest, SeveralMatchesAreAFailureNamingThem) {
  fs::create_directory("msgs");
  writeFile("msgs/mconf.dat", "");
  writeFile("msgs/Mconf.Dat", "");
  EXPECT_EQ(testing::failureOf([&] { caseMatchingPath("msgs/MCONF.DAT"); }),
            "msgs/MCONF.DAT does not exist, and several files match it in "
            "another letter case: msgs/Mconf.Dat, msgs/mconf.dat; keep the one the board "
            "writes (the newest, as a rule) and remove or rename the others");
}

// A listing is the directory as it is when the look is made: nothing of
// an earlier look, in this run or another, is kept.
TEST_F(CaseMatchingTest, SeesTheDirectoryAsItIsNow) {
  fs::create_directory("msgs");
  writeFile("msgs/m0001.hdr", "");
  EXPECT_EQ(caseMatchingPath("msgs/M0001.HDR"), "msgs/m0001.hdr");
  EXPECT_EQ(caseMatchingPath("msgs/M0002.HDR"), std::nullopt);
  writeFile("msgs/m0002.hdr", "");
  EXPECT_EQ(caseMatchingPath("msgs/M0002.HDR"), "msgs/m0002.hdr");
}

// Every file of `directory` renamed to lower case.
void lowerCaseAll(const fs::path& directory) {
  // Directories are renamed as well as files. An entry already in lower case is renamed to itself,
  // which changes nothing.
  for (const auto& entry : fs::directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    fs::rename(entry.path(), directory / name);
  }
}

// Echo has the largest header file, 9216 bytes, so it takes the first row of the bulletin; its
// network number 2 selects the second network, InterLink.
void writeSampleBoard() {
  testing::ConfigLines config;
  writeFile("DORVEX.CFG", config.text());
  testing::FixtureBoard board;
  board.networks = std::vector<std::string>{"LanternNet", "InterLink"};
  board.conferences = {{.name = "General", .headerBytes = 5120},
                       {.name = "Echo", .networkLow = 2, .flags = 1, .headerBytes = 9216},
                       {.name = "Sysops", .level = 200, .headerBytes = 1024},
                       {.name = "Swap", .headerBytes = 3072}};
  board.writeTo("msgs");
}

TEST(LetterCaseBoardTest, LowerCaseBoardGivesTheSameBulletin) {
  std::string upperBulletin;
  {
    // The block ends the first scratch directory before the second is made; only the bulletin's
    // text is carried out of it.
    ScratchDirectory scratch;
    writeSampleBoard();
    ASSERT_EQ(testing::runInProcess().exitStatus, 0);
    upperBulletin = readFile("TOPCONF.BBS");
  }
  ScratchDirectory scratch;
  writeSampleBoard();
  lowerCaseAll("msgs");
  lowerCaseAll(".");
  // An older bulletin in lower case is there before the run, which must replace it under that name
  // instead of adding TOPCONF.BBS beside it.
  writeFile("topconf.bbs", "yesterday");
  const std::vector<std::string> before = testing::entriesOf("msgs");

  const testing::ProgramResult run = testing::runInProcess();
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(readFile("topconf.bbs"), upperBulletin);
  // No upper-case twin was created, in the base or for the bulletin.
  EXPECT_EQ(testing::entriesOf("msgs"), before);
  EXPECT_EQ(testing::entriesOf("."),
            (std::vector<std::string>{"dorvex.cfg", "msgs", "topconf.bbs"}));
}

TEST(LetterCaseBoardTest, MixedBoardAndAMissingFile) {
  ScratchDirectory scratch;
  writeSampleBoard();
  // Each file gets a different mix of cases, which shows that names are matched file by file and
  // not by one case chosen for the whole board.
  fs::rename("msgs/MCONF.DAT", "msgs/mconf.DAT");
  fs::rename("msgs/M0002.HDR", "msgs/m0002.hdr");
  fs::rename("msgs/NETWORK.DAT", "msgs/Network.dat");
  fs::remove("msgs/M0004.HDR");  // missing in every case: created as written

  const testing::ProgramResult run = testing::runInProcess();
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(testing::entriesOf("msgs"),
            (std::vector<std::string>{"M0001.HDR", "M0003.HDR", "M0004.HDR",
                                      "Network.dat", "m0002.hdr", "mconf.DAT"}));
  const std::string bulletin = readFile("TOPCONF.BBS");
  // Echo, with 9 messages from m0002.hdr, is first, labelled from Network.dat.
  using testing::RowField;
  // The fields are compared with their blanks: 4 + 26 fills the 30 columns of the name, and 9 + 11
  // the 20 of the network label.
  EXPECT_EQ(testing::rowFieldOf(bulletin, 1, RowField::kName), "Echo" + std::string(26, ' '));
  EXPECT_EQ(testing::rowFieldOf(bulletin, 1, RowField::kNetwork),
            "InterLink" + std::string(11, ' '));
  EXPECT_EQ(testing::rowFieldOf(bulletin, 1, RowField::kMsgs), "    9");
}

TEST(LetterCaseBoardTest, FailureNamesTheFileInItsOwnCase) {
  ScratchDirectory scratch;
  writeSampleBoard();
  testing::FixtureBoard board;
  // A name of 41 characters fills all 41 bytes of its field and leaves no room for the zero byte.
  // The failure must give the name on the disk, mconf.dat, not the MCONF.DAT looked for.
  board.conferences = {{.name = std::string(41, 'x')}};
  board.writeTo("msgs");
  fs::rename("msgs/MCONF.DAT", "msgs/mconf.dat");
  EXPECT_EQ(testing::runInProcess().err,
            "dorvex: msgs/mconf.dat: conference 1: the name holds no zero byte "
            "in its 41 bytes\n");
}

// After the rename nothing is named M0001.HDR exactly, while two other spellings match it, so the
// run cannot choose between them.
TEST(LetterCaseBoardTest, AmbiguousFileStopsTheRun) {
  ScratchDirectory scratch;
  writeSampleBoard();
  fs::rename("msgs/M0001.HDR", "msgs/m0001.hdr");
  writeFile("msgs/M0001.hdr", "");
  const testing::ProgramResult run = testing::runInProcess();
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err,
            "dorvex: msgs/M0001.HDR does not exist, and several files match it "
            "in another letter case: msgs/M0001.hdr, msgs/m0001.hdr; keep the one the "
            "board writes (the newest, as a rule) and remove or rename the others\n");
}

TEST(LetterCaseBoardTest, HeaderFileMadeByTheRunTakesTheBoardsCase) {
  ScratchDirectory scratch;
  writeSampleBoard();
  lowerCaseAll("msgs");
  fs::remove("msgs/m0004.hdr");
  ASSERT_EQ(testing::runInProcess().exitStatus, 0);
  // symlink_status looks at the entry itself, so even a dangling link under either name would
  // count as present.
  EXPECT_TRUE(fs::exists(fs::symlink_status("msgs/m0004.hdr")));
  EXPECT_FALSE(fs::exists(fs::symlink_status("msgs/M0004.HDR")));
  // The board then posts into conference 4, in its own file: the next run
  // counts the messages.
  testing::makeFileOfSize("msgs/m0004.hdr", testing::messagesBytes(77));
  ASSERT_EQ(testing::runInProcess().exitStatus, 0);
  EXPECT_NE(readFile("TOPCONF.BBS").find("   77 "), std::string::npos);
}

// Here the name as written exists, so a plain existence test would accept it and miss the twin.
// The run has to look for the twin all the same.
TEST(LetterCaseBoardTest, HeaderFileInTwoCasesStopsTheRunNamingBoth) {
  ScratchDirectory scratch;
  writeSampleBoard();
  writeFile("msgs/m0002.hdr", "");
  const std::string line =
      "dorvex: msgs/M0002.HDR is there in two letter cases, as msgs/M0002.HDR and "
      "msgs/m0002.hdr: remove the one the board does not use\n";
  const testing::ProgramResult run = testing::runInProcess();
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, line);
  std::ostringstream out;
  std::ostringstream err;
  // The check must fail with the same line as the real run.
  EXPECT_EQ(checkRun(out, err), kExitFailed);
  EXPECT_EQ(err.str(), line);
}

}  // namespace
}  // namespace dorvex
