#!/usr/bin/env bash
# Runs the native Linux build and another platform's build on the same
# end-to-end boards and compares them: a complete run's bulletin byte for
# byte, every run's exit status, standard output and standard error, and the
# viewer's outputs.
#   tests/cross/compare_builds.sh LINUX_BUILD_DIR OTHER_BUILD_DIR windows|arm64
# windows: dorvex.exe under Wine (its CR LF console lines read as LF lines);
# arm64: the aarch64 programs under qemu-aarch64.
set -euo pipefail
linux=$(cd "$1" && pwd)
other=$(cd "$2" && pwd)
platform=$3
top=$(cd "$(dirname "$0")/../.." && pwd)
case $platform in
  windows)
    export WINEDEBUG=-all
    wine=$(command -v wine64 || command -v wine)
    wineserver -p 2>/dev/null || true
    "$wine" cmd /c exit 2>/dev/null || true   # makes the Wine prefix once
    run() { "$wine" "$@"; }
    suffix=.exe
    console() { tr -d '\r' <"$1"; } ;;
  arm64)
    # The cross compiler's C library, never multiarch libc6:arm64's with
    # the cross loader (cmake/aarch64-linux-gnu.cmake says why).
    run() { qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib "$@"; }
    suffix=
    console() { cat "$1"; } ;;
  *) echo "unknown platform $platform" >&2; exit 2 ;;
esac

work=$(mktemp -d)
# The Wine server started for the runs goes with them: left persistent, it
# and its device process would go on taking CPU time after the comparison.
trap 'rm -rf "$work"; if [ "$platform" = windows ]; then wineserver -k 2>/dev/null || true; fi' EXIT

config() {  # the eight lines of DORVEX.CFG, CR LF: base, bulletin, limit, flagged, header, top
  printf '\r\n%s\r\n%s\r\n%s\r\n%s\r\n%s\r\n%s\r\n\r\n' "$@"
}

# Each case: a name and a function that sets up the board in the current directory.
case_example_top() { config msgs/ TOPCONF 100 N "The Busiest Conferences" 10 >DORVEX.CFG
  "$linux/make_board" "$top/examples/board.txt" msgs >/dev/null; }
case_example_paged() { config msgs/ TOPCONF 100 y "$(printf '%069d' 0)" 0 >DORVEX.CFG
  "$linux/make_board" "$top/examples/board.txt" msgs >/dev/null; }
case_example_fraction() { config msgs/ display/topconf 20.5 Y "@X1FHot@X07 areas" 2.99999999 >DORVEX.CFG
  mkdir display; "$linux/make_board" "$top/examples/board.txt" msgs >/dev/null; }
