#pragma once

// The chart of a history of the nightly counts (dorvex-view --chart): by
// default the new messages a night of the conferences with the most new
// messages over the nights charted, one line each on a square-root scale
// (so that the smaller stay readable beside the largest), with a legend of
// their names, and below them the board's new messages a night; with
// --totals, the messages held instead, on a straight scale. Every point
// carries a title (the conference, the night, its value) that a browser
// shows on hover. An SVG picture, text that any browser shows, or a web
// page that holds it.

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
  // The conferences drawn: those with the most new messages over the
  // nights charted (with `totals`, the most messages in the newest record);
  // ties by number.
  std::size_t top = kChartedConferences;
  // Only the records of the nights of the last `days` days up to the
  // newest's; those of the last kMostHistoryDays - 1 days when not given.
  std::optional<int> days;
  // The messages held a night, in place of the new ones.
  bool totals = false;
};

// What a chart shows, read from the history.
struct ChartData {
  bool totals = false;  // messages held, else new messages a night
  struct Series {
    std::uint32_t number = 0;
    std::string name;  // the board's bytes
    // Its value at each record of `records`: its count (totals), or its
    // rise since the record before (0 for a fall); nothing where a record
    // does not hold it, or, for the rise, the record before did not.
    std::vector<std::optional<std::uint64_t>> values;
  };
  std::vector<HistoryRecord> records;  // oldest first
  std::vector<Series> series;          // the busiest first
  // The board's value at each record: all its messages, or its new ones
  // (nothing for the history's first record).
  std::vector<std::optional<std::uint64_t>> board;
};

// Reads the chart's data. Raises RunFailure "NAME holds no record to chart"
// for a history without records, and as the history does.
ChartData chartDataOf(History& history, const ChartRequest& request);

// The title a chart has unless it is given one: what it shows and over
// which nights, "New messages a night, 2027-01-04 to 2027-01-11" ("Messages
// held, ..." with totals; one date for a chart of one night).
std::string defaultChartTitle(const ChartData& data);

// The chart as an SVG picture, titled `title` (UTF-8 text). Each conference
// is drawn in a colour (and, past ten, a dash) chosen by its number, so that
// it keeps it in every chart of a history; two that would share one in a
// chart take the next free. A chart of new messages over one night, which
// has none to draw, says so in words.
std::string chartSvg(const ChartData& data, std::string_view title);
// The chart's picture in a web page, as the viewer's other pages are.
std::string chartPage(const ChartData& data, std::string_view title);

}  // namespace dorvex
