#!/usr/bin/env bash
# Whole-program comparison: times pelvane-cli at its defaults against other
# resamplers on one generated 180 s stereo 16-bit 44100 Hz file.
#
# Usage: bench/compare.sh [RUNS] [BUILD_DIR]
#   RUNS       runs per tool and case (default 5), alternating between tools
#   BUILD_DIR  where pelvane-cli and pelvane-wavgen are (default build-bench)
#
# Prints a Markdown table: median wall time, CPU time (user + system) and
# peak resident memory per tool and case, and pelvane's ratios against
# `sox rate -v`. Set PELVANE_BENCH_SECONDS for a shorter file, and
# PELVANE_BENCH_CPUS="0-3" runs every command under `taskset -c 0-3`, as on
# a machine of that many processors (pelvane-cli sizes its pool from the
# processors it may use).
# sox-loaded (first case only, among the alternating runs) is sox run as
# many times at once as there are processors, its CPU time per copy: what a
# full load costs the machine itself (shared caches, a host's sibling
# threads, lower clocks), which a one-thread run of sox does not pay and
# pelvane's run on every processor does. Its wall time is that of all the
# copies; only its CPU ratio is shown. pelvane-1t-loaded is the same for
# pelvane-cli on one thread: set against pelvane's run on every processor,
# it tells the machine's share of that run's extra CPU time from the share
# of splitting each block among the threads.
# pelvane-high and pelvane-best are pelvane-cli with --quality high and best.
# pelvane-1t is pelvane-cli on one thread (PELVANE_THREADS=1). With
# PELVANE_BENCH_PLAIN=1 the plain reference kernels (PELVANE_PLAIN=1, one
# thread, about real time) are timed once on the first case, and the
# speed-up of the fast engine on one thread over them is printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
build=${2:-$root/build-bench}
seconds=${PELVANE_BENCH_SECONDS:-180}
cli="$build/pelvane-cli"
gen="$build/pelvane-wavgen"
[[ -x "$cli" && -x "$gen" ]] || { echo "build first: scripts/build.sh $build -DPELVANE_BENCH=ON" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
in44="$work/in44100.wav"
in48="$work/in48000.wav"
in96="$work/in96000.wav"
"$gen" --rate 44100 --channels 2 --bits 16 --seconds "$seconds" --sweep 20:20000 --level -3 "$in44"
"$gen" --rate 48000 --channels 2 --bits 16 --seconds "$seconds" --sweep 20:20000 --level -3 "$in48"
"$gen" --rate 96000 --channels 2 --bits 16 --seconds "$seconds" --sweep 20:20000 --level -3 "$in96"

tools=(pelvane pelvane-high pelvane-best pelvane-1t pelvane-1t-loaded sox sox-loaded sndfile-resample ffmpeg)
have() { command -v "$1" >/dev/null 2>&1; }

# run TOOL IN OUT RATE: the command line of one conversion.
command_for() {
  local tool=$1 in=$2 out=$3 rate=$4
  case $tool in
    pelvane) echo "$cli -q -r $rate --replace -o $out $in" ;;
    pelvane-high) echo "$cli -q --quality high -r $rate --replace -o $out $in" ;;
    pelvane-best) echo "$cli -q --quality best -r $rate --replace -o $out $in" ;;
    pelvane-1t) echo "PELVANE_THREADS=1 $cli -q -r $rate --replace -o $out $in" ;;
    pelvane-1t-loaded)
      echo "for i in \$(seq $copies); do PELVANE_THREADS=1 $cli -q -r $rate --replace -o $out.\$i.wav $in & done; wait; rm -f $out.*.wav" ;;
    pelvane-plain) echo "PELVANE_PLAIN=1 PELVANE_THREADS=1 $cli -q -r $rate --replace -o $out $in" ;;
    sox) echo "sox -D $in -b 16 $out rate -v $rate" ;;
    sox-loaded)
      echo "for i in \$(seq $copies); do sox -D $in -b 16 $out.\$i.wav rate -v $rate & done; wait; rm -f $out.*.wav" ;;
    sndfile-resample) echo "sndfile-resample -to $rate -c 0 $in $out" ;;
    ffmpeg) echo "ffmpeg -nostdin -loglevel error -y -i $in -af aresample=$rate -c:a pcm_s16le $out" ;;
  esac
}

cpus=${PELVANE_BENCH_CPUS:-}
pin=()
if [[ -n "$cpus" ]]; then pin=(taskset -c "$cpus"); fi
copies=$("${pin[@]}" nproc)  # processors the runs may use

# measure CMD: prints "wall cpu maxrss_kib" of one run.
measure() {
  local tf="$work/time.txt"
  /usr/bin/time -f '%e %U %S %M' -o "$tf" "${pin[@]}" bash -c "$1" >/dev/null 2>&1 || { echo "fail"; return; }
  awk '{ printf "%.3f %.3f %d\n", $1, $2 + $3, $4 }' "$tf"
}

