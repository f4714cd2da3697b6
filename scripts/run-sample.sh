#!/usr/bin/env bash
# The main job on a fresh machine: install what is missing, build, generate a
# sample recording and convert it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build"
out="$root/out"
mkdir -p "$out"
"$root/build/pelvane-wavgen" --rate 44100 --channels 2 --bits 16 --seconds 3 --sweep 20:20000 "$out/take1.wav"
echo "generated $out/take1.wav (3 s stereo 16-bit 44100 Hz sweep)"
echo
echo "--- header of the input, as the program reads it:"
"$root/build/pelvane-cli" --inspect "$out/take1.wav"
echo
echo "--- conversion to 48000 Hz (log lines of the worker):"
"$root/build/pelvane-cli" --verbose --replace --rate 48000 -o "$out/take1_b.wav" "$out/take1.wav"
echo
echo "--- header of the output:"
"$root/build/pelvane-cli" --inspect "$out/take1_b.wav"
