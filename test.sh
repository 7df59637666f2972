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

run_build() {
  local dir=$1 label=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORVEX_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 ${label:+-L "$label"}
}

echo "== build and test (warnings as errors)"
run_build build ""
if [ "${1:-}" != "--quick" ]; then
  echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_build build-sanitize "" -DDORVEX_SANITIZE=ON
  # The scan takes header sizes on several threads.
  echo "== the scan's tests under ThreadSanitizer"
  TSAN_OPTIONS=halt_on_error=1 run_build build-tsan threads -DDORVEX_SANITIZE_THREAD=ON
fi
echo "== all tests passed"
