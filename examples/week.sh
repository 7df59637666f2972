#!/usr/bin/env bash
# A week and more of the example board, recorded: builds dorvex, then on
# nine nights (2026-12-16 to 2026-12-24, 04:30 UTC, the date set with
# faketime) writes the board's message base with its counts grown since the
# night before (Local Chit-Chat purged on the fourth), and runs the nightly
# bulletin with --history. On the last night a second working directory,
# build-example/week/board/weekly, makes "the busiest this week" from the
# same history with --since 7. Then it shows the weekly bulletin and writes
# the chart of the nine nights as a web page.
#   examples/week.sh      (needs faketime and SQLite: apt-get install faketime libsqlite3-dev)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v faketime >/dev/null || { echo "week.sh: faketime is not installed (apt-get install faketime)" >&2; exit 2; }
cmake -S . -B build-example -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORVEX_TESTS=OFF >/dev/null
cmake --build build-example --target dorvex dorvex-view make_board >/dev/null

week=build-example/week
rm -rf "$week"
mkdir -p "$week/board/weekly"
cp examples/DORVEX.CFG "$week/board/"
# The weekly bulletin's settings: the same board, its own bulletin and header.
printf '\r\n../msgs/\r\n../TOPWEEK\r\n100\r\nN\r\nBusiest this week on Saltmarsh Point\r\n10\r\n\r\n' \
  > "$week/board/weekly/DORVEX.CFG"

export TZ=UTC
for night in 0 1 2 3 4 5 6 7 8; do
  day=$((16 + night))
  # Each conference gains a steady number of messages a night, its own; on
  # the fourth night Local Chit-Chat is purged down to 120.
  awk -v night="$night" '
    $1 == "conference" && $5 != "-" {
      rate = (NR * 37) % 61
      count = $5 + night * rate
      if ($0 ~ /Local Chit-Chat/ && night >= 3) count = 120 + (night - 3) * rate
      $5 = count
    }
    { print }' examples/board.txt > "$week/board.txt"
  rm -rf "$week/board/msgs"
  build-example/make_board "$week/board.txt" "$week/board/msgs"
  (cd "$week/board" && faketime "2026-12-$day 04:30:00" ../../dorvex -q --history ../counts.db)
done
(cd "$week/board/weekly" && faketime "2026-12-24 04:45:00" ../../../dorvex --check --history ../../counts.db --since 7 |
  grep -A3 '^History')
(cd "$week/board/weekly" && faketime "2026-12-24 04:45:00" ../../../dorvex -q --history ../../counts.db --since 7)
build-example/dorvex-view --chart "$week/counts.db" --html "$week/chart.html"
build-example/dorvex-view "$week/board/TOPWEEK.BBS" </dev/null
echo "The weekly bulletin is $week/board/TOPWEEK.BBS, the nightly one $week/board/TOPCONF.BBS;"
echo "the chart of their history, $week/counts.db, is $week/chart.html"
# With a browser, the page's picture too (docs/history-chart.png is one).
if command -v chromium >/dev/null; then
  sandbox=()
  [ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)  # the browser refuses root otherwise
  chromium "${sandbox[@]}" --headless --disable-gpu --no-first-run --hide-scrollbars \
    --user-data-dir="$PWD/$week/browser" --window-size=1040,680 \
    --screenshot="$PWD/$week/chart.png" "file://$PWD/$week/chart.html" >/dev/null 2>&1
  echo "and its picture $week/chart.png"
fi
