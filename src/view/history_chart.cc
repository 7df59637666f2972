#include "base/board_numbers.h"
#include "view/history_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "base/run_failure.h"
#include "history/record_time.h"
#include "view/view_outputs.h"

namespace dorvex {

namespace {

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

// The smallest round value (1, 2 or 5 times a power of ten) that is at
// least `most`.
std::uint64_t roundValueFrom(std::uint64_t most) {
  constexpr std::uint64_t kLargest = 1'000'000'000'000'000'000;  // 10^18
  for (std::uint64_t power = 1; power < kLargest; power *= 10) {
    for (const std::uint64_t factor : {1u, 2u, 5u}) {
      if (most <= power * factor) return power * factor;
    }
  }
  return kLargest;
}

// The least distance between two marks of an axis, in pixels.
constexpr double kMarkGap = 22;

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

// A panel's values from 0 to `top`, between the heights `high` and `low`:
// straight, or on a square-root scale.
struct CountAxis {
  std::uint64_t top = 1;
  std::uint64_t step = 1;
  double high = kTop;
  double low = kBottom;
  bool squareRoot = false;
  CountAxis(std::uint64_t most, double highAt, double lowAt, bool rooted)
      : high(highAt), low(lowAt), squareRoot(rooted) {
    step = countStep(std::max<std::uint64_t>(most, 1));
    top = (std::max<std::uint64_t>(most, 1) + step - 1) / step * step;
    // On the square-root scale the top is a round value itself.
    if (squareRoot) top = roundValueFrom(std::max<std::uint64_t>(most, 1));
  }
  double scaled(std::uint64_t value) const {
    const double v = static_cast<double>(value);
    return squareRoot ? std::sqrt(v) : v;
  }
  double at(std::uint64_t value) const {
    return low - scaled(value) / scaled(top) * (low - high);
  }
  // The values the axis marks, in ascending order: every step; on the
  // square-root scale, round values (1, 2 or 5 times a power of ten) from
  // the top down, each at least kMarkGap pixels from the one above, and 0.
  std::vector<std::uint64_t> marks() const {
    std::vector<std::uint64_t> values;
    if (!squareRoot) {
      for (std::uint64_t value = 0; value <= top; value += step) values.push_back(value);
      return values;
    }
    std::vector<std::uint64_t> round;
    for (std::uint64_t power = 1; power <= top; power *= 10) {
      for (const std::uint64_t factor : {1u, 2u, 5u}) {
        if (power * factor <= top) round.push_back(power * factor);
      }
      if (power > top / 10) break;
    }
    double above = at(top) - kMarkGap;
    for (auto it = round.rbegin(); it != round.rend(); ++it) {
      if (at(*it) - above >= kMarkGap) {
        values.push_back(*it);
        above = at(*it);
      }
    }
    if (at(0) - above < kMarkGap && !values.empty() && values.back() != top) values.pop_back();
    values.push_back(0);
    std::reverse(values.begin(), values.end());
    return values;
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
  for (const std::uint64_t count : axis.marks()) {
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

// One series as lines between the records that hold it, and its points,
// each with a title that a browser shows on hover ("Main Board,
// 2026-12-24: 83").
void drawSeries(std::string& svg, const std::vector<HistoryRecord>& records,
                const std::vector<std::optional<std::uint64_t>>& values, const TimeAxis& times,
                const CountAxis& axis, const char* colour, bool dashed, const std::string& name) {
  std::string points;
  const auto flush = [&] {
    if (points.empty()) return;
    svg += std::string("<polyline fill=\"none\" stroke=\"") + colour +
           "\" stroke-width=\"2\" stroke-linejoin=\"round\"" +
           (dashed ? " stroke-dasharray=\"6 3\"" : "") + " points=\"" + points + "\"/>\n";
    points.clear();
  };
  const char* const radius = records.size() <= kMostMarkedPoints ? "3" : "1.5";
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!values[i]) {
      flush();
      continue;
    }
    const double x = times.at(records[i].time);
    const double y = axis.at(*values[i]);
    points += (points.empty() ? "" : " ") + number(x) + "," + number(y);
    svg += "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"" + radius +
           "\" fill=\"" + colour + "\"><title>" + name + ", " + records[i].night + ": " +
           std::to_string(*values[i]) + "</title></circle>\n";
  }
  flush();
}

// The most characters of a name the legend shows, as the picture's font
// draws them (7.2 pixels each at its size); a longer one ends in "…".
constexpr std::size_t kLegendCharacters = 27;

// `name`, the board's bytes, as the legend shows it.
std::string legendName(const std::string& name) {
  if (name.size() <= kLegendCharacters) return htmlOfBoardText(name);
  return htmlOfBoardText(name.substr(0, kLegendCharacters - 1)) + "\u2026";
}

// Each series' style, 0 to 2 * kColours - 1 (the colour, dashed from
// kColours on): chosen by the conference's number, so that it keeps it in
// every chart of its history; one taken already in this chart passes to
// the next free.
std::vector<std::size_t> seriesStyles(const std::vector<ChartData::Series>& series) {
  constexpr std::size_t kStyles = 2 * kColours;
  static_assert(kMostChartedConferences <= kStyles);
  std::vector<bool> taken(kStyles, false);
  std::vector<std::size_t> styles;
  for (const ChartData::Series& one : series) {
    std::size_t style = (one.number + kStyles - 1) % kStyles;
    for (std::size_t tried = 0; taken[style] && tried < kStyles; ++tried) {
      style = (style + 1) % kStyles;
    }
    taken[style] = true;
    styles.push_back(style);
  }
  return styles;
}

std::string svgOf(const ChartData& data, std::string_view title, bool standalone) {
  const std::vector<HistoryRecord>& records = data.records;
  const TimeAxis times{records.front().time, records.back().time};
  std::uint64_t most = 0;
  for (const ChartData::Series& series : data.series) {
    for (const std::optional<std::uint64_t>& value : series.values) {
      most = std::max<std::uint64_t>(most, value.value_or(0));
    }
  }
  std::uint64_t mostBoard = 0;
  for (const std::optional<std::uint64_t>& value : data.board) {
    mostBoard = std::max<std::uint64_t>(mostBoard, value.value_or(0));
  }
  const bool rooted = !data.totals;
  const CountAxis counts(most, kTop, kBottom, rooted);
  const CountAxis totals(mostBoard, kTotalTop, kTotalBottom, rooted);

  std::string svg = standalone ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" : "";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(kWidth) + "\" height=\"" +
         number(kHeight) + "\" viewBox=\"0 0 " + number(kWidth) + " " + number(kHeight) +
         "\" font-family=\"DejaVu Sans Mono, Consolas, monospace\" font-size=\"12\">\n";
  svg += "<title>" + htmlOfText(title) + "</title>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>\n";
  text(svg, kLeft, 24, "start", htmlOfText(title), "#FFFFFF");
  // What is drawn, beneath the title (which holds the nights by default).
  const std::size_t conferences = data.series.size();
  const std::string nights =
      std::to_string(records.size()) + " night" + (records.size() == 1 ? "" : "s");
  const std::string which = "The " + std::to_string(conferences) + " conference" +
                            (conferences == 1 ? "" : "s");
  text(svg, kLeft, 44, "start",
       data.totals ? which + " holding the most messages, over " + nights
                   : which + " with the most new messages over " + nights +
                         ", on a square-root scale");
  drawCountAxis(svg, counts);
  drawDateAxis(svg, times, kBottom);
  // New messages count from a night before: a history of one night has
  // none to draw, which the chart says rather than show an empty frame.
  if (!data.totals && records.size() == 1 && !data.board.front()) {
    text(svg, (kLeft + kRight) / 2, (kTop + kBottom) / 2, "middle",
         "New messages need two nights, and this history holds one:", "#FFFFFF");
    text(svg, (kLeft + kRight) / 2, (kTop + kBottom) / 2 + 18, "middle",
         "the next night's run draws them; --totals draws the messages held", "#FFFFFF");
  }
  const std::vector<std::size_t> styles = seriesStyles(data.series);
  for (std::size_t i = 0; i < data.series.size(); ++i) {
    const ChartData::Series& series = data.series[i];
    const char* const colour = kSeriesColours[styles[i] % kColours];
    const bool dashed = styles[i] >= kColours;
    drawSeries(svg, records, series.values, times, counts, colour, dashed,
               htmlOfBoardText(series.name));
    // Its entry in the legend: its colour and its name.
    const double y = kTop + 6 + static_cast<double>(i) * 17;
    svg += "<line x1=\"" + number(kLegendLeft) + "\" y1=\"" + number(y) + "\" x2=\"" +
           number(kLegendLeft + 16) + "\" y2=\"" + number(y) + "\" stroke=\"" + colour +
           "\" stroke-width=\"3\"" + (dashed ? " stroke-dasharray=\"6 3\"" : "") + "/>\n";
    text(svg, kLegendLeft + 22, y + 4, "start", legendName(series.name));
  }
  text(svg, kLeft, kTotalTop - 14, "start",
       data.totals ? "The board's messages, each night" : "The board's new messages, each night");
  drawCountAxis(svg, totals);
  drawDateAxis(svg, times, kTotalBottom);
  drawSeries(svg, records, data.board, times, totals, kTotalColour, false, "The board");
  svg += "</svg>\n";
  return svg;
}

}  // namespace

ChartData chartDataOf(History& history, const ChartRequest& request) {
  const std::optional<HistoryRecord> newest = history.newest();
  if (!newest) throw RunFailure(history.name() + " holds no record to chart");
  ChartData data;
  data.totals = request.totals;
  // The nights drawn, and no more read: those of --days before the
  // newest, or of the longest span it allows.
  const std::int64_t nights = request.days ? *request.days : kMostHistoryDays - 1;
  const std::int64_t newestDay = dayOfNight(newest->night).value_or(dayOfTime(newest->time));
  data.records = history.recordsOfNightsFrom(utcDateText((newestDay - nights) * kSecondsADay));
  if (data.records.empty()) throw RunFailure(history.name() + " holds no record to chart");
  const std::vector<HistoryRecord>& records = data.records;
  // The counts where the chart starts: at the record before its first, the
  // nights' rises counting from there, or at its first, which then has no
  // rise of its own.
  const std::optional<HistoryRecord> previous = history.recordBefore(records.front());
  const HistoryRecord& start = previous ? *previous : records.front();
  const auto risesCount = [&previous](std::size_t night) {
    return night > 0 || previous.has_value();
  };
  constexpr auto kNumbers = static_cast<std::size_t>(kHighestConference) + 1;
  std::vector<std::int64_t> atStart(kNumbers, -1);
  for (const ConferenceCount& count : history.countsOf(start.id, History::Names::kLeftOut)) {
    if (count.number < kNumbers) atStart[count.number] = count.messages;
  }
  // Calls `take` with each change after the start that lies in a night
  // drawn, and its night's place, once `finish` has been called for each
  // night before it; `finish` is called for every night in the end. The
  // changes come by record: nothing of them is kept.
  const auto eachChange = [&](const auto& take, const auto& finish) {
    std::size_t at = 0;
    history.forEachChangeAfter(start.id, [&](const History::CountChange& change) {
      while (at < records.size() && records[at].id < change.record) finish(at++);
      if (at < records.size() && records[at].id == change.record) take(change, at);
    });
    while (at < records.size()) finish(at++);
  };
  // Night by night: the board's new messages, each conference's in all,
  // and the conferences the nights held.
  std::vector<std::int64_t> current = atStart;
  std::vector<std::uint64_t> sums(kNumbers, 0);
  std::vector<bool> seen(kNumbers, false);
  std::uint64_t board = 0;
  eachChange(
      [&](const History::CountChange& change, std::size_t night) {
        current[change.conference] = change.after ? static_cast<std::int64_t>(*change.after) : -1;
        if (night > 0 && change.after) seen[change.conference] = true;
        if (change.before && change.after && *change.after > *change.before) {
          board += *change.after - *change.before;
          sums[change.conference] += *change.after - *change.before;
        }
      },
      [&](std::size_t night) {
        // After the first night, a conference held on a later one came
        // with a change there.
        if (night == 0) {
          for (std::size_t number = 1; number < kNumbers; ++number) {
            if (current[number] >= 0) seen[number] = true;
          }
        }
        data.board.push_back(request.totals  ? std::optional<std::uint64_t>(records[night].messages)
                             : risesCount(night) ? std::optional<std::uint64_t>(board)
                                                 : std::nullopt);
        board = 0;
      });
  // The busiest: by new messages over the nights, or by the newest count.
  std::vector<std::uint32_t> chosen;
  if (request.totals) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> held;
    for (const auto& [number, messages] : history.newestCounts()) {
      if (messages) held.emplace_back(number, *messages);
    }
    std::stable_sort(held.begin(), held.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [number, messages] : held) chosen.push_back(number);
  } else {
    for (std::uint32_t number = 1; number < kNumbers; ++number) {
      if (seen[number]) chosen.push_back(number);
    }
    std::stable_sort(chosen.begin(), chosen.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return sums[a] > sums[b]; });
  }
  chosen.resize(std::min(chosen.size(), request.top));
  // Their values, night by night again: a night's rise where its count
  // changed, else none (0 while it is held).
  struct Track {
    std::int64_t value = -1;
    bool changed = false;
    std::optional<std::uint64_t> rise;
  };
  std::vector<Track> tracks(chosen.size());
  std::vector<int> trackOf(kNumbers, -1);
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    data.series.push_back({chosen[i], history.nameOf(chosen[i]), {}});
    tracks[i].value = atStart[chosen[i]];
    trackOf[chosen[i]] = static_cast<int>(i);
  }
  eachChange(
      [&](const History::CountChange& change, std::size_t night) {
        if (trackOf[change.conference] < 0) return;
        Track& track = tracks[static_cast<std::size_t>(trackOf[change.conference])];
        track.changed = true;
        track.rise = change.before && change.after && risesCount(night)
                         ? std::optional<std::uint64_t>(
                               *change.after > *change.before ? *change.after - *change.before : 0)
                         : std::nullopt;
        track.value = change.after ? static_cast<std::int64_t>(*change.after) : -1;
      },
      [&](std::size_t night) {
        for (std::size_t i = 0; i < tracks.size(); ++i) {
          Track& track = tracks[i];
          const std::optional<std::uint64_t> rise =
              track.changed ? track.rise
              : track.value >= 0 && risesCount(night) ? std::optional<std::uint64_t>(0)
                                                      : std::nullopt;
          const std::optional<std::uint64_t> value =
              track.value >= 0 ? std::optional<std::uint64_t>(track.value) : std::nullopt;
          data.series[i].values.push_back(track.value < 0 ? std::nullopt
                                          : request.totals ? value
                                                           : rise);
          track.changed = false;
        }
      });
  return data;
}

std::string defaultChartTitle(const ChartData& data) {
  const std::string& first = data.records.front().night;
  const std::string& last = data.records.back().night;
  return std::string(data.totals ? "Messages held" : "New messages a night") + ", " + first +
         (first == last ? "" : " to " + last);
}

std::string chartSvg(const ChartData& data, std::string_view title) {
  return svgOf(data, title, true);
}

std::string chartPage(const ChartData& data, std::string_view title) {
  return htmlPageHead(title) + "svg { display: block; max-width: 100%; height: auto; }\n" +
         "</style>\n</head>\n<body>\n" + svgOf(data, title, false) + "</body>\n</html>\n";
}

}  // namespace dorvex