case_lower_case() { config msgs/ topconf 100 N "Lower case" 0 | tr 'A-Z' 'a-z' >dorvex.cfg
  "$linux/make_board" "$top/examples/board.txt" msgs >/dev/null
  for f in msgs/*; do mv "$f" "msgs/$(basename "$f" | tr 'A-Z' 'a-z')"; done; }
case_synthetic() { config msgs/ TOPCONF 100 N "A thousand" 0 >DORVEX.CFG
  "$linux/make_board" --synthetic 1000 msgs >/dev/null; }
case_empty_board() { config msgs/ TOPCONF 100 N "Empty" 0 >DORVEX.CFG; mkdir msgs; }
case_no_config() { :; }
case_seven_lines() { printf '\r\nmsgs/\r\nTOP\r\n100\r\nN\r\nH\r\n10\r\n' >DORVEX.CFG; }
case_lf_lines() { printf '\nmsgs/\nTOP\n100\nN\nH\n10\n\n' >DORVEX.CFG; }
case_header_too_long() { config msgs/ TOPCONF 100 N "$(printf '%070d' 0)" 10 >DORVEX.CFG; }
case_no_message_base() { config nowhere/ TOPCONF 100 N "H" 10 >DORVEX.CFG; }
case_bad_top_count() { config msgs/ TOPCONF 100 N "H" 2.5% >DORVEX.CFG
  "$linux/make_board" "$top/examples/board.txt" msgs >/dev/null; }
case_damaged_record() { config msgs/ TOPCONF 100 N "H" 10 >DORVEX.CFG
  mkdir msgs; head -c 1024 /dev/zero | tr '\0' '\377' >msgs/MCONF.DAT; }
case_no_bulletin_directory() { config msgs/ nowhere/TOPCONF 100 N "H" 10 >DORVEX.CFG
  "$linux/make_board" "$top/examples/board.txt" msgs >/dev/null; }

case_check_example() { case_example_top; }
case_check_failing() { case_no_message_base; }
case_credit_utf8() { case_example_top; }
case_credit_too_long() { case_example_top; }
case_history_since() { case_example_top; }
case_check_history() { case_example_top; }

# The arguments of a case's run: none but for these. The UTF-8 credit
# reaches dorvex.exe as a UTF-16 command line.
args_of() {
  case $1 in
    check_*) args=(--check) ;;
    credit_utf8) args=(--credit "Caf$(printf '\xc3\xa9') Ol$(printf '\xc3\xa9') * 555-0199") ;;
    credit_too_long) args=(--credit "$(printf '%030d' 0)") ;;
    history_since) args=(--history h.db --since 7) ;;
    check_history) args=(--check --history h.db --since 7) ;;
    *) args=() ;;
  esac
}

cases="example_top example_paged example_fraction lower_case synthetic empty_board
  no_config seven_lines lf_lines header_too_long no_message_base bad_top_count
  damaged_record no_bulletin_directory check_example check_failing credit_utf8
  credit_too_long"
# The history needs SQLite, which the arm64 build carries as the Linux one
# does; the MinGW build has none (below).
if [ "$platform" = arm64 ]; then
  cases="$cases history_since check_history"
fi

failures=0
for name in $cases; do
  for side in linux other; do
    mkdir -p "$work/$name/$side"
    (cd "$work/$name/$side" && "case_$name")
  done
  set +e
  args_of "$name"
  (cd "$work/$name/linux" && "$linux/dorvex" "${args[@]}" >../linux.out 2>../linux.err); linux_status=$?
  (cd "$work/$name/other" && run "$other/dorvex$suffix" "${args[@]}" >../other.out 2>../other.err); other_status=$?
  set -e
  verdict=same
  [ "$linux_status" = "$other_status" ] || verdict="exit $linux_status against $other_status"
  # Console and error lines end in CR LF on Windows. A line that names the
  # run's own directory (where DORVEX.CFG was looked for) names each side's:
  # both read as <dir>, the Windows one also in its Z:\ form.
  linux_err=$(cat "$work/$name/linux.err")
  other_err=$(console "$work/$name/other.err")
  linux_err=${linux_err//"$work/$name/linux"/<dir>}
  other_dir="$work/$name/other"
  other_err=${other_err//"Z:${other_dir//\//\\}"/<dir>}
  other_err=${other_err//"$other_dir"/<dir>}
  other_err=${other_err//"<dir>\\"/<dir>/}
  if [ "$linux_err" != "$other_err" ]; then
    verdict="standard error differs: $linux_err | $other_err"
  fi
  if ! cmp -s "$work/$name/linux.out" <(console "$work/$name/other.out"); then
    verdict="standard output differs"
  fi
  bulletins=$(cd "$work/$name/linux" && find . -iname '*.bbs' | sort)
  for bulletin in $bulletins; do
    cmp -s "$work/$name/linux/$bulletin" "$work/$name/other/$bulletin" ||
      verdict="bulletin $bulletin differs"
  done
  [ "$linux_status" != 0 ] || [ -n "$bulletins" ] || [[ $name == check_* ]] ||
    verdict="no bulletin written"
  printf '%-22s exit %s  %s\n' "$name" "$linux_status" "$verdict"
  [ "$verdict" = same ] || failures=$((failures + 1))
done
# The viewer: the web page and the ANSI art of each complete run's bulletin.
if [ -x "$other/dorvex-view$suffix" ]; then
  for name in example_top example_paged example_fraction synthetic; do
    bulletin=$(cd "$work/$name/linux" && find . -iname '*.bbs' | head -n 1)
    for side in linux other; do
      dir="$work/$name/view-$side"
      mkdir -p "$dir"
      cp "$work/$name/linux/$bulletin" "$dir/BULLETIN.BBS"
    done
    (cd "$work/$name/view-linux" && "$linux/dorvex-view" --html page.html --ans art.ans BULLETIN.BBS)
    (cd "$work/$name/view-other" && run "$other/dorvex-view$suffix" --html page.html --ans art.ans BULLETIN.BBS)
    verdict=same
    for output in page.html art.ans; do
      cmp -s "$work/$name/view-linux/$output" "$work/$name/view-other/$output" ||
        verdict="$output differs"
    done
    printf '%-22s view     %s\n' "$name" "$verdict"
    [ "$verdict" = same ] || failures=$((failures + 1))
  done
fi

# A build without SQLite refuses the history's options in one line, exit 2,
# and changes nothing else.
if [ "$platform" = windows ]; then
  unavailable="this build has no SQLite, which --history, --since and --chart need"
  mkdir -p "$work/no_history"
  for program in "dorvex --history h.db" "dorvex-view --chart h.db --svg c.svg"; do
    set -- $program
    set +e
    (cd "$work/no_history" && run "$other/$1$suffix" "${@:2}" >../no_history.out 2>../no_history.err)
    status=$?
    set -e
    err=$(console "$work/no_history.err")
    verdict=same
    [ "$status" = 2 ] && [[ $err == "$1: $2 is not available: $unavailable"$'\n'"usage: "* ]] ||
      verdict="exit $status: $err"
    [ -z "$(ls -A "$work/no_history")" ] || verdict="it wrote $(ls -A "$work/no_history")"
    printf '%-22s exit %s  %s\n' "no_history $1" "$status" "$verdict"
    [ "$verdict" = same ] || failures=$((failures + 1))
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "== $failures case(s) differ between the Linux and the $platform build"
  exit 1
fi
echo "== the $platform build matches the Linux build on every board"
