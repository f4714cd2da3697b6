#!/usr/bin/env bash
# One task of a job array converting a list of WAV files on many machines.
#
#   sbatch --array=0-15 scripts/slurm-array.sh --slices 16 LIST OUT_DIR [pelvane-cli options...]
#
# LIST holds one input path per line (empty lines are ignored). The list is
# cut into --slices COUNT shares, fixed when the array is first submitted:
# share K holds the lines whose number (from 0, empty lines not counted)
# modulo COUNT is K, and task K of the array converts share K. A task's share
# depends only on its index and COUNT, never on which other tasks run with
# it, so after a failure the tasks that did not finish are submitted again
# alone with the same command (sbatch --array=3,7 ... --slices 16 ...) and
# each converts what its share still lacks.
#
# OUT_DIR must be a folder that every machine sees (shared storage) and
# should exist before the tasks start. Each file is converted by a
# pelvane-cli process of its own with --output-dir OUT_DIR and the options
# given; the output's exclusive creation keeps two tasks (or a rerun) from
# converting a file twice, a complete output is skipped, and one that a
# stopped or killed attempt left short is converted again.
#
# Outside Slurm, SLURM_ARRAY_TASK_ID can be set by hand to the share (another
# workload manager's task index maps onto it); unset, with no --slices, the
# one task takes the whole list. PELVANE_CLI names the program (default:
# pelvane-cli on PATH). Each call's SINC pool gets the task's CPUs
# (SLURM_CPUS_PER_TASK) unless PELVANE_THREADS is set; the bytes written are
# the same for any pool size.
#
# The log of a task (pelvane-ARRAYJOB_TASK.log) is appended to, so a task
# that Slurm requeued (its node failed) keeps its first attempt's lines; each
# attempt starts with a line naming the task, its share, the attempt and the
# node, and ends with a line giving its exit status.
#
# Exit status: 0 when every file of the share was converted or found done;
# otherwise the last non-zero status of pelvane-cli (1 for a refused or
# failed file), 143 (130) when the task was stopped by SIGTERM (SIGINT), as
# at a time limit, and 2 for a usage error.
#SBATCH --job-name=pelvane
#SBATCH --cpus-per-task=2
#SBATCH --output=pelvane-%A_%a.log
#SBATCH --open-mode=append
#SBATCH --requeue
set -uo pipefail

usage() {
  echo "usage: $0 [--slices COUNT] LIST OUT_DIR [pelvane-cli options...]" >&2
  exit 2
}

slices=
if [[ ${1:-} == --slices ]]; then
  [[ $# -ge 2 ]] || usage
  slices=$2
  shift 2
elif [[ ${1:-} == --slices=* ]]; then
  slices=${1#--slices=}
  shift
fi
[[ $# -ge 2 ]] || usage
list=$1
out_dir=$2
shift 2

if [[ -n $slices ]] && ! [[ $slices =~ ^[1-9][0-9]{0,8}$ ]]; then
  echo "$0: --slices $slices is not a count of 1 or more" >&2
  exit 2
fi
task=${SLURM_ARRAY_TASK_ID:-}
if [[ -z $task ]]; then
  # Not an array task: the one task takes share 0 of COUNT, the whole list
  # when no count is given.
  task=0
  slices=${slices:-1}
elif [[ -z $slices ]]; then
  # The array's own task count would change when only some tasks are
  # submitted again, and with it every share: the count is given instead.
  echo "$0: task $task of a job array needs --slices COUNT, the number of tasks of the whole array" >&2
  exit 2
fi
if ! [[ $task =~ ^[0-9]{1,9}$ ]] || ((task >= slices)); then
  echo "$0: task $task is not one of the $slices slices (0 to $((slices - 1)))" >&2
  exit 2
fi
if [[ ! -r $list ]]; then
  echo "$0: cannot read the list $list" >&2
  exit 1
fi

cli=${PELVANE_CLI:-pelvane-cli}
export PELVANE_THREADS=${PELVANE_THREADS:-${SLURM_CPUS_PER_TASK:-1}}

# A time limit or scancel sends SIGTERM to every process of the task: the
# pelvane-cli of the current file stops and leaves a valid short output,
# which the next attempt converts again; the script then ends too.
stopped_by=
trap 'stopped_by=TERM' TERM
trap 'stopped_by=INT' INT

echo "pelvane task $task (share $task of $slices): job ${SLURM_JOB_ID:-none}," \
  "attempt $((${SLURM_RESTART_COUNT:-0} + 1)) on ${SLURMD_NODENAME:-$HOSTNAME}," \
  "started $(date -u '+%Y-%m-%dT%H:%M:%SZ')"

status=0
line_no=0
files=0
while IFS= read -r path || [[ -n $path ]]; do
  [[ -z $path ]] && continue
  if ((line_no % slices == task)); then
    "$cli" --output-dir "$out_dir" "$@" -- "$path"
    rc=$?
    files=$((files + 1))
    ((rc != 0)) && status=$rc
  fi
  line_no=$((line_no + 1))
  case $stopped_by in
    TERM) status=143 && break ;;
    INT) status=130 && break ;;
  esac
done <"$list"

echo "pelvane task $task: files of its share: $files, exit status $status" \
  "${stopped_by:+(stopped by SIG$stopped_by) }at $(date -u '+%Y-%m-%dT%H:%M:%SZ')"
exit "$status"
