#!/usr/bin/env bash
# Every test on a fresh machine: install what is missing, then
#   1. the normal build and the whole suite (the window's tests under Xvfb),
#   2. the whole suite again with AddressSanitizer + UndefinedBehaviorSanitizer,
#   3. the threaded tests with ThreadSanitizer,
#   4. each fuzz target for a short bounded time.
# Set PELVANE_QUICK=1 to run stage 1 only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
bash "$root/scripts/install-deps.sh"

stage() { echo; echo "=== $* ==="; }

stage "build and test"
bash "$root/scripts/build.sh" "$root/build"
(cd "$root/build" && ctest --output-on-failure -j "$jobs")

if [[ "${PELVANE_QUICK:-0}" == 1 ]]; then exit 0; fi

stage "AddressSanitizer + UndefinedBehaviorSanitizer"
bash "$root/scripts/build.sh" "$root/build-asan" -DPELVANE_GUI=OFF -DPELVANE_SANITIZE=address,undefined
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs")

stage "ThreadSanitizer (threaded tests)"
bash "$root/scripts/build.sh" "$root/build-tsan" -DPELVANE_GUI=OFF -DPELVANE_SANITIZE=thread
(cd "$root/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --output-on-failure -j "$jobs" -R 'Thread')

if [[ -x "$root/fuzz/run.sh" ]]; then
  stage "fuzzing (bounded)"
  bash "$root/fuzz/run.sh" "${PELVANE_FUZZ_SECONDS:-20}"
fi
