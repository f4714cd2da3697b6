#!/usr/bin/env python3
"""Seconds for pelvane.resample on 180 s of stereo float32 at 44100 -> 48000
Hz, at each quality preset, against the soxr module when it is installed,
else against sox converting the same samples written as a float WAV file
(with pelvane-cli on that file beside it, file to file as sox is).

Usage: bench/python_resample.py [BUILD_DIR] [REPEATS]
  BUILD_DIR  the build whose module (BUILD_DIR/python) and pelvane-cli are
             timed (default build)
  REPEATS    runs of each case, alternating between the tools (default 5)

Prints a Markdown table: the median wall seconds of each case over the
repeats, and each median's ratio to the reference tool's in the same run.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
REPEATS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
sys.path.insert(0, os.path.join(BUILD, "python"))

import pelvane  # noqa: E402

try:
    import soxr
except ImportError:
    soxr = None

IN_RATE, OUT_RATE, SECONDS = 44100, 48000, 180


def test_signal():
    """A stereo sweep with noise at -6 dBFS, float32."""
    rng = np.random.default_rng(1)
    t = np.arange(IN_RATE * SECONDS) / IN_RATE
    sweep = np.sin(2 * np.pi * (20 + 10000 * t / SECONDS) * t)
    x = np.stack([0.4 * sweep + 0.1 * rng.uniform(-1, 1, t.size),
                  0.4 * np.roll(sweep, 1000) + 0.1 * rng.uniform(-1, 1, t.size)], axis=1)
    return x.astype(np.float32)


def write_float_wav(path, x):
    raw = path + ".raw"
    x.tofile(raw)
    subprocess.run(["sox", "-t", "raw", "-e", "floating-point", "-b", "32", "-c", "2", "-r",
                    str(IN_RATE), raw, path], check=True)
    os.remove(raw)


def wall_seconds(run):
    start = time.perf_counter()
    run()
    return time.perf_counter() - start


def cases(x, work):
    """(name, reference name or None, run) of every case, the references first."""
    if soxr is not None:
        yield "soxr VHQ", None, lambda: soxr.resample(x, IN_RATE, OUT_RATE, quality="VHQ")
        yield "soxr HQ", None, lambda: soxr.resample(x, IN_RATE, OUT_RATE, quality="HQ")
        reference = {"best": "soxr VHQ", "high": "soxr HQ", "standard": "soxr HQ"}
    else:
        source = os.path.join(work, "in.wav")
        write_float_wav(source, x)
        out = os.path.join(work, "out.wav")

        def sox(flag):
            return lambda: subprocess.run(["sox", source, "-e", "floating-point", out, "rate",
                                           flag, str(OUT_RATE)], check=True)

        yield "sox rate -v (file)", None, sox("-v")
        yield "sox rate -h (file)", None, sox("-h")
        reference = {"best": "sox rate -v (file)", "high": "sox rate -h (file)",
                     "standard": "sox rate -h (file)"}
        for quality in ["standard", "high", "best"]:
            cli = os.path.join(BUILD, "pelvane-cli")
            yield (f"pelvane-cli --quality {quality} --float (file)", reference[quality],
                   lambda q=quality: subprocess.run(
                       [cli, "-q", "--replace", "--float", "--quality", q, "-r", str(OUT_RATE),
                        "-o", out, source], check=True))
    for quality in ["standard", "high", "best"]:
        yield (f"pelvane.resample quality={quality!r}", reference[quality],
               lambda q=quality: pelvane.resample(x, IN_RATE, OUT_RATE, q))


def main():
    x = test_signal()
    with tempfile.TemporaryDirectory(prefix="pelvane-bench-") as work:
        table = list(cases(x, work))
        times = {name: [] for name, _, _ in table}
        for _ in range(REPEATS):
            for name, _, run in table:
                times[name].append(wall_seconds(run))
    medians = {name: statistics.median(t) for name, t in times.items()}
    print(f"180 s stereo float32, {IN_RATE} -> {OUT_RATE} Hz, median of {REPEATS} runs, "
          f"{os.cpu_count()} processors, pelvane {pelvane.__version__}")
    print()
    print("| case | wall s | vs reference |")
    print("|---|---:|---:|")
    for name, reference, _ in table:
        ratio = "1.00" if reference is None else f"{medians[name] / medians[reference]:.2f}"
        against = "" if reference is None else f" ({reference})"
        print(f"| {name} | {medians[name]:.3f} | {ratio}{against} |")


if __name__ == "__main__":
    main()
