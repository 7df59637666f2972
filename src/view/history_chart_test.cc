#include "view/history_chart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "history/history.h"
#include "test_helpers.h"

namespace dorvex {
namespace {

constexpr std::int64_t kDay = 24 * 60 * 60;

// Counting the occurrences of `part` in `text`.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++found;
  }
  return found;
}

TEST(HistoryChartTest, DrawsTheBusiestOfTheNewestRecordOverItsDays) {
  if (!kHistoryAvailable) GTEST_SKIP() << kHistoryUnavailable;
  testing::ScratchDirectory scratch;
  {
    History history("hist.db", History::Use::kRecord);
    history.record(1 * kDay, {{1, "Main", 50}, {2, "R&D <lab>", 10}, {3, "Caf\x82", 40}});
    history.record(5 * kDay, {{1, "Main", 60}, {2, "R&D <lab>", 30}, {3, "Caf\x82", 39}});
    history.record(7 * kDay, {{1, "Main", 65}, {2, "R&D <lab>", 45}});
    history.record(9 * kDay, {{1, "Main", 70}, {2, "R&D <lab>", 80}, {3, "Caf\x82", 42}});
  }
  History history("hist.db", History::Use::kRead);
  const ChartData all = chartDataOf(history, {.top = 2, .totals = true});
  ASSERT_EQ(all.records.size(), 4u);
  ASSERT_EQ(all.series.size(), 2u);
  EXPECT_EQ(all.series[0].name, "R&D <lab>");  // 80 in the newest record
  EXPECT_EQ(all.series[1].name, "Main");
  EXPECT_EQ(all.series[0].values,
            (std::vector<std::optional<std::uint64_t>>{10, 30, 45, 80}));

  // The last five days: the records of days 5, 7 and 9; Café is missing
  // from the second of them, which breaks its line in two.
  const ChartData week = chartDataOf(history, {.top = 3, .days = 5, .totals = true});
  ASSERT_EQ(week.records.size(), 3u);
  EXPECT_EQ(week.records.front().time, 5 * kDay);
  EXPECT_EQ(week.records.back().messages, 70u + 80u + 42u);
  ASSERT_EQ(week.series.size(), 3u);
  EXPECT_EQ(week.series[2].values,
            (std::vector<std::optional<std::uint64_t>>{39, std::nullopt, 42}));

  // The edge of the span: a record exactly so many days before the newest
  // is in it, one a second older is not.
  EXPECT_EQ(chartDataOf(history, {.days = 4, .totals = true}).records.size(), 3u);
  EXPECT_EQ(chartDataOf(history, {.days = 3, .totals = true}).records.size(), 2u);

  const std::string svg = chartSvg(week, "Board <one>");
  EXPECT_NE(svg.find(">Board &lt;one&gt;</text>"), std::string::npos);  // the title shown
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
  EXPECT_NE(svg.find(">R&amp;D &lt;lab&gt;</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Caf\xC3\xA9</text>"), std::string::npos);  // as the board shows 0x82
  EXPECT_NE(svg.find("<title>Board &lt;one&gt;</title>"), std::string::npos);
  // Main's and R&D's lines, Café's two parts and the total's.
  EXPECT_EQ(occurrences(svg, "<polyline"), 5u);
  EXPECT_NE(svg.find(">1970-01-06</text>"), std::string::npos);
  EXPECT_NE(svg.find(">1970-01-10</text>"), std::string::npos);
  const std::string page = chartPage(week, "Board");
  EXPECT_NE(page.find("<body>\n<svg "), std::string::npos);
  EXPECT_EQ(page.find("<?xml"), std::string::npos);
}

// Past the ten bright colours, the same again, dashed: in the line and in
// its legend.
TEST(HistoryChartTest, SeriesPastTheTenthAreDashed) {
  if (!kHistoryAvailable) GTEST_SKIP() << kHistoryUnavailable;
  testing::ScratchDirectory scratch;
  {
    History history("hist.db", History::Use::kRecord);
    std::vector<ConferenceCount> counts;
    for (std::uint32_t n = 1; n <= 12; ++n) counts.push_back({n, "C" + std::to_string(n), 100 - n});
    history.record(1 * kDay, counts);
    history.record(2 * kDay, counts);
  }
  History history("hist.db", History::Use::kRead);
  EXPECT_EQ(occurrences(chartSvg(chartDataOf(history, {.top = 10, .totals = true}), "t"),
                        "stroke-dasharray"),
            0u);
  const std::string svg = chartSvg(chartDataOf(history, {.top = 12, .totals = true}), "t");
  EXPECT_EQ(occurrences(svg, "stroke-dasharray"), 4u);
  // The eleventh has the first's colour.
  const std::size_t eleventh = svg.find("stroke-dasharray");
  EXPECT_NE(svg.rfind("#55FFFF", eleventh), std::string::npos);
}

