#!/usr/bin/env bash
# Quality beside sox: pelvane-cli --measure at each quality preset, and the
# same analysis (pelvane-cli --measure-files) of the same signals converted
# by `sox rate -v`, to 16 bits with sox's default dither and to 32-bit float.
#
# Usage: bench/measure_sox.sh [BUILD_DIR]
#   BUILD_DIR  where pelvane-cli is (default build)
#
# Prints, per case (44100 -> 48000 and 96000 -> 44100), one row per tool and
# output: pass-band ripple from 20 Hz to 0.9 of the lower Nyquist frequency,
# the -3 dB point (Hz, and as a fraction of the lower Nyquist frequency), the
# level at 20 kHz, the worst aliasing/imaging over the sweep and where, and
# THD+N at 997 Hz. Levels in dB.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli=$build/pelvane-cli
command -v sox >/dev/null || { echo "measure_sox.sh: sox is not installed" >&2; exit 1; }
[ -x "$cli" ] || { echo "measure_sox.sh: $cli not found (build it first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The plain lines of pelvane-cli (format name, then key value pairs) as rows
# of the table, each headed by the tool.
print_rows() {
  local tool=$1
  awk -v tool="$tool" '$2 == "in_hz" {
    line = $0
    ripple = ""; m3 = ""; l20 = ""; alias = ""; at = ""; thdn = ""
    for (i = 2; i <= NF; ++i) {
      if ($i == "ripple_db") ripple = $(i + 1)
      if ($i == "minus3db_hz") { m3 = $(i + 1); if ($(i + 2) ~ /^\(/) m3 = m3 " " $(i + 2) }
      if ($i == "level20k_db") l20 = $(i + 1)
      if ($i == "alias_db") alias = $(i + 1)
      if ($i == "alias_at_hz") at = $(i + 1)
      if ($i == "thdn_db") thdn = $(i + 1)
    }
    printf "%-8s %-6s %10s  %-16s %10s  %8s (%5s)  %8s\n", tool, $1, ripple, m3, l20, alias, at, thdn
  }'
}

for case in "44100 48000" "96000 44100"; do
  read -r in_hz out_hz <<<"$case"
  "$cli" -q --measure-signals "$work" --measure-input-rate "$in_hz"
  for signal in sweep tone; do
    sox "$work/$signal.wav" -b 16 "$work/${signal}_16.wav" rate -v "$out_hz"
    sox "$work/$signal.wav" -e floating-point -b 32 "$work/${signal}_float.wav" rate -v "$out_hz"
  done
  echo "$in_hz Hz -> $out_hz Hz (lower Nyquist $(( (in_hz < out_hz ? in_hz : out_hz) / 2 )) Hz)"
  printf "%-8s %-6s %10s  %-16s %10s  %16s  %8s\n" tool output ripple_dB "-3dB_Hz (of Nyq)" \
    20kHz_dB "alias_dB (at Hz)" THD+N_dB
  for quality in standard high best; do
    "$cli" --measure --quality "$quality" --measure-input-rate "$in_hz" -r "$out_hz" |
      print_rows "$quality"
  done
  for format in 16 float; do
    "$cli" --measure-files "$work/sweep_$format.wav" "$work/tone_$format.wav" \
      --measure-input-rate "$in_hz" | print_rows "sox -v"
  done
  echo
done
