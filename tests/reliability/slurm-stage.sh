#!/usr/bin/env bash
# The job-array tests on a real Slurm cluster:
#
#   tests/reliability/slurm-stage.sh BUILD_DIR
#
# starts a cluster of three nodes on this host (slurm-cluster.sh) in a
# temporary folder, runs the SlurmArray tests of BUILD_DIR's suite on it and
# stops exactly the cluster's daemons again, also when a test fails or the
# stage is interrupted. When the cluster cannot start (not root, packages
# missing) the stage fails under CI (CI=true) and is skipped with a message
# elsewhere.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[[ $# -eq 1 ]] || {
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
}
build=$(cd "$1" && pwd)

cluster=$(mktemp -d "${TMPDIR:-/tmp}/pelvane-slurm.XXXXXX")
finish() {
  local rc=$?
  bash "$here/slurm-cluster.sh" stop "$cluster" || rc=1
  if ((rc == 0)); then rm -rf "$cluster"; else echo "slurm-stage: the cluster's logs are kept in $cluster/log" >&2; fi
  exit "$rc"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if ! bash "$here/slurm-cluster.sh" start "$cluster"; then
  if [[ ${CI:-} == true ]]; then
    echo "slurm-stage: FAILED: the Slurm cluster did not start" >&2
    exit 1
  fi
  echo "slurm-stage: skipped: the Slurm cluster did not start (needs root and the packages slurm-wlm and munge)" >&2
  exit 0
fi

cd "$build"
PELVANE_TEST_SLURM_DIR=$cluster ctest --output-on-failure --no-tests=error --timeout 900 -R '^SlurmArray\.'
