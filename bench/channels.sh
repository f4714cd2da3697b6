#!/usr/bin/env bash
# The cost of channels: pelvane-cli at its defaults, 44100 -> 48000 Hz, on
# 180 s 16-bit files of 2, 4, 6 and 8 channels (a tone of its own in every
# channel, made by sox) on all processors, and the 8-channel file with the
# presets high and best beside the stereo one. The goal: 8 channels in at
# most 4.4 times the wall time of stereo.
#
# Usage: bench/channels.sh [RUNS] [BUILD_DIR]
#   RUNS       runs per row, alternating between the rows (default 5)
#   BUILD_DIR  where pelvane-cli is (default build-bench)
#
# Prints a Markdown table of medians: wall time, CPU time (user + system),
# peak resident memory, and the ratios to the stereo row of the same preset,
# all from the same runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
build=${2:-$root/build-bench}
cli="$build/pelvane-cli"
[[ -x "$cli" ]] || { echo "build first: scripts/build.sh $build -DPELVANE_BENCH=ON" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
counts=(2 4 6 8)
for n in "${counts[@]}"; do
  tones=""
  for ((c = 0; c < n; ++c)); do tones+=" sine $((150 + 97 * c))"; done
  # shellcheck disable=SC2086
  sox -n -r 44100 -b 16 -c "$n" "$work/in$n.wav" synth 180 $tones gain -4
done

rows=()
for n in "${counts[@]}"; do rows+=("standard-$n"); done
rows+=(high-2 high-8 best-2 best-8)

out="$work/out.wav"
command_for() {
  local preset=${1%-*} n=${1#*-}
  echo "$cli -q --quality $preset -r 48000 --replace -o $out $work/in$n.wav"
}

# shellcheck source=bench/runs.sh
source "$root/bench/runs.sh"
run_rows "$runs" "${rows[@]}"

echo "| preset | channels | wall s | CPU s | peak MiB | wall vs stereo | CPU vs stereo |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for row in "${rows[@]}"; do
  preset=${row%-*} n=${row#*-}
  w=$(med "${wall[$row]}") c=$(med "${cpu[$row]}") m=$(med "${mem[$row]}")
  w2=$(med "${wall[$preset-2]}") c2=$(med "${cpu[$preset-2]}")
  awk -v p="$preset" -v n="$n" -v w="$w" -v c="$c" -v m="$m" -v w2="$w2" -v c2="$c2" \
    'BEGIN { printf "| %s | %d | %.2f | %.2f | %.1f | %.2f | %.2f |\n", p, n, w, c, m / 1024, w / w2, c / c2 }'
done
