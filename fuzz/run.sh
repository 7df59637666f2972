#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each
# for a bounded time on a copy of its committed seed corpus. Fails on any
# crash, leak, timeout or broken invariant; prints each target's last
# figures (executions, coverage) and its runs a second.
#   fuzz/run.sh [SECONDS]     default 30 seconds a target
# The targets' scratch boards live on a tmpfs, where a run's flushes to the
# disk cost nothing: the directory DORVEX_FUZZ_SCRATCH names, else /dev/shm
# where it can be written, else the system's temporary directory.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
# The build says nothing unless it fails; then it shows why.
build_log=$(mktemp)
if ! { CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DDORVEX_FUZZ=ON -DDORVEX_TESTS=OFF &&
       cmake --build build-fuzz --target config_fuzzer leading_number_fuzzer \
         whole_run_fuzzer display_codes_fuzzer history_fuzzer; } >"$build_log" 2>&1; then
  cat "$build_log"
  rm -f "$build_log"
  echo "== the fuzz targets do not build"
  exit 1
fi
rm -f "$build_log"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scratch=${DORVEX_FUZZ_SCRATCH:-}
if [ -z "$scratch" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch=/dev/shm; fi
if [ -n "$scratch" ]; then
  echo "== the fuzz targets' scratch boards in $scratch"
  export TMPDIR=$scratch
fi
# The targets run side by side, each for the whole time; each reports when
# all have ended, in order.
targets="config leading_number whole_run display_codes history"
pids=()
for target in $targets; do
  # A history's seeds are whole databases, of pages of 512 bytes.
  max_len=4096
  [ "$target" = history ] && max_len=16384
  mkdir -p "$work/$target" "$work/$target-artifacts"
  cp fuzz/corpus/$target/* "$work/$target/"
  build-fuzz/${target}_fuzzer -max_total_time="$seconds" -timeout=10 -max_len="$max_len" \
    -artifact_prefix="$work/$target-artifacts/" "$work/$target" >"$work/$target.log" 2>&1 &
  pids+=("$!")
done
echo "== fuzzing $targets side by side for ${seconds}s"
failed=""
i=0
for target in $targets; do
  if ! wait "${pids[$i]}"; then failed="$failed $target"; fi
  i=$((i + 1))
done
for target in $targets; do
  if [[ " $failed " == *" $target "* ]]; then
    tail -n 40 "$work/$target.log"
    mkdir -p fuzz-artifacts && cp "$work/$target-artifacts/"* fuzz-artifacts/ 2>/dev/null || true
    echo "== $target fuzzer failed; its input is in fuzz-artifacts/"
    continue
  fi
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/$target.log" | tail -n 1)
  echo "$done_line"
  runs=$(sed -E 's/^#([0-9]+).*/\1/' <<<"$done_line")
  echo "== $target: $runs runs, $(( runs / seconds )) runs a second"
done
[ -z "$failed" ] || exit 1
echo "== fuzzing found nothing"
