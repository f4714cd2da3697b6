#!/usr/bin/env bash
# The presets against other resamplers: the same signals through every peer
# installed and every pelvane-cli preset, measured alike by bench/peers.py,
# timed alike on one generated 180 s stereo file.
#
# Usage: bench/peers.sh [RUNS] [BUILD_DIR] [PNG]
#   RUNS       timed runs per tool and case (default 5), alternating tools
#   BUILD_DIR  where pelvane-cli is (default build)
#   PNG        the grid of spectrograms of the sweep outputs
#              (default bench/peers.png)
#
# Cases: 96000 -> 44100 and 44100 -> 48000 Hz, 32-bit float in and out.
# Peers: sox rate -v and rate -h, ffmpeg's own resampler at its defaults and
# its soxr resampler at precision 28, libsamplerate's best sinc
# (sndfile-resample -c 0) and zita-resampler; those not installed are left
# out (bash scripts/install-deps.sh --bench installs them all).
# Prints one Markdown table: the figures of bench/peers.py, then the median
# processor time (user + system) and wall time of the 180 s file and their
# ratios to sox rate -v's from the same runs. Set PELVANE_BENCH_SECONDS for
# a shorter timed file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
build=${2:-$root/build}
png=${3:-$root/bench/peers.png}
seconds=${PELVANE_BENCH_SECONDS:-180}
cli="$build/pelvane-cli"
py=/usr/bin/python3
analysis="$root/bench/peers.py"
[[ -x "$cli" ]] || { echo "build first: scripts/build.sh $build" >&2; exit 2; }
"$py" -c 'import numpy, matplotlib' 2>/dev/null ||
  { echo "needs python3-numpy and python3-matplotlib (scripts/install-deps.sh --bench)" >&2; exit 2; }
command -v sox >/dev/null || { echo "needs sox" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

have() { command -v "$1" >/dev/null 2>&1; }
has_soxr() { ffmpeg -hide_banner -h filter=aresample 2>/dev/null | grep -q soxr; }

tools=("sox -v" "sox -h")
if have ffmpeg; then tools+=("ffmpeg swr"); fi
if have ffmpeg && has_soxr; then tools+=("ffmpeg soxr p28"); fi
if have sndfile-resample; then tools+=("libsamplerate best"); fi
if have zita-resampler; then tools+=("zita-resampler"); fi
tools+=("pelvane standard" "pelvane high" "pelvane best")

# command_for TOOL IN OUT RATE: one conversion to 32-bit float at RATE.
command_for() {
  local tool=$1 in=$2 out=$3 rate=$4
  case $tool in
    "sox -v") echo "sox $in -e floating-point -b 32 $out rate -v $rate" ;;
    "sox -h") echo "sox $in -e floating-point -b 32 $out rate -h $rate" ;;
    "ffmpeg swr") echo "ffmpeg -nostdin -loglevel error -y -i $in -af aresample=$rate -c:a pcm_f32le $out" ;;
    "ffmpeg soxr p28")
      echo "ffmpeg -nostdin -loglevel error -y -i $in -af aresample=$rate:resampler=soxr:precision=28 -c:a pcm_f32le $out" ;;
    "libsamplerate best") echo "sndfile-resample --no-normalize -to $rate -c 0 $in $out" ;;
    "zita-resampler") echo "zita-resampler --wav --float --rate $rate $in $out" ;;
    "pelvane "*) echo "$cli -q --quality ${tool#pelvane } --float -r $rate --replace -o $out $in" ;;
  esac
}

slug() { tr -c 'a-z0-9\n' '_' <<<"$1"; }

cases=("96000 44100" "44100 48000")
declare -A figures
plot_args=()
for c in "${cases[@]}"; do
  read -r from to <<<"$c"
  signals="$work/signals$from"
  mkdir -p "$signals"
  "$py" "$analysis" gen "$from" "$signals"
  for t in "${tools[@]}"; do
    prefix="$work/$(slug "$t")-$from-$to-"
    for s in sweep tone impulse; do
      bash -c "$(command_for "$t" "$signals/$s.wav" "$prefix$s.wav" "$to")" >/dev/null 2>&1 ||
        { echo "$t failed on $s, $from -> $to" >&2; continue 2; }
    done
    figures["$from>$to|$t"]=$("$py" "$analysis" measure "$from" "$signals" "$prefix")
    plot_args+=("$t, $from → $to=$prefix" "$from")
  done
done
"$py" "$analysis" plot "$png" "${plot_args[@]}"

# time_one CMD: prints "wall cpu" of one run.
time_one() {
  local tf="$work/time.txt"
  /usr/bin/time -f '%e %U %S' -o "$tf" bash -c "$1" >/dev/null 2>&1 || { echo "fail"; return; }
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$tf"
}
median() { sort -n | awk '{ a[NR] = $1 } END { if (NR == 0) { print "nan"; exit } print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

declare -A wall cpu
for c in "${cases[@]}"; do
  read -r from to <<<"$c"
  long="$work/long$from.wav"
  sox -n -r "$from" -c 2 -e floating-point -b 32 "$long" synth "$seconds" sine 20:20000 sine 20000:20 gain -3
  out="$work/long-out.wav"
  for ((r = 0; r < runs; r++)); do
    for t in "${tools[@]}"; do
      rm -f "$out"
      m=$(time_one "$(command_for "$t" "$long" "$out" "$to")")
      [[ $m == fail ]] && continue
      read -r w u <<<"$m"
      wall["$from>$to|$t"]+="$w "
      cpu["$from>$to|$t"]+="$u "
    done
  done
  rm -f "$long" "$out"
done

field() { tr ' ' '\n' <<<"$1" | sed -n "s/^$2=//p"; }
med() { tr ' ' '\n' <<<"${2:-}" | grep . | median; }

echo "| case | tool | -3 dB Hz | ripple dB to 20 kHz | -100 dB from Hz | worst alias dB | THD+N dB | ringing ms | phase ° | CPU s | wall s | CPU vs sox -v | wall vs sox -v |"
echo "|---|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|"
for c in "${cases[@]}"; do
  read -r from to <<<"$c"
  sc=$(med x "${cpu[$from>$to|sox -v]:-}")
  sw=$(med x "${wall[$from>$to|sox -v]:-}")
  for t in "${tools[@]}"; do
    f=${figures["$from>$to|$t"]:-}
    [[ -n "$f" ]] || continue
    u=$(med x "${cpu[$from>$to|$t]:-}")
    w=$(med x "${wall[$from>$to|$t]:-}")
    awk -v c="$from → $to" -v t="$t" -v m3="$(field "$f" m3db_hz)" -v rp="$(field "$f" ripple_db)" \
      -v st="$(field "$f" stop_hz)" -v al="$(field "$f" alias_db)" -v th="$(field "$f" thdn_db)" \
      -v ri="$(field "$f" ringing_ms)" -v ph="$(field "$f" phase_deg)" \
      -v u="$u" -v w="$w" -v sc="$sc" -v sw="$sw" 'BEGIN {
      rc = (sc > 0 && u != "nan") ? sprintf("%.2f", u / sc) : "–";
      rw = (sw > 0 && w != "nan") ? sprintf("%.2f", w / sw) : "–";
      printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %.2f | %.2f | %s | %s |\n",
        c, t, m3, rp, st, al, th, ri, ph, u, w, rc, rw }'
  done
done
echo
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(date -u '+%Y-%m-%d %H:%M UTC'); timed on $seconds s of stereo float, median of $runs alternating runs; $(sox --version 2>&1 | sed 's/.*SoX v/SoX /')."
