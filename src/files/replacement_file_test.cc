/*
 * Checks replacements by what they leave on the disk: contents, permission bits and directory
 * listing. One case abandons a replacement and then commits another, one goes through a link, and
 * one only checks. Comparing the whole listing shows that no temporary file remains, whatever its
 * random name.
 */
#include "files/replacement_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "board_fixture.h"
#include "test_helpers.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScratchDirectory;
using testing::writeFile;

TEST(ReplacementFileTest, TargetChangesOnlyAtCommit) {
  ScratchDirectory scratch;
  writeFile("TOPCONF.BBS", "earlier");
  {
    ReplacementFile file(resolverInUse(), "TOPCONF.BBS");
    file.write("half");
    // Read while the replacement is still open: "half" must not have reached the target.
    EXPECT_EQ(readFile("TOPCONF.BBS"), "earlier");
  }  // destroyed without commit
  EXPECT_EQ(testing::entriesOf("."), std::vector<std::string>{"TOPCONF.BBS"});
  EXPECT_EQ(readFile("TOPCONF.BBS"), "earlier");
  ReplacementFile file(resolverInUse(), "TOPCONF.BBS");
  file.write("new ");
  file.write("bulletin");
  // 4 bytes of "new " and 8 of "bulletin"; the 4 of the abandoned "half" belong to another object.
  EXPECT_EQ(file.sizeBytes(), 12u);
  file.commit();
  EXPECT_EQ(readFile("TOPCONF.BBS"), "new bulletin");
  EXPECT_EQ(testing::entriesOf("."), std::vector<std::string>{"TOPCONF.BBS"});
}

TEST(ReplacementFileTest, ThroughALinkTheTargetsPermissionsCarryOverAndTheLinkStays) {
  ScratchDirectory scratch;
  fs::create_directory("display");
  writeFile("display/real.BBS", "earlier");
  // Neither the link's own 0777 nor the 0666 less umask of a new file.
  ::chmod("display/real.BBS", 0640);
  fs::create_symlink("display/real.BBS", "TOPCONF.BBS");
  ReplacementFile file(resolverInUse(), "TOPCONF.BBS");
  EXPECT_EQ(file.destination(), "display/real.BBS");
  file.write("new");
  file.commit();
  // The rename works on the resolved name inside display, so the link itself is not replaced.
  EXPECT_TRUE(fs::is_symlink("TOPCONF.BBS"));
  EXPECT_EQ(readFile("display/real.BBS"), "new");
  struct stat status {};
  ASSERT_EQ(::stat("display/real.BBS", &status), 0);
  // The mask keeps the set-ID and sticky bits, so a stray one would fail this too.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(testing::entriesOf("display"), std::vector<std::string>{"real.BBS"});
}

TEST(ReplacementFileTest, CheckOnlyCountsAndWritesNothing) {
  ScratchDirectory scratch;
  writeFile("TOPCONF.BBS", "earlier");
  ReplacementFile file(resolverInUse(), "TOPCONF.BBS", ReplacementFile::Writing::kCheckOnly);
  file.write("twelve bytes");
  // With no file open this returns without a rename, yet the 12 bytes stay counted.
  file.commit();
  EXPECT_EQ(file.sizeBytes(), 12u);
  EXPECT_EQ(file.destination(), "TOPCONF.BBS");
  EXPECT_EQ(readFile("TOPCONF.BBS"), "earlier");
  EXPECT_EQ(testing::entriesOf("."), std::vector<std::string>{"TOPCONF.BBS"});
  // What the run would meet, the check meets too.
  EXPECT_EQ(testing::failureOf([] {
              // The constructor itself must throw, before any write or commit.
              ReplacementFile(resolverInUse(), "nowhere/TOPCONF.BBS",
                              ReplacementFile::Writing::kCheckOnly);
            }),
            "cannot create nowhere/TOPCONF.BBS: No such file or directory");
}

}  // namespace
}  // namespace dorvex
