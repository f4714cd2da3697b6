#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and (with --bench) the
# benchmarks need. Safe to run again: packages already present are left alone.
# Uses sudo only when not running as root.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  libgtest-dev libgmock-dev
  libfltk1.3-dev fonts-ipafont-gothic libgtk2.0-0
  xvfb x11-apps x11-utils imagemagick xdotool
  sox libsndfile1-dev sndfile-programs
  bsdutils  # script: the progress line tested on a pseudo-terminal
  ffmpeg mediainfo
  parallel
  man-db desktop-file-utils
  slurm-wlm munge
  clang libclang-rt-14-dev clang-format
  pybind11-dev python3-dev python3-numpy
)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(libbenchmark-dev samplerate-programs time zita-resampler python3-matplotlib)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [[ ${#missing[@]} -eq 0 ]]; then
  echo "install-deps: all packages present"
  exit 0
fi

as_root=()
if [[ $(id -u) -ne 0 ]]; then as_root=(sudo); fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