// By default the chart draws what is new: each night's rise since the
// night before, 0 after a purge, no point for the first night, the busiest
// by their new messages over the nights; each point titled with its
// conference, night and value; a long name cut with an ellipsis.
TEST(HistoryChartTest, DrawsTheNewMessagesOfEachNight) {
  if (!kHistoryAvailable) GTEST_SKIP() << kHistoryUnavailable;
  testing::ScratchDirectory scratch;
  const std::string longName = "A conference whose name is longer than the legend";
  {
    History history("hist.db", History::Use::kRecord);
    history.record(1 * kDay, {{1, "Main", 12250}, {2, longName, 10}, {3, "Quiet", 5}});
    history.record(2 * kDay, {{1, "Main", 10000}, {2, longName, 40}, {3, "Quiet", 5}});
    history.record(3 * kDay, {{1, "Main", 10083}, {2, longName, 45}, {3, "Quiet", 6}});
  }
  History history("hist.db", History::Use::kRead);
  const ChartData data = chartDataOf(history, {.top = 2});
  ASSERT_EQ(data.series.size(), 2u);
  EXPECT_EQ(data.series[0].name, "Main");  // 0 + 83 new, against 30 + 5
  EXPECT_EQ(data.series[0].values,
            (std::vector<std::optional<std::uint64_t>>{std::nullopt, 0, 83}));
  EXPECT_EQ(data.series[1].values,
            (std::vector<std::optional<std::uint64_t>>{std::nullopt, 30, 5}));
  EXPECT_EQ(data.board, (std::vector<std::optional<std::uint64_t>>{std::nullopt, 30, 89}));
  // The last night alone still counts from the night before.
  EXPECT_EQ(chartDataOf(history, {.days = 0}).series[0].values,
            (std::vector<std::optional<std::uint64_t>>{83}));

  const std::string svg = chartSvg(data, "t");
  EXPECT_NE(svg.find("<title>Main, 1970-01-04: 83</title>"), std::string::npos);
  EXPECT_NE(svg.find("<title>Main, 1970-01-03: 0</title>"), std::string::npos);
  EXPECT_EQ(svg.find("<title>Main, 1970-01-02"), std::string::npos);  // the first night
  EXPECT_NE(svg.find("<title>The board, 1970-01-04: 89</title>"), std::string::npos);
  EXPECT_NE(svg.find(">" + longName.substr(0, 26) + "\u2026</text>"), std::string::npos);
  EXPECT_NE(svg.find("a square-root scale"), std::string::npos);
  // A point's height: on the square-root scale of 0 to 100 for the new
  // messages (83 at 400 - sqrt(0.83) * 344), on a straight one of 0 to
  // 15,000 for the messages held (10,083 at 400 - 0.6722 * 344).
  EXPECT_NE(svg.find("cy=\"86.6\" r=\"3\" fill=\"#55FFFF\"><title>Main, 1970-01-04: 83</title>"),
            std::string::npos)
      << svg;
  const std::string held = chartSvg(chartDataOf(history, {.top = 2, .totals = true}), "t");
  EXPECT_NE(held.find("cy=\"168.8\" r=\"3\" fill=\"#55FFFF\"><title>Main, 1970-01-04: 10083"
                      "</title>"),
            std::string::npos)
      << held;
  EXPECT_EQ(held.find("square-root"), std::string::npos);
}

// The numbers of the count axes' marks, the conferences' panel first.
std::vector<std::string> axisMarks(const std::string& svg) {
  std::vector<std::string> marks;
  const std::string mark = "text-anchor=\"end\" fill=\"#AAAAAA\">";
  for (std::size_t at = svg.find(mark); at != std::string::npos; at = svg.find(mark, at + 1)) {
    const std::size_t from = at + mark.size();
    marks.push_back(svg.substr(from, svg.find('<', from) - from));
  }
  return marks;
}

