#include "view/history_chart.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "base/run_failure.h"
#include "history/record_time.h"
#include "view/view_outputs.h"

namespace dorvex {

namespace {

constexpr std::int64_t kSecondsADay = 24 * 60 * 60;

// The picture's frame, in pixels: the conferences' panel above, the
// board's total below, the legend on the right.
constexpr double kWidth = 1000;
constexpr double kHeight = 640;
constexpr double kLeft = 80;
constexpr double kRight = 740;
constexpr double kTop = 56;
constexpr double kBottom = 400;
constexpr double kTotalTop = 468;
constexpr double kTotalBottom = 584;
constexpr double kLegendLeft = 770;

constexpr char kText[] = "#AAAAAA";
constexpr char kGrid[] = "#3A3A3A";
constexpr char kTotalColour[] = "#FFFFFF";
// The board's bright colours first; past ten, the same again, dashed.
constexpr const char* kSeriesColours[] = {"#55FFFF", "#FFFF55", "#55FF55", "#FF55FF",
                                          "#FF5555", "#5555FF", "#00AAAA", "#AA5500",
                                          "#AA00AA", "#00AA00"};
constexpr std::size_t kColours = sizeof kSeriesColours / sizeof kSeriesColours[0];
// Points are marked where there are few enough to tell apart.
constexpr std::size_t kMostMarkedPoints = 90;

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// A step for about five divisions of 0..`most`: 1, 2 or 5 times a power of
// ten. A history's counts and totals are far below the largest steps.
std::uint64_t countStep(std::uint64_t most) {
  constexpr std::uint64_t kLargestStep = 1'000'000'000'000'000;  // 10^18, no overflow below
  const std::uint64_t fifth = most / 5 + (most % 5 != 0 ? 1 : 0);  // most <= 5 * step
  for (std::uint64_t step = 1; step < kLargestStep; step *= 10) {
    for (const std::uint64_t factor : {1u, 2u, 5u}) {
      if (fifth <= step * factor) return step * factor;
    }
  }
  return kLargestStep;
}

// The horizontal place of each time.
struct TimeAxis {
  std::int64_t first = 0;
  std::int64_t last = 0;
  double at(std::int64_t time) const {
    if (last == first) return (kLeft + kRight) / 2;
    return kLeft + static_cast<double>(time - first) / static_cast<double>(last - first) *
                       (kRight - kLeft);
  }
};

// A panel's counts from 0 to `top`, between the heights `high` and `low`.
struct CountAxis {
  std::uint64_t top = 1;
  std::uint64_t step = 1;
  double high = kTop;
  double low = kBottom;
  CountAxis(std::uint64_t most, double highAt, double lowAt) : high(highAt), low(lowAt) {
    step = countStep(std::max<std::uint64_t>(most, 1));
    top = (std::max<std::uint64_t>(most, 1) + step - 1) / step * step;
  }
  double at(std::uint64_t count) const {
    return low - static_cast<double>(count) / static_cast<double>(top) * (low - high);
  }
};

void text(std::string& svg, double x, double y, const char* anchor, const std::string& content,
          const char* colour = kText) {
  svg += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor +
         "\" fill=\"" + colour + "\">" + content + "</text>\n";
}

void line(std::string& svg, double x1, double y1, double x2, double y2, const char* colour) {
  svg += "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) +
         "\" y2=\"" + number(y2) + "\" stroke=\"" + colour + "\"/>\n";
}

// The counts' axis of a panel: grid lines and their numbers.
void drawCountAxis(std::string& svg, const CountAxis& axis) {
  for (std::uint64_t count = 0; count <= axis.top; count += axis.step) {
    const double y = axis.at(count);
    line(svg, kLeft, y, kRight, y, count == 0 ? kText : kGrid);
    text(svg, kLeft - 8, y + 4, "end", std::to_string(count));
  }
  line(svg, kLeft, axis.high, kLeft, axis.low, kText);
}

// The dates' axis under a panel: a mark and a date at the start of every
// few days, at most about seven, or the one date of a chart within a day.
void drawDateAxis(std::string& svg, const TimeAxis& axis, double low) {
  const std::int64_t span = axis.last - axis.first;
  std::int64_t stepDays = 1;
  for (const std::int64_t days : {1, 2, 7, 14, 28, 56, 91, 182, 364, 728, 1456}) {
    stepDays = days;
    if (span / (days * kSecondsADay) <= 6) break;
  }
  // Past four years, whole multiples of them: at most about seven marks
  // on any span a history's times can have.
  while (span / (stepDays * kSecondsADay) > 6) stepDays *= 2;
  std::int64_t day = dayOfTime(axis.first);
  if (day * kSecondsADay < axis.first) ++day;
  bool any = false;
  for (; day * kSecondsADay <= axis.last; day += stepDays) {
    const double x = axis.at(day * kSecondsADay);
    line(svg, x, low, x, low + 5, kText);
    text(svg, x, low + 18, "middle", utcDateText(day * kSecondsADay));
    any = true;
  }
  if (!any) text(svg, axis.at(axis.first), low + 18, "middle", utcDateText(axis.first));
}

// One series as lines between the records that hold it, and its points.
void drawSeries(std::string& svg, const std::vector<HistoryRecord>& records,
                const std::vector<std::optional<std::uint64_t>>& counts, const TimeAxis& times,
                const CountAxis& axis, const char* colour, bool dashed) {
  std::string points;
  const auto flush = [&] {
    if (points.empty()) return;
    svg += std::string("<polyline fill=\"none\" stroke=\"") + colour +
           "\" stroke-width=\"2\" stroke-linejoin=\"round\"" +
           (dashed ? " stroke-dasharray=\"6 3\"" : "") + " points=\"" + points + "\"/>\n";
    points.clear();
  };
  const bool marked = records.size() <= kMostMarkedPoints;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!counts[i]) {
      flush();
      continue;
    }
    const double x = times.at(records[i].time);
    const double y = axis.at(*counts[i]);
    points += (points.empty() ? "" : " ") + number(x) + "," + number(y);
    if (marked) {
      svg += "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"3\" fill=\"" +
             colour + "\"/>\n";
    }
  }
  flush();
}

