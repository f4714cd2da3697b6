#!/usr/bin/env bash
# Quality sweep of the shaped SINC sum: measures pelvane-cli over settings of
# the window beta, the SINC cut-off and the sum range (low-pass off), and
# `sox rate -v` the same way, with bench/measure_quality.py (python3-numpy).
#
# Usage: bench/quality_sweep.sh [BUILD_DIR] [CONFIGS_FILE]
#   BUILD_DIR     where pelvane-cli is (default build)
#   CONFIGS_FILE  lines "label|pelvane-cli options" (default: the table below;
#                 "presets" for the three --quality presets only)
#
# Prints one Markdown row per case and configuration: float-output figures
# (ripple, -3 dB point as a fraction of the lower Nyquist, level at 20 kHz,
# worst aliasing/imaging, THD+N) and the THD+N of the 16-bit output.
# PELVANE_QUALITY_TIME=1 also times each configuration on a 180 s stereo
# 16-bit sweep (as bench/compare.sh makes it), user + system seconds of one
# run, beside sox rate -v in the same run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
configs=${2:-}
cli="$build/pelvane-cli"
gen="$build/pelvane-wavgen"
py=/usr/bin/python3
measure="$root/bench/measure_quality.py"
[[ -x "$cli" ]] || { echo "build first: scripts/build.sh $build" >&2; exit 2; }
"$py" -c 'import numpy' 2>/dev/null || { echo "needs python3-numpy (scripts/install-deps.sh)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

default_configs() {
  cat <<'LIST'
default (sum 500, low-pass on)|
default sum, low-pass off|--lpf-off
beta 11, cut 0.955, sum 72|--lpf-off --sinc-window-beta 11 --sinc-cutoff 0.955 --sum-range 72
beta 11, cut 0.955, sum 80|--lpf-off --sinc-window-beta 11 --sinc-cutoff 0.955 --sum-range 80
beta 11.5, cut 0.958, sum 90|--lpf-off --sinc-window-beta 11.5 --sinc-cutoff 0.958 --sum-range 90
beta 8.6, cut 0.97, sum 100|--lpf-off --sinc-window-beta 8.6 --sinc-cutoff 0.97 --sum-range 100
beta 10, cut 0.965, sum 100|--lpf-off --sinc-window-beta 10 --sinc-cutoff 0.965 --sum-range 100
beta 12, cut 0.96, sum 100|--lpf-off --sinc-window-beta 12 --sinc-cutoff 0.96 --sum-range 100
beta 12, cut 0.965, sum 120|--lpf-off --sinc-window-beta 12 --sinc-cutoff 0.965 --sum-range 120
beta 12.3, cut 0.97, sum 140|--lpf-off --sinc-window-beta 12.3 --sinc-cutoff 0.97 --sum-range 140
beta 13, cut 0.97, sum 160|--lpf-off --sinc-window-beta 13 --sinc-cutoff 0.97 --sum-range 160
beta 14, cut 0.965, sum 160|--lpf-off --sinc-window-beta 14 --sinc-cutoff 0.965 --sum-range 160
beta 14.5, cut 0.965, sum 170|--lpf-off --sinc-window-beta 14.5 --sinc-cutoff 0.965 --sum-range 170
beta 14, cut 0.97, sum 180|--lpf-off --sinc-window-beta 14 --sinc-cutoff 0.97 --sum-range 180
beta 15, cut 0.975, sum 200|--lpf-off --sinc-window-beta 15 --sinc-cutoff 0.975 --sum-range 200
beta 16, cut 0.975, sum 240|--lpf-off --sinc-window-beta 16 --sinc-cutoff 0.975 --sum-range 240
beta 17, cut 0.975, sum 260|--lpf-off --sinc-window-beta 17 --sinc-cutoff 0.975 --sum-range 260
beta 18, cut 0.98, sum 320|--lpf-off --sinc-window-beta 18 --sinc-cutoff 0.98 --sum-range 320
LIST
}

preset_configs() {
  printf '%s\n' "standard|--quality standard" "high|--quality high" "best|--quality best"
}

cases=("44100 48000" "96000 44100")
for c in "${cases[@]}"; do
  set -- $c
  "$py" "$measure" gen "$1" "$work/sweep$1.wav" "$work/tone$1.wav"
done

# figures IN_RATE SWEEP_OUT TONE_OUT TONE16_OUT: the row's figure cells.
figures() {
  local line t16
  line=$("$py" "$measure" measure "$1" "$2" "$3")
  t16=$("$py" "$measure" measure "$1" "$2" "$4" | sed 's/.*thdn_db=\([^ ]*\).*/\1/')
  eval "$(echo "$line" | tr ' ' '\n' | sed 's/^/local /')"
  echo "$ripple_db | $f3_ratio | $level_20k_db | $alias_db | $thdn_db | $t16"
}

timing=${PELVANE_QUALITY_TIME:-0}
if [[ "$timing" == 1 ]]; then
  for c in "${cases[@]}"; do
    set -- $c
    "$gen" --rate "$1" --channels 2 --bits 16 --seconds 180 --sweep 20:20000 --level -3 \
      "$work/big$1.wav"
  done
fi
cpu() { /usr/bin/time -f '%U %S' "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.2f", $1 + $2}'; }

echo "| case | settings | ripple dB | -3 dB / Nyquist | 20 kHz dB | alias/image dB | THD+N dB float | THD+N dB 16-bit | CPU s |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|"
for c in "${cases[@]}"; do
  set -- $c
  in=$1 out=$2
  s="$work/sweep$in.wav" t="$work/tone$in.wav"
  sox -D "$s" -e floating-point -b 32 "$work/s.wav" rate -v "$out" 2>/dev/null
  sox -D "$t" -e floating-point -b 32 "$work/t.wav" rate -v "$out" 2>/dev/null
  sox -D "$t" -b 16 "$work/t16.wav" rate -v "$out" 2>/dev/null
  time_cell=–
  [[ "$timing" == 1 ]] && time_cell=$(cpu sox -D "$work/big$in.wav" -b 16 "$work/o.wav" rate -v "$out")
  echo "| $in → $out | sox rate -v | $(figures "$in" "$work/s.wav" "$work/t.wav" "$work/t16.wav") | $time_cell |"
  while IFS='|' read -r label options; do
    [[ -z "$label" ]] && continue
    # shellcheck disable=SC2086
    "$cli" -q --replace --float $options -r "$out" -o "$work/s.wav" "$s"
    # shellcheck disable=SC2086
    "$cli" -q --replace --float $options -r "$out" -o "$work/t.wav" "$t"
    # shellcheck disable=SC2086
    "$cli" -q --replace $options -r "$out" -o "$work/t16.wav" "$t"
    time_cell=–
    # shellcheck disable=SC2086
    [[ "$timing" == 1 ]] && time_cell=$(cpu "$cli" -q --replace $options -r "$out" \
      -o "$work/o.wav" "$work/big$in.wav")
    echo "| $in → $out | $label | $(figures "$in" "$work/s.wav" "$work/t.wav" "$work/t16.wav") | $time_cell |"
  done < <(if [[ "$configs" == presets ]]; then preset_configs; elif [[ -n "$configs" ]]; then
    cat "$configs"
  else default_configs; fi)
done
