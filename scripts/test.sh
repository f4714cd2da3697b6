#!/usr/bin/env bash
# Every test on a fresh machine: install what is missing, then
#   0. the format check (scripts/check-format.sh),
#   1. the normal build and the whole suite (the window's tests under Xvfb),
#   1b. the job-array tests on a Slurm cluster of three nodes started on this
#      host for them (tests/reliability/slurm-stage.sh; needs root),
#   2. the whole suite again with AddressSanitizer + UndefinedBehaviorSanitizer,
#   3. the threaded tests with ThreadSanitizer,
#   4. each fuzz target for a short bounded time (PELVANE_FUZZ_SECONDS per
#      target, default 20), seeded with the malformed-WAV corpus.
# After each suite the corpus test's summary line is shown, and each stage's
# time. Set PELVANE_QUICK=1 to run stages 0 and 1 only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
bash "$root/scripts/install-deps.sh"

started=$SECONDS
stage_start=$SECONDS
stage() {
  if [[ -n "${stage_name:-}" ]]; then echo "--- $stage_name: $((SECONDS - stage_start)) s"; fi
  stage_name="$*"
  stage_start=$SECONDS
  echo; echo "=== $* ==="
}
# The corpus test's one summary line from the last ctest run in $1.
corpus_summary() {
  grep -h '^corpus: ' "$1/Testing/Temporary/LastTest.log" 2>/dev/null | tail -1 || true
}

stage "format"
bash "$root/scripts/check-format.sh"

stage "build and test"
bash "$root/scripts/build.sh" "$root/build"
# The long equality cases of the fast SINC engine (a minute of audio
# against the plain reference) run in this build only.
(cd "$root/build" && PELVANE_LONG_TESTS=1 ctest --output-on-failure -j "$jobs")
corpus_summary "$root/build"

if [[ "${PELVANE_QUICK:-0}" == 1 ]]; then exit 0; fi

stage "many processes on a Slurm cluster"
bash "$root/tests/reliability/slurm-stage.sh" "$root/build"

stage "AddressSanitizer + UndefinedBehaviorSanitizer"
bash "$root/scripts/build.sh" "$root/build-asan" -DPELVANE_GUI=OFF -DPELVANE_SANITIZE=address,undefined
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs")
corpus_summary "$root/build-asan"

stage "ThreadSanitizer (threaded tests)"
bash "$root/scripts/build.sh" "$root/build-tsan" -DPELVANE_GUI=OFF -DPELVANE_SANITIZE=thread
(cd "$root/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --output-on-failure -j "$jobs" -R 'Thread')
# The two-worker batch and the close during a batch, many times over.
(cd "$root/build-tsan" && TSAN_OPTIONS="halt_on_error=1" ./tests/test_app --gtest_brief=1 \
  --gtest_repeat="${PELVANE_TSAN_REPEAT:-10}" \
  --gtest_filter='BatchTest.ThreadedTenFiles*:BatchTest.ThreadedFftBatch*:BatchTest.ThreadedClosingMidBatch*:CloseTest.*')

if [[ -x "$root/fuzz/run.sh" ]]; then
  stage "fuzzing (bounded)"
  bash "$root/fuzz/run.sh" "${PELVANE_FUZZ_SECONDS:-20}"
fi
stage "done"
echo "all stages passed in $((SECONDS - started)) s"
