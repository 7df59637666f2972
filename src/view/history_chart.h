#pragma once

// The chart of a history of the nightly counts (dorvex-view --chart): the
// message counts of the busiest conferences over time, one line each, with
// a legend of their names, and below them the board's total messages a
// night; both with axes of dates and counts. An SVG picture, text that any
// browser shows, or a web page that holds it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history.h"

namespace dorvex {

// The most conferences a chart draws, and the default.
inline constexpr std::size_t kMostChartedConferences = 20;
inline constexpr std::size_t kChartedConferences = 10;

struct ChartRequest {
  // The conferences drawn: those with the most messages in the newest
  // record (ties by number).
  std::size_t top = kChartedConferences;
  // Only the records of the last `days` days up to the newest; all when not
  // given.
  std::optional<int> days;
};

// What a chart shows, read from the history.
struct ChartData {
  struct Series {
    std::uint32_t number = 0;
    std::string name;  // the board's bytes
    // The count in each record of `records`; nothing where a record does
    // not hold the conference.
    std::vector<std::optional<std::uint32_t>> counts;
  };
  std::vector<HistoryRecord> records;  // oldest first
  std::vector<Series> series;          // the busiest first
};

// Reads the chart's data. Raises RunFailure "NAME holds no record to chart"
// for a history without records, and as the history does.
ChartData chartDataOf(History& history, const ChartRequest& request);

// The chart as an SVG picture, titled `title` (UTF-8 text).
std::string chartSvg(const ChartData& data, std::string_view title);
// The chart's picture in a web page, as the viewer's other pages are.
std::string chartPage(const ChartData& data, std::string_view title);

}  // namespace dorvex