std::string svgOf(const ChartData& data, std::string_view title, bool standalone) {
  const std::vector<HistoryRecord>& records = data.records;
  const TimeAxis times{records.front().time, records.back().time};
  std::uint64_t mostCount = 0;
  for (const ChartData::Series& series : data.series) {
    for (const std::optional<std::uint32_t>& count : series.counts) {
      mostCount = std::max<std::uint64_t>(mostCount, count.value_or(0));
    }
  }
  std::uint64_t mostTotal = 0;
  for (const HistoryRecord& record : records) mostTotal = std::max(mostTotal, record.messages);
  const CountAxis counts(mostCount, kTop, kBottom);
  const CountAxis totals(mostTotal, kTotalTop, kTotalBottom);

  std::string svg = standalone ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" : "";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(kWidth) + "\" height=\"" +
         number(kHeight) + "\" viewBox=\"0 0 " + number(kWidth) + " " + number(kHeight) +
         "\" font-family=\"DejaVu Sans Mono, Consolas, monospace\" font-size=\"12\">\n";
  svg += "<title>" + htmlOfText(title) + "</title>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>\n";
  text(svg, kLeft, 24, "start", htmlOfText(title), "#FFFFFF");
  text(svg, kLeft, 44, "start",
       "Messages of the " + std::to_string(data.series.size()) + " busiest conference" +
           (data.series.size() == 1 ? "" : "s") + ", " + utcDateText(times.first) + " to " +
           utcDateText(times.last) + " (" + std::to_string(records.size()) + " record" +
           (records.size() == 1 ? "" : "s") + ")");
  drawCountAxis(svg, counts);
  drawDateAxis(svg, times, kBottom);
  for (std::size_t i = 0; i < data.series.size(); ++i) {
    const ChartData::Series& series = data.series[i];
    std::vector<std::optional<std::uint64_t>> values(series.counts.begin(), series.counts.end());
    drawSeries(svg, records, values, times, counts, kSeriesColours[i % kColours], i >= kColours);
    // Its entry in the legend: its colour, its name, its newest count.
    const double y = kTop + 6 + static_cast<double>(i) * 17;
    svg += "<line x1=\"" + number(kLegendLeft) + "\" y1=\"" + number(y) + "\" x2=\"" +
           number(kLegendLeft + 16) + "\" y2=\"" + number(y) + "\" stroke=\"" +
           kSeriesColours[i % kColours] + "\" stroke-width=\"3\"" +
           (i >= kColours ? " stroke-dasharray=\"6 3\"" : "") + "/>\n";
    text(svg, kLegendLeft + 22, y + 4, "start", htmlOfBoardText(series.name));
  }
  text(svg, kLeft, kTotalTop - 14, "start", "The board's messages, each night");
  drawCountAxis(svg, totals);
  drawDateAxis(svg, times, kTotalBottom);
  std::vector<std::optional<std::uint64_t>> totalCounts;
  for (const HistoryRecord& record : records) totalCounts.emplace_back(record.messages);
  drawSeries(svg, records, totalCounts, times, totals, kTotalColour, false);
  svg += "</svg>\n";
  return svg;
}

}  // namespace

ChartData chartDataOf(History& history, const ChartRequest& request) {
  const std::optional<HistoryRecord> newest = history.newest();
  if (!newest) throw RunFailure(history.name() + " holds no record to chart");
  ChartData data;
  data.records = history.recordsFrom(request.days ? newest->time - *request.days * kSecondsADay
                                                  : std::numeric_limits<std::int64_t>::min());
  std::vector<ConferenceCount> busiest = history.countsOf(newest->id);
  std::stable_sort(busiest.begin(), busiest.end(),
                   [](const ConferenceCount& a, const ConferenceCount& b) {
                     return a.messages > b.messages;
                   });
  busiest.resize(std::min(busiest.size(), request.top));
  for (const ConferenceCount& conference : busiest) {
    data.series.push_back({conference.number, conference.name, {}});
  }
  // Each record read once, its counts by number.
  for (const HistoryRecord& record : data.records) {
    const std::vector<ConferenceCount> counts = history.countsOf(record.id);
    for (ChartData::Series& series : data.series) {
      const auto found = std::lower_bound(
          counts.begin(), counts.end(), series.number,
          [](const ConferenceCount& count, std::uint32_t number) { return count.number < number; });
      series.counts.push_back(found != counts.end() && found->number == series.number
                                  ? std::optional<std::uint32_t>(found->messages)
                                  : std::nullopt);
    }
  }
  return data;
}

std::string chartSvg(const ChartData& data, std::string_view title) {
  return svgOf(data, title, true);
}

std::string chartPage(const ChartData& data, std::string_view title) {
  return htmlPageHead(title) + "svg { display: block; max-width: 100%; height: auto; }\n" +
         "</style>\n</head>\n<body>\n" + svgOf(data, title, false) + "</body>\n</html>\n";
}

}  // namespace dorvex
