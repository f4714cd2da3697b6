"""What the module's tests share: signals, WAV files written by ffmpeg from
the same samples, pelvane-cli's conversion of them, and the data of its output.

The suite runs the tests with PYTHONPATH naming the build's module and this
folder, PELVANE_CLI the build's pelvane-cli and PELVANE_BINARY_DIR the build.
"""

import os
import struct
import subprocess
import tempfile
import unittest

import numpy as np

CLI = os.environ.get("PELVANE_CLI", "pelvane-cli")

# ffmpeg's raw input format and WAV codec of the module's sample types:
# each copies the samples as they are (sox would carry floats through its
# 32-bit integers).
_FFMPEG_FORMATS = {
    np.dtype(np.int16): ("s16le", "pcm_s16le"),
    np.dtype(np.float32): ("f32le", "pcm_f32le"),
    np.dtype(np.float64): ("f64le", "pcm_f64le"),
}


def signal(frames, channels, dtype, seed=1):
    """`frames` x `channels` of a chirp with noise, near full scale, as
    `dtype` (1-D for one channel): every frequency band and the clip path."""
    rng = np.random.default_rng(seed)
    t = np.arange(frames) / 44100.0
    columns = []
    for c in range(channels):
        chirp = np.sin(2 * np.pi * (200 + 9000 * t / max(t[-1], 1e-9)) * t * (1 + 0.1 * c))
        columns.append(0.7 * chirp + 0.25 * rng.uniform(-1, 1, frames))
    x = np.stack(columns, axis=1)
    if dtype == np.int16:
        x = np.round(x * 32767).astype(np.int16)
    else:
        x = x.astype(dtype)
    return x[:, 0].copy() if channels == 1 else x


class WorkFolder(unittest.TestCase):
    """A test case with a fresh temporary folder, `self.folder`."""

    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="pelvane-py-")
        self.folder = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def path(self, name):
        return os.path.join(self.folder, name)


def write_wav(path, x, rate):
    """`x` (frames, or frames x channels) written as a WAV file at `rate` Hz
    by ffmpeg from its raw bytes."""
    x = np.ascontiguousarray(x)
    channels = 1 if x.ndim == 1 else x.shape[1]
    raw = path + ".raw"
    x.astype(x.dtype.newbyteorder("<")).tofile(raw)
    raw_format, codec = _FFMPEG_FORMATS[x.dtype]
    subprocess.run(
        ["ffmpeg", "-v", "error", "-y", "-f", raw_format, "-ar", str(rate), "-ac", str(channels),
         "-i", raw, "-c:a", codec, "-bitexact", path],
        check=True)
    os.remove(raw)


def wav_data(path):
    """(rate Hz, channels, format tag, bits, the data chunk's bytes) of a WAV
    file, by a walk of its chunks; the tag of an extensible format is its
    sub-format's."""
    with open(path, "rb") as f:
        blob = f.read()
    assert blob[0:4] == b"RIFF" and blob[8:12] == b"WAVE", path
    chunks = {}
    at = 12
    while at + 8 <= len(blob):
        chunk_id, size = struct.unpack_from("<4sI", blob, at)
        chunks.setdefault(chunk_id, blob[at + 8:at + 8 + size])
        at += 8 + size + (size & 1)
    fmt = chunks[b"fmt "]
    tag, channels, rate, _, _, bits = struct.unpack_from("<HHIIHH", fmt)
    if tag == 0xFFFE:
        tag = struct.unpack_from("<H", fmt, 24)[0]
    return rate, channels, tag, bits, chunks[b"data"]


def cli_options(quality="best", exact_length=True, dither=False, float_output=False):
    """pelvane-cli's options for the module's settings."""
    options = ["--quality", quality]
    options.append("--exact-length" if exact_length else "--no-exact-length")
    options.append("--dither" if dither else "--no-dither")
    if float_output:
        options.append("--float")
    return options


def cli_convert(in_path, out_path, rate, options):
    """pelvane-cli's conversion of `in_path` to `out_path` at `rate` Hz."""
    subprocess.run([CLI, "-q", "--replace", "-r", str(rate), *options, "-o", out_path, in_path],
                   check=True)


def cli_samples(test, x, in_rate, out_rate, **settings):
    """The samples pelvane-cli makes of `x` written as a WAV file at
    `in_rate`, converted to `out_rate` with the module's `settings`: int16
    for int16 input, else float32 (the float output format), shaped as
    `x`."""
    source, target = test.path("cli_in.wav"), test.path("cli_out.wav")
    write_wav(source, x, in_rate)
    float_output = x.dtype != np.int16
    cli_convert(source, target, out_rate, cli_options(float_output=float_output, **settings))
    rate, channels, _, _, data = wav_data(target)
    test.assertEqual(rate, out_rate)
    samples = np.frombuffer(data, dtype="<f4" if float_output else "<i2")
    return samples.copy() if x.ndim == 1 else samples.reshape(-1, channels)


def cli_samples_per_channel(test, x, in_rate, out_rate, **settings):
    """cli_samples of each channel of `x` written as a mono file, stacked as
    the channels of `x`."""
    if x.ndim == 1:
        return cli_samples(test, x, in_rate, out_rate, **settings)
    return np.stack([cli_samples(test, x[:, c].copy(), in_rate, out_rate, **settings)
                     for c in range(x.shape[1])], axis=1)
