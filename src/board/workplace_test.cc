/*
 * Checks that a work file altered between its writing and its reading is noticed. The first test
 * changes the file in four ways and expects reading to fail for each, while removal fails only
 * when another file has taken the name; an untouched file must pass both. The second puts a link
 * to the same bytes at the name and expects the opening to be refused.
 */
#include "board/workplace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "board_fixture.h"
#include "test_helpers.h"
#include "files/input_file.h"
#include "files/output_file.h"

namespace dorvex {
namespace {

using testing::failureOf;
using testing::ScratchDirectory;
using testing::writeFile;

constexpr char kChanged[] =
    "CONF.BAK changed during the run: another program is using this working directory";

TEST(WorkplaceTest, FileChangedAfterItWasWrittenIsRefusedAsItIsRead) {
  const struct {
    const char* what;
    bool otherFile;  // the name leads to another file now
    // The changes capture nothing and reach the file by its bare name in the working directory, so
    // each must run while its case's scratch directory is in use.
    void (*change)();
  } cases[] = {
      {"rewritten in place, same size", false,
       [] {
         // Mode "r+b" overwrites without cutting the file: "some lines" becomes "Xome lines" and
         // the size stays 26 bytes, so the size alone would not show the change.
         std::FILE* file = std::fopen(kTallyFileName, "r+b");
         std::fputs("X", file);
         std::fclose(file);
       }},
      {"replaced by another file with the same bytes", true,
       [] {
         // Held open, the old file keeps its inode, which the new one then
         // cannot reuse.
         static std::FILE* old = nullptr;
         // The handle outlives the call, so a repeated run in the same process closes the earlier
         // one here.
         if (old != nullptr) std::fclose(old);
         old = std::fopen(kTallyFileName, "rb");
         const std::string bytes = testing::readFile(kTallyFileName);
         std::remove(kTallyFileName);
         writeFile(kTallyFileName, bytes);
       }},
      {"grown", false, [] {
         // The first 26 bytes stay right and 4 more follow, so the change shows only past the end
         // of what was written.
         std::FILE* file = std::fopen(kTallyFileName, "ab");
         std::fputs("more", file);
         std::fclose(file);
       }},
      {"cut short", false, [] { std::filesystem::resize_file(kTallyFileName, 3); }},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    Workplace workplace(resolverInUse());
    {
      OutputFile tally = workplace.createWorkFile(kTallyFileName);
      tally.write("some lines\r\nof the tally\r\n");
      tally.close();
    }
    c.change();
    EXPECT_EQ(failureOf([&] {
                InputFile tally = workplace.openWorkFile(kTallyFileName);
                // The contents are compared up to the end of the file, so opening it alone would
                // not be enough for this check.
                tally.readToEnd();
              }),
              kChanged)
        << c.what;
    // The three changes made in place keep the file's identity, so removal succeeds and the reason
    // is empty.
    EXPECT_EQ(workplace.removeWorkFile(kTallyFileName).why(),
              c.otherFile
                  ? "it changed during the run: another program is using this working directory"
                  : "")
        << c.what;
  }
  // Unchanged, it reads back and goes.
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  { OutputFile(workplace.createWorkFile(kTallyFileName)).write("lines\r\n"); }
  EXPECT_EQ(failureOf([&] { workplace.openWorkFile(kTallyFileName).readToEnd(); }),
            "<no failure>");
  // A Refusal converts to false when nothing was refused, which here means that the file was
  // deleted.
  EXPECT_FALSE(workplace.removeWorkFile(kTallyFileName));
}

TEST(WorkplaceTest, WorkFileSwappedForALinkIsNeverReadThroughIt) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  { OutputFile(workplace.createWorkFile(kTallyFileName)).write("lines\r\n"); }
  // The same bytes, behind a link where the file was.
  writeFile("copy", testing::readFile(kTallyFileName));
  std::filesystem::remove(kTallyFileName);
  std::filesystem::create_symlink("copy", kTallyFileName);
  // The expected words are those for a link, not kChanged: the refusal comes from the opening,
  // before any contents are compared.
  EXPECT_EQ(failureOf([&] { workplace.openWorkFile(kTallyFileName).readToEnd(); }),
            "cannot open CONF.BAK: it is a link, and this file is never reached through one");
}

}  // namespace
}  // namespace dorvex
