# The timing of the whole-program benchmarks, sourced by bench/threads.sh
# and bench/channels.sh: each needs $work (a scratch directory) and a
# function command_for ROW that prints the row's shell command.

# measure CMD: "wall cpu maxrss_kib" of one run.
measure() {
  local tf="$work/time.txt"
  /usr/bin/time -f '%e %U %S %M' -o "$tf" bash -c "$1" >/dev/null 2>&1 || { echo "fail"; return; }
  awk '{ printf "%.3f %.3f %d\n", $1, $2 + $3, $4 }' "$tf"
}
median() { sort -n | awk '{ a[NR] = $1 } END { if (NR == 0) { print "nan"; exit } print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
# med "V V V": the median of the values.
med() { tr ' ' '\n' <<<"$1" | grep -v '^$' | median; }

# run_rows RUNS ROW...: RUNS runs of every row, alternating between the rows;
# each row's wall seconds, CPU seconds and peak KiB, one value a run, in
# wall[ROW], cpu[ROW] and mem[ROW].
declare -A wall cpu mem
run_rows() {
  local runs=$1 r row w c m
  shift
  for ((r = 0; r < runs; ++r)); do
    for row in "$@"; do
      read -r w c m < <(measure "$(command_for "$row")")
      wall[$row]+="$w "
      cpu[$row]+="$c "
      mem[$row]+="$m "
    done
  done
}
