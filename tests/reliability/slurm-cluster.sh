#!/usr/bin/env bash
# A Slurm cluster of three nodes on this one host, for the tests of the job
# array script: a munge daemon, slurmctld and three slurmd (n1, n2, n3), all
# with their configuration, sockets, spool, state and logs in DIR.
#
#   slurm-cluster.sh start DIR   start the daemons, wait until the nodes are idle
#   slurm-cluster.sh stop DIR    cancel the cluster's jobs, stop its daemons
#
# Needs root (the daemons run as root, munged as the munge user) and the
# Debian packages slurm-wlm and munge. After start, SLURM_CONF=DIR/slurm.conf
# points sbatch, squeue, scontrol and sinfo at this cluster. Each daemon's
# pid and start time are kept in DIR/pids ("slurmd:n1 PID START" a line);
# stop ends exactly those processes, each only while its pid still has the
# start time recorded, and never looks for daemons by name. Every finished job (and each attempt of
# a requeued one) leaves a line in DIR/jobcomp.txt with its state and exit
# code: the cluster has no accounting, so sacct does not answer.
#
# The timeouts are short so that a node that stops answering is marked down,
# and its jobs requeued, within seconds, and a job over its time limit is
# stopped two seconds after its SIGTERM.
set -euo pipefail

usage() {
  echo "usage: $0 start|stop DIR" >&2
  exit 2
}
[[ $# -eq 2 ]] || usage
action=$1
dir=$2
nodes=(n1 n2 n3)
# CPUs per node: the array script asks for two per task, and the nodes
# claim them whatever the host has (config_overrides), so a 2-core host
# runs three tasks at a time too.
cpus_per_node=2

fail() {
  echo "slurm-cluster: $*" >&2
  exit 1
}

# The start time of a process (field 22 of /proc/PID/stat, in clock ticks
# since boot), empty when it is gone or a zombie: with the pid it names one
# process, never a later one that took its pid.
start_time_of() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  # The fields after the command's name, which is in parentheses.
  read -r -a fields <<<"${stat##*) }"
  [[ ${fields[0]} != Z ]] || return 0
  echo "${fields[19]}"
}

record() {  # record NAME PID
  local started
  started=$(start_time_of "$2")
  [[ -n $started ]] || fail "$1 (pid $2) ended at once; see the logs in $dir"
  echo "$1 $2 $started" >>"$dir/pids"
}

# A TCP port of 127.0.0.1 that nothing listens on, from a range the
# system does not hand out to outgoing connections.
free_port() {
  local port
  for _ in $(seq 200); do
    port=$((20000 + RANDOM % 12000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && ! grep -qx "$port" "$dir/ports" 2>/dev/null; then
      echo "$port" >>"$dir/ports"
      echo "$port"
      return 0
    fi
  done
  fail "no free TCP port found"
}

wait_for() {  # wait_for SECONDS DESCRIPTION COMMAND...
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || fail "$what after $seconds s (logs in $dir)"
    sleep 0.2
  done
}

start_munge() {
  # /run/munge is where munge keeps its files by default; the package's
  # install made no daemon start here, so nothing has made it yet.
  install -d -o munge -g munge -m 0755 /run/munge
  install -d -o munge -g munge -m 0755 "$dir/munge"
  if [[ ! -s "$dir/munge/munge.key" ]]; then
    if [[ -s /etc/munge/munge.key ]]; then
      install -o munge -g munge -m 0400 /etc/munge/munge.key "$dir/munge/munge.key"
    else
      runuser -u munge -- mungekey --create --keyfile="$dir/munge/munge.key"
    fi
  fi
  # munged refuses a socket folder that other users may write to, so the
  # socket lives in a folder of its own.
  install -d -o munge -g munge -m 0755 "$dir/munge/run"
  runuser -u munge -- munged --socket="$dir/munge/run/munge.socket" \
    --key-file="$dir/munge/munge.key" --pid-file="$dir/munge/run/munged.pid" \
    --log-file="$dir/munge/munged.log" --seed-file="$dir/munge/munged.seed" \
    || fail "munged did not start: $(tail -3 "$dir/munge/munged.log" 2>/dev/null)"
  wait_for 10 "munged wrote no pid file" test -s "$dir/munge/run/munged.pid"
  record munged "$(cat "$dir/munge/run/munged.pid")"
}

write_config() {
  local ctld_port node_lines="" node
  ctld_port=$(free_port)
  for node in "${nodes[@]}"; do
    node_lines+="NodeName=$node NodeHostname=localhost NodeAddr=127.0.0.1 Port=$(free_port) CPUs=$cpus_per_node RealMemory=1000 State=UNKNOWN"$'\n'
  done
  mkdir -p "$dir/state" "$dir/log"
  for node in "${nodes[@]}"; do mkdir -p "$dir/spool/$node"; done
  cat >"$dir/slurm.conf" <<EOF
ClusterName=pelvanetest
SlurmctldHost=localhost
SlurmctldPort=$ctld_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
# A requeued job may start again once the credentials of its first run
# have expired: 10 s rather than 120.
AuthInfo=socket=$dir/munge/run/munge.socket,cred_expire=10
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool/%n
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/spool/%n/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd-%n.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/filetxt
JobCompLoc=$dir/jobcomp.txt
SlurmdParameters=config_overrides
ReturnToService=2
JobRequeue=1
SlurmctldTimeout=10
SlurmdTimeout=5
MessageTimeout=5
InactiveLimit=0
KillWait=2
MinJobAge=300
Waittime=0
$node_lines
PartitionName=test Nodes=n[1-3] Default=YES MaxTime=INFINITE State=UP
EOF
}

start_slurm() {
  export SLURM_CONF="$dir/slurm.conf"
  # In the foreground (-D) behind &: $! is the daemon itself.
  slurmctld -D -i -f "$SLURM_CONF" >>"$dir/log/slurmctld.out" 2>&1 &
  record slurmctld $!
  local node
  for node in "${nodes[@]}"; do
    slurmd -D -N "$node" -f "$SLURM_CONF" >>"$dir/log/slurmd-$node.out" 2>&1 &
    record "slurmd:$node" $!
  done
}

nodes_idle() {
  local states
  states=$(sinfo -h -N -o '%N %t' 2>/dev/null) || return 1
  [[ $(grep -c ' idle$' <<<"$states") -eq ${#nodes[@]} ]]
}

start() {
  [[ $(id -u) -eq 0 ]] || fail "needs root (the daemons run as root)"
  local program
  for program in munged slurmctld slurmd sinfo; do
    command -v "$program" >/dev/null || fail "$program is missing (Debian packages munge, slurm-wlm)"
  done
  [[ ! -s "$dir/pids" ]] || fail "$dir/pids exists: stop that cluster first"
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  # munged must reach its folder inside DIR.
  chmod a+x "$dir"
  local started=$SECONDS
  : >"$dir/pids"
  trap 'rc=$?; if ((rc != 0)); then echo "slurm-cluster: start failed; stopping what started" >&2; stop; fi' EXIT
  start_munge
  write_config
  start_slurm
  wait_for 60 "the nodes are not idle" nodes_idle
  trap - EXIT
  echo "slurm-cluster: 3 nodes idle after $((SECONDS - started)) s; SLURM_CONF=$dir/slurm.conf"
}

stop_daemon() {  # stop_daemon PID START_TIME
  local pid=$1 started=$2
  [[ $(start_time_of "$pid") == "$started" ]] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    [[ $(start_time_of "$pid") == "$started" ]] || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

cancel_jobs() {
  local jobs
  scontrol update PartitionName=test State=DOWN 2>/dev/null || return 0
  jobs=$(squeue -h -o %A 2>/dev/null) || return 0
  [[ -n $jobs ]] || return 0
  # shellcheck disable=SC2086  # one argument per job id
  scancel $jobs 2>/dev/null || true
  for _ in $(seq 100); do
    [[ -z $(squeue -h -o %A 2>/dev/null) ]] && return 0
    sleep 0.2
  done
  echo "slurm-cluster: jobs still listed after 20 s: $(squeue -h -o '%i %T %N' | tr '\n' ' ')" >&2
}

stop() {
  [[ -f "$dir/pids" ]] || return 0
  export SLURM_CONF="$dir/slurm.conf"
  # Jobs first, while the daemons still answer, so that no job outlives
  # its slurmd.
  [[ -f "$SLURM_CONF" ]] && cancel_jobs
  # slurmd before slurmctld, munged last: each needs the next.
  local name pid started wanted
  for wanted in slurmd slurmctld munged; do
    while read -r name pid started; do
      if [[ ${name%%:*} == "$wanted" ]]; then stop_daemon "$pid" "$started"; fi
    done <"$dir/pids"
  done
  rm -f "$dir/pids"
}

case $action in
  start) start ;;
  stop) stop ;;
  *) usage ;;
esac
