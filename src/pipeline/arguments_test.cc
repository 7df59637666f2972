/*
 * Feeds argument lists to readArguments and compares the outcome, table by table: lists it
 * accepts, with the fields they fill, and lists it refuses, with the exact text left in `why`.
 * Rows sit on both sides of a limit where there is one, such as credits of 29 and 30 characters.
 * The last test reads no arguments: it checks the layout of kHelpText and kUsage, and stands
 * outside namespace dorvex, so it brings both names in itself.
 */
#include "pipeline/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace dorvex {
namespace {

using Action = Arguments::Action;

TEST(ReadArgumentsTest, ReadsTheProgramsArguments) {
  const struct {
    std::vector<std::string> arguments;
    Action action;
    // Expected as code page 437 bytes, not as the UTF-8 passed in: \xC3\xA9 must come out as the
    // one byte \x82, and \xCE\xA9 as \xEA.
    std::string creditExtra;
  } cases[] = {
      {{}, Action::kRun, ""},
      {{"--check"}, Action::kCheck, ""},
      {{"-h"}, Action::kHelp, ""},
      {{"--help"}, Action::kHelp, ""},
      {{"--version"}, Action::kPrintVersion, ""},
      {{"--credit", "My BBS"}, Action::kRun, "My BBS"},
      {{"--credit", "x", "--check"}, Action::kCheck, "x"},
      {{"--check", "--credit", "Caf\xC3\xA9 \xCE\xA9"}, Action::kCheck, "Caf\x82 \xEA"},
      {{"--credit", std::string(29, 'c')}, Action::kRun, std::string(29, 'c')},
      // 29 characters of two UTF-8 bytes each are 29 code page 437 bytes.
      {{"--credit", [] {
          std::string text;
          // Makes 58 bytes for 29 characters, so a limit that counted bytes would refuse this row.
          for (int i = 0; i < 29; ++i) text += "\xC3\xA9";
          return text;
        }()},
       Action::kRun, std::string(29, '\x82')},
  };
  for (const auto& c : cases) {
    std::string why;
    const std::optional<Arguments> read = readArguments(c.arguments, why);
    // The lines below dereference the optional, so a refusal has to end the test here, with its
    // reason printed.
    ASSERT_TRUE(read.has_value()) << why;
    EXPECT_EQ(read->action, c.action) << why;
    EXPECT_EQ(read->creditExtra, c.creditExtra);
  }
}

TEST(ReadArgumentsTest, ReadsTheHistoryAndItsWindow) {
  std::string why;
  const std::optional<Arguments> read =
      readArguments({"--check", "--history", "hist.db", "--since=7"}, why);
  ASSERT_TRUE(read.has_value()) << why;
  EXPECT_EQ(read->action, Action::kCheck);
  EXPECT_EQ(read->history, "hist.db");
  // An empty optional never equals 7, so this also shows that the value was set.
  EXPECT_EQ(read->sinceDays, 7);
  const std::optional<Arguments> plain = readArguments({"-q"}, why);
  ASSERT_TRUE(plain.has_value()) << why;
  EXPECT_EQ(plain->history, "");
  EXPECT_FALSE(plain->sinceDays.has_value());
}

TEST(ReadArgumentsTest, RefusesWhatIsNotItsOwn) {
  const struct {
    std::vector<std::string> arguments;
    // The whole message, which pins down the check that must speak: "-7" as an argument of its own
    // is refused for its leading "-", not for being outside 1 to 3660.
    std::string why;
  } cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--help", "--version"}, "--help takes no other argument"},
      {{"--check", "--check"}, "--check is given twice"},
      {{"--credit"}, "--credit needs a text"},
      {{"--credit", ""}, "--credit needs a text"},
      {{"--credit", "a", "--credit", "b"}, "--credit is given twice"},
      {{"--credit", std::string(30, 'c')}, "the credit is 30 characters long, more than 29"},
      {{"--credit", "tab\there"}, "the credit holds a control character"},
      {{"--credit", "del\x7f"}, "the credit holds a control character"},
      {{"--credit", "5 \xE2\x82\xAC"},  // the euro sign
       "the credit holds a character that code page 437 lacks (or is not UTF-8)"},
      {{"--credit", "caf\x82"},  // not UTF-8
       "the credit holds a character that code page 437 lacks (or is not UTF-8)"},
      {{"--credit", "\xE2\x98\xBA"},  // a face: code page 437 shows it for byte 1
       "the credit holds a character that code page 437 lacks (or is not UTF-8)"},
      {{"--since", "7"}, "--since needs --history FILE, the history it compares against"},
      {{"--history", "h.db", "--since", "0"},
       "--since needs a whole number of days from 1 to 3660, not '0'"},
      {{"--history", "h.db", "--since=3661"},
       "--since needs a whole number of days from 1 to 3660, not '3661'"},
      {{"--history", "h.db", "--since", "+7"},
       "--since needs a whole number of days from 1 to 3660, not '+7'"},
      {{"--history", "h.db", "--since", "-7"},
       "--since needs a number of days, not '-7' (a value that begins with \"-\" is written "
       "--since=VALUE)"},
      {{"--history=a.db", "--history", "b.db"}, "--history is given twice"},
      {{"--history="}, "--history needs a file name"},
  };
  for (const auto& c : cases) {
    std::string why;
    // The expected message labels the row that was wrongly accepted.
    EXPECT_FALSE(readArguments(c.arguments, why).has_value()) << c.why;
    EXPECT_EQ(why, c.why);
  }
}

}  // namespace
}  // namespace dorvex

// The help and the usage a usage error ends with fit a terminal of 80
// columns, each of their lines.
TEST(ReadArgumentsTest, HelpAndUsageLinesFitEightyColumns) {
  using dorvex::kHelpText;
  using dorvex::kUsage;
  EXPECT_EQ(kUsage.back(), '\n');
  // The usage must be the very start of the help, so the loop below measures its lines too.
  EXPECT_EQ(kHelpText.substr(0, kUsage.size()), kUsage);
  EXPECT_EQ(kUsage.find("\n\n"), std::string_view::npos);
  for (std::size_t start = 0, end; (end = kHelpText.find('\n', start)) != std::string_view::npos;
       start = end + 1) {
    // `end` is the newline's own position, so a line starting at 0 with its newline at 80 is 80
    // long and passes.
    EXPECT_LE(end - start, 80u) << kHelpText.substr(start, end - start);
  }
}
