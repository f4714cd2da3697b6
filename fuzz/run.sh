#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz and runs each one for a
# bounded time, from a seed corpus of valid and broken WAV headers: the
# files below and every regular file of pelvane-wavcorpus.
#
#   fuzz/run.sh [SECONDS]      seconds per target, default 60
#
# Prints, per target, the time it ran and the executions it made; exits
# non-zero when a target crashed, leaked or hit undefined behaviour (the
# reproducer is left in build-fuzz/findings/<target>/).
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
targets=(fuzz_reader fuzz_convert)

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELVANE_FUZZ=ON -DPELVANE_TESTS=OFF -DPELVANE_GUI=OFF >/dev/null
cmake --build "$build" -j8 --target "${targets[@]}" pelvane-wavcorpus

# --- seeds -----------------------------------------------------------------
seeds="$build/seeds/reader"
rm -rf "$seeds"
mkdir -p "$seeds"

# Little-endian bytes as printf escapes.
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)); }
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) \
           $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
# fmt chunk of `size` bytes: tag channels rate bits size
fmt() {
  local tag=$1 ch=$2 rate=$3 bits=$4 size=$5 block=$(($2 * $4 / 8))
  printf 'fmt '; printf %b "$(le32 "$size")"
  printf %b "$(le16 "$tag")$(le16 "$ch")$(le32 "$rate")$(le32 $((rate * block)))"
  printf %b "$(le16 "$block")$(le16 "$bits")"
  local extra=$((size - 16))
  [ "$extra" -gt 0 ] && head -c "$extra" /dev/zero
  return 0
}
chunk() { printf '%s' "$1"; printf %b "$(le32 "$2")"; head -c "$2" /dev/zero | tr "\\000" "\\125"; }
riff() { printf 'RIFF'; printf %b "$(le32 "$1")"; printf 'WAVE'; }
data() { printf 'data'; printf %b "$(le32 "$1")"; head -c "$1" /dev/zero | tr "\\000" "\\252"; }

{ riff 76; fmt 1 2 44100 16 16; data 40; } >"$seeds/canonical.wav"
{ riff 78; fmt 1 1 48000 24 18; data 30; } >"$seeds/fmt18.wav"
{ riff 80; fmt 1 2 96000 24 20; data 24; } >"$seeds/fmt20.wav"
{ riff 100; fmt 65534 2 44100 24 40; data 24; } >"$seeds/extensible.wav"
{ riff 90; chunk JUNK 28; fmt 1 2 44100 16 16; data 16; } >"$seeds/junk_first.wav"
{ riff 90; fmt 3 1 44100 32 18; chunk fact 4; data 16; } >"$seeds/fact.wav"
{ riff 90; fmt 1 2 44100 16 16; printf 'LIST'; printf %b "$(le32 12)INFOICMT"; printf %b "$(le32 0)";
  data 16; } >"$seeds/list.wav"
{ riff 60; fmt 1 2 44100 16 12; data 8; } >"$seeds/fmt_short.wav"
{ riff 76; fmt 1 2 44100 16 16; printf 'da'; } >"$seeds/cut.wav"
{ riff 40; chunk JUNK 200; } >"$seeds/no_fmt.wav"
printf 'RIFF' >"$seeds/riff_only.wav"
"$build/pelvane-wavcorpus" --seeds "$seeds" >/dev/null

# --- runs ------------------------------------------------------------------
status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  log="$build/$target.log"
  set +e
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/fuzz/$target" -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" "$seeds" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(grep -Eo 'Done [0-9]+ runs in [0-9]+ second' "$log" | tail -1 || true)
  execs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' || true)
  took=$(grep -Eo 'in [0-9]+ second' <<<"$runs" | grep -Eo '[0-9]+' || true)
  if [ "$rc" -eq 0 ]; then
    echo "$target: ok, ${took:-?} s, ${execs:-?} executions"
  else
    echo "$target: FAILED (exit $rc), ${execs:-?} executions; see $log and $findings/"
    grep -E 'ERROR|runtime error|SUMMARY' "$log" | head -5 || true
    status=1
  fi
done
exit "$status"
