#!/usr/bin/env bash
# The thread table: pelvane-cli at its defaults, 44100 -> 48000 Hz, on a
# generated 180 s stereo 16-bit file, pinned (taskset -c) to 1, 2, 4, 8 and
# all processors, against `sox rate -v`, ffmpeg's default resampler and
# zita-resampler (when installed); the quality presets high and best on all
# processors beside the defaults; then 100 files of 2 s converted as one
# batch against sox run on them one by one.
#
# Usage: bench/threads.sh [RUNS] [BUILD_DIR]
#   RUNS       runs per row, alternating between the rows (default 5)
#   BUILD_DIR  where pelvane-cli and pelvane-wavgen are (default build-bench)
#
# Prints a Markdown table of medians: wall time, CPU time (user + system),
# peak resident memory, and the ratios the targets are set in, all from the
# same runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
build=${2:-$root/build-bench}
cli="$build/pelvane-cli"
gen="$build/pelvane-wavgen"
[[ -x "$cli" && -x "$gen" ]] || { echo "build first: scripts/build.sh $build -DPELVANE_BENCH=ON" >&2; exit 2; }
have() { command -v "$1" >/dev/null 2>&1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
long="$work/long.wav"
"$gen" --rate 44100 --channels 2 --bits 16 --seconds 180 --sweep 20:20000 --level -3 "$long"
mkdir -p "$work/short" "$work/short-out" "$work/sox-out"
for i in $(seq -w 1 100); do
  "$gen" --rate 44100 --channels 2 --bits 16 --seconds 2 --sweep 20:20000 --level -3 \
    "$work/short/s$i.wav"
done

all=$(nproc)
counts=(1 2 4 8)
[[ $all -gt 8 ]] && counts+=("$all")
rows=()
for n in "${counts[@]}"; do [[ $n -le $all ]] && rows+=("pelvane-$n"); done
rows+=(sox)
have ffmpeg && rows+=(ffmpeg)
have zita-resampler && rows+=(zita-resampler)
rows+=(quality-high quality-best batch-pelvane batch-sox)

out="$work/out.wav"
command_for() {
  case $1 in
    pelvane-*)
      local n=${1#pelvane-}
      echo "taskset -c 0-$((n - 1)) $cli -q -r 48000 --replace -o $out $long" ;;
    quality-*) echo "$cli -q --quality ${1#quality-} -r 48000 --replace -o $out $long" ;;
    sox) echo "sox -D $long -b 16 $out rate -v 48000" ;;
    ffmpeg) echo "ffmpeg -nostdin -loglevel error -y -i $long -af aresample=48000 -c:a pcm_s16le $out" ;;
    zita-resampler) echo "zita-resampler --wav --16bit --rate 48000 $long $out" ;;
    batch-pelvane)
      echo "rm -f $work/short-out/*; $cli -q -r 48000 --batch --output-dir $work/short-out $work/short/s001.wav" ;;
    batch-sox)
      echo "for f in $work/short/*.wav; do sox -D \$f -b 16 $work/sox-out/\$(basename \$f) rate -v 48000; done" ;;
  esac
}

# shellcheck source=bench/runs.sh
source "$root/bench/runs.sh"
run_rows "$runs" "${rows[@]}"
declare -A W C M
for row in "${rows[@]}"; do
  W[$row]=$(med "${wall[$row]}")
  C[$row]=$(med "${cpu[$row]}")
  M[$row]=$(med "${mem[$row]}")
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "–" }'; }

echo "Medians of $runs alternating runs, $all processors, $(date -u +%F):"
echo
echo "| case | tool | wall s | CPU s | peak MiB | wall vs sox | CPU vs 1 thread |"
echo "|---|---|---:|---:|---:|---:|---:|"
for row in "${rows[@]}"; do
  case $row in batch-* | quality-*) continue ;; esac
  label=$row
  [[ $row == pelvane-* ]] && label="pelvane, ${row#pelvane-} processors (taskset -c 0-$((${row#pelvane-} - 1)))"
  one="–"
  [[ $row == pelvane-* ]] && one=$(ratio "${C[$row]}" "${C[pelvane-1]}")
  printf '| 180 s 44100 → 48000 | %s | %.2f | %.2f | %.1f | %s | %s |\n' "$label" "${W[$row]}" \
    "${C[$row]}" "$(awk -v k="${M[$row]}" 'BEGIN { print k / 1024 }')" \
    "$(ratio "${W[$row]}" "${W[sox]}")" "$one"
done
echo
echo "| case | tool | wall s | CPU s | wall vs sox | CPU vs sox |"
echo "|---|---|---:|---:|---:|---:|"
for row in batch-pelvane batch-sox; do
  label="pelvane, one batch (--batch, 2 workers)"
  [[ $row == batch-sox ]] && label="sox, one by one"
  printf '| 100 files of 2 s | %s | %.2f | %.2f | %s | %s |\n' "$label" "${W[$row]}" "${C[$row]}" \
    "$(ratio "${W[$row]}" "${W[batch-sox]}")" "$(ratio "${C[$row]}" "${C[batch-sox]}")"
done
echo
echo "| case | preset (all processors) | wall s | CPU s | peak MiB | wall vs sox | CPU vs sox |"
echo "|---|---|---:|---:|---:|---:|---:|"
for row in "pelvane-$all" quality-high quality-best sox; do
  label=${row#quality-}
  [[ $row == pelvane-* ]] && label=standard
  [[ $row == sox ]] && label="sox rate -v"
  printf '| 180 s 44100 → 48000 | %s | %.2f | %.2f | %.1f | %s | %s |\n' "$label" "${W[$row]}" \
    "${C[$row]}" "$(awk -v k="${M[$row]}" 'BEGIN { print k / 1024 }')" \
    "$(ratio "${W[$row]}" "${W[sox]}")" "$(ratio "${C[$row]}" "${C[sox]}")"
done