median() { sort -n | awk '{ a[NR] = $1 } END { if (NR == 0) { print "nan"; exit } print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

cases=("44100 48000 $in44" "48000 44100 $in48" "96000 44100 $in96" "44100 176400 $in44")
declare -A wall cpu mem
for c in "${cases[@]}"; do
  read -r from to in <<<"$c"
  for ((r = 0; r < runs; r++)); do
    for t in "${tools[@]}"; do
      if [[ $t != pelvane* ]] && ! have "${t%-loaded}"; then continue; fi
      if [[ $t == *-loaded && "$c" != "${cases[0]}" ]]; then continue; fi
      out="$work/out-$t.wav"
      rm -f "$out"
      m=$(measure "$(command_for "$t" "$in" "$out" "$to")")
      [[ $m == fail ]] && continue
      read -r w u k <<<"$m"
      if [[ $t == *-loaded ]]; then u=$(awk -v u="$u" -v n="$copies" 'BEGIN { printf "%.3f", u / n }'); fi
      key="$from>$to|$t"
      wall[$key]+="$w "
      cpu[$key]+="$u "
      mem[$key]+="$k "
    done
  done
done

if [[ "${PELVANE_BENCH_PLAIN:-0}" == 1 ]]; then
  read -r from to in <<<"${cases[0]}"
  m=$(measure "$(command_for pelvane-plain "$in" "$work/out-plain.wav" "$to")")
  if [[ $m != fail ]]; then
    read -r w u k <<<"$m"
    wall["$from>$to|pelvane-plain"]="$w "
    cpu["$from>$to|pelvane-plain"]="$u "
    mem["$from>$to|pelvane-plain"]="$k "
    tools+=(pelvane-plain)
  fi
fi

echo "| case | tool | wall s | CPU s | peak MiB | wall vs sox | CPU vs sox | memory vs sox |"
echo "|---|---|---:|---:|---:|---:|---:|---:|"
for c in "${cases[@]}"; do
  read -r from to in <<<"$c"
  sw=$(tr ' ' '\n' <<<"${wall[$from>$to|sox]:-}" | grep . | median)
  sc=$(tr ' ' '\n' <<<"${cpu[$from>$to|sox]:-}" | grep . | median)
  sm=$(tr ' ' '\n' <<<"${mem[$from>$to|sox]:-}" | grep . | median)
  for t in "${tools[@]}"; do
    key="$from>$to|$t"
    [[ -n "${wall[$key]:-}" ]] || continue
    w=$(tr ' ' '\n' <<<"${wall[$key]}" | grep . | median)
    u=$(tr ' ' '\n' <<<"${cpu[$key]}" | grep . | median)
    k=$(tr ' ' '\n' <<<"${mem[$key]}" | grep . | median)
    label=$t
    [[ $t == *-loaded ]] && label="${t%-loaded} ×$copies at once (CPU per copy)"
    awk -v c="$from → $to" -v t="$label" -v w="$w" -v u="$u" -v k="$k" -v sw="$sw" -v sc="$sc" -v sm="$sm" \
      -v loaded="$([[ $t == *-loaded ]] && echo 1 || echo 0)" 'BEGIN {
      rw = (sw > 0) ? sprintf("%.2f", w / sw) : "–"; rc = (sc > 0) ? sprintf("%.2f", u / sc) : "–";
      rm = (sm > 0) ? sprintf("%.2f", k / sm) : "–";
      if (loaded) { rw = "–"; rm = "–" }
      printf "| %s | %s | %.2f | %.2f | %.1f | %s | %s | %s |\n", c, t, w, u, k / 1024, rw, rc, rm }'
  done
done
if [[ -n "${wall[${cases[0]%% *}>$(cut -d' ' -f2 <<<"${cases[0]}")|pelvane-plain]:-}" ]]; then
  read -r from to in <<<"${cases[0]}"
  p=$(tr ' ' '\n' <<<"${wall[$from>$to|pelvane-plain]}" | grep . | median)
  f=$(tr ' ' '\n' <<<"${wall[$from>$to|pelvane-1t]}" | grep . | median)
  echo
  awk -v p="$p" -v f="$f" -v c="$from → $to" 'BEGIN { printf "Fast engine on one thread against the plain reference, %s: %.1f times faster (%.2f s against %.2f s).\n", c, p / f, f, p }'
fi
lk="${cases[0]%% *}>$(cut -d' ' -f2 <<<"${cases[0]}")"
med() { tr ' ' '\n' <<<"${cpu[$lk|$1]:-}" | grep . | median; }
# load_line LABEL TOOL: TOOL's copies run at once against TOOL alone, and
# pelvane on every processor against those copies.
load_line() {
  [[ -n "${cpu[$lk|$2-loaded]:-}" && -n "${cpu[$lk|$2]:-}" ]] || return 0
  echo
  awk -v t="$1" -v n="$copies" -v l="$(med "$2-loaded")" -v o="$(med "$2")" -v p="$(med pelvane)" \
    -v c="${lk/>/ → }" 'BEGIN {
    printf "%s, %s, %d copies at once: %.2f s CPU per copy, %.2f times its time alone; pelvane on %d threads: %.2f times that.\n", t, c, n, l, l / o, n, p / l }'
}
load_line sox sox
load_line "pelvane on one thread" pelvane-1t
echo
echo "Machine: $(nproc) cores${cpus:+ (the runs pinned to processors $cpus)}, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(date -u +%Y-%m-%d); $seconds s stereo 16-bit input, median of $runs runs."
