/*
 * Tests loading and number conversion separately, since loadSettings keeps every setting as text.
 * The loading tests write a DORVEX.CFG into a scratch directory and compare the resulting fields
 * or the whole failure message. The conversion test fills Settings by hand and needs no file.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "board_fixture.h"
#include "base/run_failure.h"
#include "test_helpers.h"

namespace dorvex {
namespace {

using testing::configText;
using testing::ScratchDirectory;
using testing::writeFile;

TEST(LoadSettingsTest, TakesLinesTwoToSevenUnchanged) {
  ScratchDirectory scratch;
  // The blanks around the path and header must survive. "1OO", with letters O, and "ten" show that
  // loading converts no number, and the ninth line that extra lines do no harm.
  writeFile(kConfigFileName,
            configText({"ignored", " /bbs/msgs/ ", "/bbs/display/topconf",
                        "1OO", "y ", "  Most active  ", "ten", "ignored",
                        "ninth line"}));
  const Settings settings = loadSettings();
  EXPECT_EQ(settings.MessageBasePath, " /bbs/msgs/ ");
  EXPECT_EQ(settings.BulletinPath, "/bbs/display/topconf");
  EXPECT_EQ(settings.LevelLimit, "1OO");
  EXPECT_EQ(settings.IncludeFlagged, "y ");
  EXPECT_EQ(settings.Header, "  Most active  ");
  EXPECT_EQ(settings.TopCount, "ten");
}

TEST(LoadSettingsTest, EighthLineNeedsNoLineEnd) {
  ScratchDirectory scratch;
  writeFile(kConfigFileName, "\r\na\r\nb\r\nc\r\nd\r\ne\r\nf\r\nlast");
  EXPECT_EQ(loadSettings().TopCount, "f");
}

TEST(LoadSettingsTest, RefusesMissingAndShortFiles) {
  const struct {
    const char* what;
    // nullopt writes no file at all, unlike "", which writes an empty one.
    std::optional<std::string> bytes;
    std::string failure;
  } cases[] = {
      // Named by the absolute path it was looked for at.
      {"missing", std::nullopt, "cannot open <here>/DORVEX.CFG: No such file or directory"},
      {"seven lines", configText({"1", "2", "3", "4", "5", "6", "7"}),
       "DORVEX.CFG: has 7 lines; 8 are read, and the empty line 1 or line 8 is missing (as when an example is "
       "copied without them): add an empty first line, before the message-base "
       "directory, and an empty last line"},
      {"one line", "only\r\n",
       "DORVEX.CFG: has 1 line; 8 are read, and lines 1 and 8 may be empty"},
      {"empty", "",
       "DORVEX.CFG: has 0 lines; 8 are read, and lines 1 and 8 may be empty"},
      {"LF line ends", configText({"1", "2", "3", "4", "5", "6", "7", "8"}, "\n"),
       "DORVEX.CFG: its lines end in LF alone, which reads as one line: end them "
       "with CR LF, for example with unix2dos (Debian package dos2unix)"},
      {"LF line ends after CR LF ones",
       configText({"1", "2", "3"}) + configText({"4", "5", "6", "7", "8"}, "\n"),
       "DORVEX.CFG: its lines end in LF alone, which reads as one line: end them "
       "with CR LF, for example with unix2dos (Debian package dos2unix)"},
      {"byte 26 after line 7",
       configText({"1", "2", "3", "4", "5", "6", "7"}) + "\x1a" "8\r\n",
       "DORVEX.CFG: has 7 lines; 8 are read, and the empty line 1 or line 8 is missing (as when an example is "
       "copied without them): add an empty first line, before the message-base "
       "directory, and an empty last line"},
  };
  for (const auto& c : cases) {
    // A new directory for each case, so that the missing-file case cannot find an earlier case's
    // file.
    ScratchDirectory scratch;
    if (c.bytes) writeFile(kConfigFileName, *c.bytes);
    std::string failure = c.failure;
    // The directory's path is known only now that it exists, so it replaces the six characters of
    // the placeholder here.
    if (const std::size_t here = failure.find("<here>"); here != std::string::npos) {
      failure.replace(here, 6, std::filesystem::current_path().string());
    }
    EXPECT_EQ(testing::failureOf([&] { loadSettings(); }), failure) << c.what;
  }
}

TEST(SettingNumbersTest, ConvertWhereUsedAndNameTheLine) {
  Settings settings;
  settings.LevelLimit = "10.5";
  // An empty text converts to 0, which selects the whole ranking in pages.
  settings.TopCount = "";
  EXPECT_DOUBLE_EQ(levelLimitValue(settings), 10.5);
  EXPECT_DOUBLE_EQ(topCountValue(settings), 0);

  settings.LevelLimit = "40000%";
  // 1E999 is beyond the range of a double.
  settings.TopCount = "1E999";
  try {
    levelLimitValue(settings);
    // ADD_FAILURE lets the test go on, so that the top count is still tried.
    ADD_FAILURE() << "level limit converted";
  } catch (const RunFailure& failure) {
    // rfind from position 0 matches only at the start; the reason that follows is left open.
    EXPECT_EQ(std::string(failure.what()).rfind("DORVEX.CFG line 4: ", 0), 0u)
        << failure.what();
  }
  try {
    topCountValue(settings);
    ADD_FAILURE() << "top count converted";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(std::string(failure.what()).rfind("DORVEX.CFG line 7: ", 0), 0u)
        << failure.what();
  }
}

}  // namespace
}  // namespace dorvex
