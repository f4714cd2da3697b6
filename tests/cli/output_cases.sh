#!/usr/bin/env bash
# A fixed set of conversions that covers every path of the engine (the SINC
# sum in general, at 2x and 4x and at equal rates, the FFT modes, the
# minimum-phase filter, the sin table, 24-bit input and output, the mono
# mix-down, the volume), so that two builds can be shown to write the same
# bytes.
#
#   output_cases.sh convert BUILD_DIR OUT_DIR     the outputs of BUILD_DIR's pelvane-cli
#   output_cases.sh compare OLD_BUILD NEW_BUILD   cmp every case between two builds
#   output_cases.sh record BUILD_DIR SUMS_FILE    store the outputs' SHA-256 sums
#   output_cases.sh check BUILD_DIR SUMS_FILE     compare the outputs with stored sums
#
# The inputs are generated with the build's own pelvane-wavgen; every output
# has an even number of data bytes.
set -euo pipefail

# name|pelvane-cli options|input
cases=(
  "sinc_up|-r 48000|s44"
  "sinc_down|-r 32000|s44"
  "sinc_2x|-r 88200|s44"
  "sinc_4x|-r 176400|s44"
  "same_rate_without_sum|-r 44100|s44"
  "same_rate_with_sum|-r 44100 --no-skip-same-rate|s44"
  "fft_mode0|-r 176400 --fft-4x --lpf-off|s44"
  "fft_mode1|-r 176400 --zero-fir-4x|s44"
  "fft_mode2|-r 176400 --zero-fc-4x|s44"
  "fft_mode3|-r 176400 --fft-4x|s44"
  "fft_mode4|-r 44100 --fft-same-rate|s44"
  "min_phase|-r 48000 --min-phase|s44"
  "sin_table|-r 48000 --sin-table 4096|s44"
  "lpf_off|-r 48000 --lpf-off|s44"
  "filter_settings|-r 48000 --sum-range 100 --attenuation 80 --passband 0.95|s44"
  "out24|-r 96000 --24bit|s44"
  "in24|-r 44100|s48_24"
  "in24_out24|-r 96000 --24bit|s48_24"
  "mono_mixdown|-r 48000 --mono|s44"
  "mono_input|-r 48000|m22"
  "volume|-r 48000 --volume -3.5|s44"
  "dither16|-r 48000 --dither|s44"
  "dither24_mono|-r 96000 --24bit --dither|m22"
  "quality_high|-r 48000 --quality high|s44"
  "quality_best_down|-r 44100 --quality best|s48_24"
)

make_inputs() {  # BUILD_DIR DIR
  local gen="$1/pelvane-wavgen"
  "$gen" --rate 44100 --channels 2 --bits 16 --seconds 2 --sweep 20:20000 "$2/s44.wav" >/dev/null
  "$gen" --rate 48000 --channels 2 --bits 24 --seconds 1 --tone 997 --level -1 "$2/s48_24.wav" >/dev/null
  "$gen" --rate 22050 --channels 1 --bits 16 --frames 22050 --tone 440 "$2/m22.wav" >/dev/null
}

convert() {  # BUILD_DIR OUT_DIR
  local build=$1 out=$2 entry name options input
  mkdir -p "$out/inputs"
  make_inputs "$build" "$out/inputs"
  for entry in "${cases[@]}"; do
    IFS='|' read -r name options input <<<"$entry"
    # shellcheck disable=SC2086 # the options are words
    "$build/pelvane-cli" -q --replace $options -o "$out/$name.wav" "$out/inputs/$input.wav"
  done
}

case "${1:-}" in
  convert)
    convert "$2" "$3"
    ;;
  compare)
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    convert "$2" "$work/old"
    convert "$3" "$work/new"
    status=0
    for entry in "${cases[@]}"; do
      name=${entry%%|*}
      if cmp -s "$work/old/$name.wav" "$work/new/$name.wav"; then
        echo "same      $name"
      else
        echo "DIFFERENT $name"
        status=1
      fi
    done
    exit $status
    ;;
  record | check)
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    convert "$2" "$work"
    sums=$(cd "$work" && for entry in "${cases[@]}"; do sha256sum "${entry%%|*}.wav"; done)
    if [[ $1 == record ]]; then
      printf '%s\n' "$sums" >"$3"
    else
      diff <(printf '%s\n' "$sums") "$3" && echo "all ${#cases[@]} outputs as stored"
    fi
    ;;
  *)
    sed -n '2,14p' "$0" >&2
    exit 2
    ;;
esac
