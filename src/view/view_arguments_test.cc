/*
 * Checks the command-line reader on tables of argument lists, without running the viewer itself.
 * Accepted lists are compared with an expected action and request, refused ones with the exact
 * message left in `why`. Each case is a separate call with its own `why`, so cases share no state
 * and their order does not matter. The last test reads the help and usage constants directly,
 * tying the usage to the start of the help and limiting line length.
 */
#include "view/view_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace dorvex {
namespace {

using Action = ViewArguments::Action;

TEST(ReadViewArgumentsTest, ReadsTheViewersArguments) {
  const struct {
    // Must hold at least one argument here, since the checks below label failures with the first
    // one.
    std::vector<std::string> arguments;
    Action action;
    // Fields a case does not name keep their defaults, so the comparisons also catch an option
    // that changes a field it should not.
    ViewRequest request;
  } cases[] = {
      {{"B.BBS"}, Action::kShow, {.bulletin = "B.BBS"}},
      {{"--html", "p.html", "--title", "Caf\xC3\xA9", "B.BBS"},
       Action::kShow,
       {.bulletin = "B.BBS", .html = "p.html", .title = "Caf\xC3\xA9"}},
      {{"--ans=a.ans", "--png", "shot", "B.BBS"},
       Action::kShow,
       {.bulletin = "B.BBS", .ans = "a.ans", .png = "shot"}},
      {{"--title=-dash-", "--html", "p", "-"}, Action::kShow,
       {.bulletin = "-", .html = "p", .title = "-dash-"}},
      {{"-h"}, Action::kHelp, {}},
      {{"B.BBS", "--version"}, Action::kPrintVersion, {.bulletin = "B.BBS"}},
      {{"--chart", "h.db", "--svg", "c.svg"}, Action::kShow,
       {.chart = "h.db", .svg = "c.svg"}},
      {{"--chart=h.db", "--html", "c.html", "--top", "20", "--days=30"}, Action::kShow,
       {.html = "c.html", .chart = "h.db", .top = 20, .days = 30}},
      {{"--chart", "h.db", "--totals", "--svg", "c.svg"}, Action::kShow,
       {.chart = "h.db", .svg = "c.svg", .totals = true}},
  };
  for (const auto& c : cases) {
    std::string why;
    const std::optional<ViewArguments> read = readViewArguments(c.arguments, why);
    // Stops the whole test on a refusal, because the lines below dereference `read`.
    ASSERT_TRUE(read.has_value()) << why;
    EXPECT_EQ(read->action, c.action) << c.arguments[0];
    // For help and version only the action counts; whatever request was gathered on the way is not
    // compared.
    if (c.action != Action::kShow) continue;
    EXPECT_EQ(read->request.bulletin, c.request.bulletin);
    EXPECT_EQ(read->request.html, c.request.html);
    EXPECT_EQ(read->request.ans, c.request.ans);
    EXPECT_EQ(read->request.png, c.request.png);
    EXPECT_EQ(read->request.title, c.request.title);
    EXPECT_EQ(read->request.chart, c.request.chart);
    EXPECT_EQ(read->request.svg, c.request.svg);
    // The case with 20 is the largest accepted value; the refusal table has 21, one past it.
    EXPECT_EQ(read->request.top, c.request.top);
    EXPECT_EQ(read->request.days, c.request.days);
    EXPECT_EQ(read->request.totals, c.request.totals) << c.arguments[0];
  }
}

TEST(ReadViewArgumentsTest, RefusesWhatIsNotItsOwn) {
  const struct {
    // The order within a list matters: in `--user B.BBS` the option takes B.BBS as its value,
    // which leaves no bulletin.
    std::vector<std::string> arguments;
    std::string why;
  } cases[] = {
      {{}, "no bulletin named"},
      {{"--frob", "B.BBS"}, "unknown option '--frob'"},
      {{"--tilte", "T", "B.BBS"}, "unknown option '--tilte': did you mean --title?"},
      {{"--plain", "-", "--ans", "-", "B.BBS"}, "only one output may be - (standard output)"},
      {{"--png", "-", "B.BBS"},
       "--png needs a file name, not '-' (a value that begins with \"-\" is written "
       "--png=VALUE)"},
      {{"--user", "B.BBS"}, "no bulletin named"},
      {{"B.BBS", "--html"}, "--html needs a file name"},
      {{"--html=", "B.BBS"}, "--html needs a file name"},
      {{"--title", "", "B.BBS"}, "--title needs a text"},
      {{"--html", "--ans", "a", "B.BBS"},
       "--html needs a file name, not '--ans' (a value that begins with \"-\" is written "
       "--html=VALUE)"},
      {{"--png", "a", "--png", "b", "B.BBS"}, "--png is given twice"},
      {{"A.BBS", "B.BBS"}, "more than one bulletin named"},
      {{"--\x1b[2J"}, "unknown option '--\\e[2J'"},
      {{"--svg", "c.svg", "B.BBS"}, "--svg needs --chart HISTORY, the history it draws"},
      {{"--top", "3", "B.BBS"}, "--top needs --chart HISTORY, the history it draws"},
      {{"--totals", "B.BBS"}, "--totals needs --chart HISTORY, the history it draws"},
      {{"--chart", "h.db"}, "--chart needs --svg FILE or --html FILE, where it draws"},
      {{"--chart", "h.db", "--svg", "c.svg", "--png", "p"},
       "--chart writes --svg or --html, not --png"},
      {{"--chart", "h.db", "--html", "c.html", "--plain", "p.txt"},
       "--chart writes --svg or --html, not --plain"},
      {{"--chart", "h.db", "--svg", "c.svg", "B.BBS"},
       "--chart draws a history, not a bulletin: 'B.BBS' is one too many"},
      {{"--chart", "h.db", "--svg", "c.svg", "--top", "21"},
       "--top needs a whole number from 1 to 20, not '21'"},
      {{"--chart", "h.db", "--svg", "c.svg", "--days", "0"},
       "--days needs a whole number from 1 to 3660, not '0'"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(readViewArguments(c.arguments, why).has_value()) << c.why;
    // The whole text is compared, so rewording a message means changing its case here too.
    EXPECT_EQ(why, c.why);
  }
}

TEST(ReadViewArgumentsTest, HelpAndUsageLinesFitEightyColumns) {
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(kViewUsage.rfind("usage: dorvex-view", 0), 0u);
  EXPECT_EQ(kViewHelpText.substr(0, kViewUsage.size()), kViewUsage);
  EXPECT_EQ(kViewUsage.find("\n\n"), std::string_view::npos);
  // Each pass measures one line and resumes after its newline; text after the last newline is not
  // measured.
  for (std::size_t start = 0, end;
       (end = kViewHelpText.find('\n', start)) != std::string_view::npos; start = end + 1) {
    // The length is in bytes without the newline: 80 passes, 81 fails.
    EXPECT_LE(end - start, 80u) << kViewHelpText.substr(start, end - start);
  }
}

}  // namespace
}  // namespace dorvex
