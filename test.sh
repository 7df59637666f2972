#!/usr/bin/env bash
# Builds dorvex with warnings as errors and runs the tests (the layers of
# src/ among them), then builds and runs them again under AddressSanitizer
# and UndefinedBehaviorSanitizer, and the scan's tests (labelled threads)
# under ThreadSanitizer.
#   ./test.sh          both builds
#   ./test.sh --quick  the plain build only
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 2)

# Builds in DIR (only TARGET, when given) and runs its tests (only those
# labelled LABEL, when given); each test has a bound of its own, a minute
# for most.
run_build() {
  local dir=$1 label=$2 target=$3
  shift 3
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORVEX_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" ${target:+--target "$target"}
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 60 ${label:+-L "$label"}
}

echo "== build and test (warnings as errors)"
run_build build "" ""
if [ "${1:-}" != "--quick" ]; then
  echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_build build-sanitize "" "" -DDORVEX_SANITIZE=ON
  # The scan takes header sizes on several threads: its tests, built alone.
  echo "== the scan's tests under ThreadSanitizer"
  TSAN_OPTIONS=halt_on_error=1 run_build build-tsan threads dorvex_thread_tests \
    -DDORVEX_SANITIZE_THREAD=ON
fi
echo "== all tests passed"
