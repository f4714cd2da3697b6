#!/usr/bin/env bash
# One task of a job array converting a list of WAV files on many machines.
#
#   sbatch --array=0-15 scripts/slurm-array.sh LIST OUT_DIR [pelvane-cli options...]
#
# LIST holds one input path per line (empty lines are ignored); every task
# reads it whole and converts its own slice: the lines whose number (from 0)
# modulo the task count is the task's index in the array. OUT_DIR must be a
# folder that every machine sees (shared storage) and should exist before
# the tasks start. Each file is converted by a pelvane-cli process of its own
# with --output-dir OUT_DIR and the options given; the output's exclusive
# creation keeps two tasks (or a rerun) from converting a file twice.
#
# Outside Slurm, SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_MIN and
# SLURM_ARRAY_TASK_COUNT can be set by hand (another workload manager's task
# index maps onto them); unset, the one task takes the whole list.
# PELVANE_CLI names the program (default: pelvane-cli on PATH). Each call's
# SINC pool gets the task's CPUs (SLURM_CPUS_PER_TASK) unless PELVANE_THREADS
# is set; the bytes written are the same for any pool size.
#
# Exit status: 0 when every file of the slice was converted or skipped
# because its output exists; otherwise the last non-zero status of
# pelvane-cli (1 for a refused or failed file).
#SBATCH --job-name=pelvane
#SBATCH --cpus-per-task=2
#SBATCH --output=pelvane-%A_%a.log
set -uo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: $0 LIST OUT_DIR [pelvane-cli options...]" >&2
  exit 2
fi
list=$1
out_dir=$2
shift 2
cli=${PELVANE_CLI:-pelvane-cli}
export PELVANE_THREADS=${PELVANE_THREADS:-${SLURM_CPUS_PER_TASK:-1}}
task_count=${SLURM_ARRAY_TASK_COUNT:-1}
task_index=$(( ${SLURM_ARRAY_TASK_ID:-0} - ${SLURM_ARRAY_TASK_MIN:-0} ))
if (( task_count < 1 || task_index < 0 || task_index >= task_count )); then
  echo "$0: task ${SLURM_ARRAY_TASK_ID:-0} is not one of $task_count tasks" >&2
  exit 2
fi

status=0
line_no=0
while IFS= read -r path || [[ -n $path ]]; do
  [[ -z $path ]] && continue
  if (( line_no % task_count == task_index )); then
    "$cli" --output-dir "$out_dir" "$@" -- "$path"
    rc=$?
    (( rc != 0 )) && status=$rc
  fi
  line_no=$(( line_no + 1 ))
done <"$list"
exit "$status"
