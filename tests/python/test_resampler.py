"""pelvane.Resampler: a stream cut into chunks anywhere gives the samples of
one call to pelvane.resample."""

import unittest

import numpy as np

import pelvane
from pelvane_testing import signal

FRAMES = 100_000


def chunk_lengths(name, frames, rng):
    """The lengths of one split of `frames` input frames."""
    if name == "one call":
        return [frames]
    if name == "single frames":
        return [1] * frames
    if name == "primes":
        cycle = [1, 2, 3, 5, 7, 4999, 32749, 32771, 65521]
        lengths, i = [], 0
        while sum(lengths) < frames:
            lengths.append(cycle[i % len(cycle)])
            i += 1
        return lengths
    if name == "random with empty chunks":
        return list(rng.integers(0, 40_000, size=12))
    raise ValueError(name)


def stream(resampler, x, lengths):
    """`x` fed to `resampler` in chunks of `lengths` (the rest in one), then
    flushed: the concatenated output."""
    outputs, at = [], 0
    for n in lengths:
        outputs.append(resampler.process(x[at:at + n]))
        at += n
    outputs.append(resampler.process(x[at:]))
    outputs.append(resampler.flush())
    return np.concatenate(outputs)


class ResamplerChunksTest(unittest.TestCase):
    CASES = [
        # dtype, channels, in rate, out rate, settings, splits
        (np.int16, 2, 44100, 48000, {"quality": "best", "dither": True},
         ["one call", "primes", "random with empty chunks"]),
        (np.int16, 1, 48000, 44100, {"quality": "standard", "exact_length": False},
         ["primes", "random with empty chunks"]),
        (np.float32, 2, 44100, 48000, {"quality": "high"}, ["primes", "random with empty chunks"]),
        (np.float32, 3, 96000, 44100, {}, ["random with empty chunks"]),
        (np.float64, 1, 22050, 44100, {"quality": "standard"}, ["primes"]),
    ]

    def test_any_split_gives_the_samples_of_one_call(self):
        rng = np.random.default_rng(7)
        for dtype, channels, in_rate, out_rate, settings, splits in self.CASES:
            x = signal(FRAMES, channels, dtype)
            whole = pelvane.resample(x, in_rate, out_rate, **settings)
            for split in splits:
                with self.subTest(dtype=dtype.__name__, channels=channels, in_rate=in_rate,
                                  out_rate=out_rate, split=split, **settings):
                    r = pelvane.Resampler(in_rate, out_rate, channels, dtype=dtype, **settings)
                    got = stream(r, x, chunk_lengths(split, FRAMES, rng))
                    self.assertEqual(got.dtype, dtype)
                    self.assertEqual(got.shape, whole.shape)
                    self.assertEqual(got.tobytes(), whole.tobytes())

    def test_single_frames_give_the_samples_of_one_call(self):
        x = signal(3000, 2, np.int16)
        whole = pelvane.resample(x, 44100, 48000, quality="standard")
        r = pelvane.Resampler(44100, 48000, 2, quality="standard", dtype="int16")
        got = stream(r, x, chunk_lengths("single frames", 3000, None))
        self.assertEqual(got.tobytes(), whole.tobytes())


class ResamplerRulesTest(unittest.TestCase):
    def test_chunks_are_frames_of_its_channels_and_dtype(self):
        mono = pelvane.Resampler(44100, 48000, 1, dtype=np.float32)
        self.assertEqual(mono.process(np.zeros(441, dtype=np.float32)).ndim, 1)
        self.assertEqual(mono.process(np.zeros((441, 1), dtype=np.float32)).shape[1:], (1,))
        stereo = pelvane.Resampler(44100, 48000, 2, dtype="float32")
        self.assertEqual(stereo.process(np.zeros((441, 2), dtype=np.float32)).shape[1:], (2,))
        self.assertEqual(stereo.flush().shape[1:], (2,))
        for settings, chunk, words in [
            ((44100, 48000, 2), np.zeros(441, dtype=np.float32), "channels"),
            ((44100, 48000, 2), np.zeros((441, 3), dtype=np.float32), "channels"),
            ((44100, 48000, 1), np.zeros(441, dtype=np.float64), "float64"),
        ]:
            with self.subTest(settings=settings, shape=chunk.shape, dtype=chunk.dtype):
                r = pelvane.Resampler(*settings, dtype=np.float32)
                with self.assertRaisesRegex(ValueError, words):
                    r.process(chunk)

    def test_nothing_follows_the_flush(self):
        r = pelvane.Resampler(44100, 48000, 1)
        r.process(np.zeros(100, dtype=np.float32))
        r.flush()
        with self.assertRaisesRegex(ValueError, "flush"):
            r.process(np.zeros(100, dtype=np.float32))
        with self.assertRaisesRegex(ValueError, "flush"):
            r.flush()

    def test_bad_settings_raise_value_error(self):
        for args, kwargs, words in [
            ((0, 48000, 1), {}, "in_rate"),
            ((44100, 0, 1), {}, "out_rate"),
            ((44100, 48000, 0), {}, "channels"),
            ((44100, 48000, 1), {"quality": "low"}, "low"),
            ((44100, 48000, 1), {"dtype": np.int32}, "int32"),
        ]:
            with self.subTest(args=args, kwargs=kwargs):
                with self.assertRaisesRegex(ValueError, words):
                    pelvane.Resampler(*args, **kwargs)

    def test_settings_are_read_back(self):
        r = pelvane.Resampler(44100, 48000, 2, quality="high", dtype=np.int16)
        self.assertEqual((r.in_rate, r.out_rate, r.channels, r.quality, r.dtype),
                         (44100, 48000, 2, "high", np.dtype(np.int16)))


if __name__ == "__main__":
    unittest.main()