// The stroke of the legend's line before the entry `name`.
std::string legendColourOf(const std::string& svg, const std::string& name) {
  const std::size_t entry = svg.find(">" + name + "</text>");
  const std::size_t stroke = svg.rfind("stroke=\"", entry) + 8;
  return svg.substr(stroke, 7);
}

// What the board's web page needs of a chart: a title that says what it
// shows and over which nights, round marks on either scale, a colour that
// stays with its conference, and words where there is nothing to draw.
TEST(HistoryChartTest, ChartIsReadyForTheBoardsWebPage) {
  if (!kHistoryAvailable) GTEST_SKIP() << kHistoryUnavailable;
  testing::ScratchDirectory scratch;
  {
    History history("hist.db", History::Use::kRecord);
    history.record(1 * kDay, {{1, "One", 1000}, {3, "Three", 100}});
    history.record(2 * kDay, {{1, "One", 1010}, {3, "Three", 150}});
    history.record(3 * kDay, {{1, "One", 1030}, {3, "Three", 180}});
  }
  History history("hist.db", History::Use::kRead);
  const ChartData fresh = chartDataOf(history, {});
  const ChartData held = chartDataOf(history, {.totals = true});
  EXPECT_EQ(defaultChartTitle(fresh), "New messages a night, 1970-01-02 to 1970-01-04");
  EXPECT_EQ(defaultChartTitle(held), "Messages held, 1970-01-02 to 1970-01-04");
  EXPECT_EQ(defaultChartTitle(chartDataOf(history, {.days = 0, .totals = true})),
            "Messages held, 1970-01-04");

  // Three gained the most (50 and 30) and comes first; One holds the most.
  ASSERT_EQ(fresh.series.front().name, "Three");
  ASSERT_EQ(held.series.front().name, "One");
  const std::string freshSvg = chartSvg(fresh, "t");
  const std::string heldSvg = chartSvg(held, "t");
  EXPECT_EQ(legendColourOf(freshSvg, "Three"), legendColourOf(heldSvg, "Three"));
  EXPECT_EQ(legendColourOf(freshSvg, "One"), legendColourOf(heldSvg, "One"));
  EXPECT_NE(legendColourOf(freshSvg, "One"), legendColourOf(freshSvg, "Three"));

  // The square-root scale up to 50 new messages (the board's up to 100),
  // marked at round values as far apart as the panels let them be; the
  // straight one every step.
  EXPECT_EQ(axisMarks(freshSvg), (std::vector<std::string>{"0", "2", "5", "10", "20", "50",
                                                           "0", "5", "20", "50", "100"}));
  EXPECT_EQ(axisMarks(heldSvg), (std::vector<std::string>{"0", "500", "1000", "1500", "0",
                                                          "500", "1000", "1500"}));
  EXPECT_EQ(freshSvg.find("need two nights"), std::string::npos);
}

// A history of one night charts no new messages, and says why.
TEST(HistoryChartTest, OneNightSaysThatNewMessagesNeedTwo) {
  if (!kHistoryAvailable) GTEST_SKIP() << kHistoryUnavailable;
  testing::ScratchDirectory scratch;
  {
    History history("hist.db", History::Use::kRecord);
    history.record(1 * kDay, {{1, "One", 1000}});
  }
  History history("hist.db", History::Use::kRead);
  const std::string svg = chartSvg(chartDataOf(history, {}), "t");
  EXPECT_NE(svg.find(">New messages need two nights, and this history holds one:</text>"),
            std::string::npos)
      << svg;
  EXPECT_EQ(occurrences(svg, "<circle"), 0u);
  const std::string held = chartSvg(chartDataOf(history, {.totals = true}), "t");
  EXPECT_EQ(held.find("need two nights"), std::string::npos);
  EXPECT_EQ(occurrences(held, "<circle"), 2u);  // One's and the board's
}

TEST(HistoryChartTest, HistoryWithoutRecordsIsNoChart) {
  if (!kHistoryAvailable) GTEST_SKIP() << kHistoryUnavailable;
  testing::ScratchDirectory scratch;
  testing::writeFile("hist.db", "");
  History history("hist.db", History::Use::kRead);
  EXPECT_EQ(testing::failureOf([&] { chartDataOf(history, {}); }),
            "hist.db holds no record to chart");
}

}  // namespace
}  // namespace dorvex
