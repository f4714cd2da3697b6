#!/usr/bin/env python3
"""The frequency response of a shaped SINC sum's design alone, in double.

Usage: python3 bench/design_response.py BETA,CUTOFF,TAPS [BETA,CUTOFF,TAPS ...]

The design is the continuous kernel the engine samples at each output
instant: cutoff * sinc(cutoff * t) times a Kaiser window of BETA reaching
TAPS periods of the lower rate on each side (t in periods of the lower
rate; a down-sampling counts its taps at the output rate, so this holds for
both directions). It is sampled 64 times per period and transformed; the
figures are fractions of the lower Nyquist frequency given in Hz at 44100
Hz: the -3 dB point, the ripple to 20 kHz, the highest level at or above
the lower Nyquist frequency (where every alias and image lands in the
output band) and the lowest frequency from which the response stays at or
below -160 dB.
"""
import sys

import numpy as np

NYQUIST_HZ = 22050.0
OVERSAMPLING = 64


def response_db(beta, cutoff, taps):
    t = np.arange(-taps * OVERSAMPLING, taps * OVERSAMPLING + 1) / OVERSAMPLING
    r = t / taps
    window = np.i0(beta * np.sqrt(np.clip(1 - r * r, 0, None))) / np.i0(beta)
    kernel = cutoff * np.sinc(cutoff * t) * window / OVERSAMPLING
    size = 1 << 22
    magnitude = np.abs(np.fft.rfft(kernel, size))
    fraction = np.arange(len(magnitude)) * OVERSAMPLING / size * 2  # of the lower Nyquist
    return fraction, 20 * np.log10(np.maximum(magnitude, 1e-300))


def main():
    for arg in sys.argv[1:]:
        beta, cutoff, taps = float(arg.split(",")[0]), float(arg.split(",")[1]), int(arg.split(",")[2])
        f, db = response_db(beta, cutoff, taps)
        hz = f * NYQUIST_HZ
        minus3 = hz[np.argmax(db < -3)]
        band = hz <= 20000
        ripple = db[band].max() - db[band].min()
        stop = db[(f >= 1.0) & (f < 8)].max()
        above = np.where((db > -160) & (f < 8))[0]
        from_hz = hz[above.max() + 1] if len(above) else 0.0
        print(f"beta {beta:g}, cut-off {cutoff:g}, {taps} taps: -3 dB {minus3:.0f} Hz, "
              f"ripple {ripple:.2g} dB, at or above Nyquist {stop:.1f} dB, "
              f"-160 dB from {from_hz:.0f} Hz")


if __name__ == "__main__":
    main()
