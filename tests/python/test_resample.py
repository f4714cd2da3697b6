"""pelvane.resample against pelvane-cli's conversion of the same samples
written as a WAV file, and the rules of its types and shapes."""

import itertools
import tracemalloc
import unittest

import numpy as np

import pelvane
from pelvane_testing import WorkFolder, cli_samples, cli_samples_per_channel, signal

# Long enough for the engine to read several blocks and to split its sums
# into ranges on the pool.
FRAMES = 100_000


class ResampleMatchesCliTest(WorkFolder):
    """The module's samples are those of the file conversion: byte for byte
    for int16, exactly the float32 samples of --float for float input."""

    CASES = [
        # dtype, channels, in rate, out rate, settings
        (np.int16, 2, 44100, 48000, {}),
        (np.int16, 1, 48000, 44100, {"quality": "standard"}),
        (np.int16, 2, 44100, 48000, {"quality": "high", "dither": True}),
        (np.int16, 1, 44100, 96000, {"dither": True}),
        (np.int16, 3, 48000, 44100, {"quality": "standard"}),
        (np.int16, 1, 44100, 22050, {"exact_length": False}),
        (np.int16, 2, 44100, 44100, {"quality": "standard", "exact_length": False}),
        (np.float32, 2, 44100, 48000, {}),
        (np.float32, 1, 96000, 44100, {"quality": "high"}),
        (np.float32, 2, 22050, 88200, {"quality": "standard"}),
        (np.float64, 1, 44100, 48000, {}),
        (np.float64, 2, 48000, 32000, {"quality": "high", "exact_length": False}),
    ]

    def test_samples_equal_the_file_conversion(self):
        for dtype, channels, in_rate, out_rate, settings in self.CASES:
            with self.subTest(dtype=dtype.__name__, channels=channels, in_rate=in_rate,
                              out_rate=out_rate, **settings):
                x = signal(FRAMES, channels, dtype)
                got = pelvane.resample(x, in_rate, out_rate, **settings)
                if settings.get("dither") or channels > 2:
                    # Each channel takes the dither of a mono file; the
                    # command line reads one or two channels.
                    expected = cli_samples_per_channel(self, x, in_rate, out_rate, **settings)
                else:
                    expected = cli_samples(self, x, in_rate, out_rate, **settings)
                self.assertEqual(got.dtype, x.dtype)
                self.assertEqual(got.shape, expected.shape)
                if dtype == np.int16:
                    self.assertEqual(got.tobytes(), expected.tobytes())
                else:
                    # float64 output holds the float32 samples the file has.
                    np.testing.assert_array_equal(got, expected.astype(dtype))

    def test_exact_length_is_the_duration_at_the_output_rate(self):
        for frames, in_rate, out_rate in [(44100, 44100, 48000), (1000, 48000, 44100),
                                          (7, 8000, 192000), (1, 44100, 48000)]:
            with self.subTest(frames=frames, in_rate=in_rate, out_rate=out_rate):
                y = pelvane.resample(np.zeros(frames), in_rate, out_rate)
                self.assertEqual(y.shape, (round(frames * out_rate / in_rate),))


class ResampleTypesTest(unittest.TestCase):
    """The dtype and shape of the output follow the input's."""

    def test_dtype_and_shape_follow_the_input(self):
        for dtype, shape in itertools.product(
                [np.int16, np.float32, np.float64], [(4410,), (4410, 1), (4410, 2), (4410, 3)]):
            with self.subTest(dtype=dtype.__name__, shape=shape):
                y = pelvane.resample(np.zeros(shape, dtype=dtype), 44100, 48000)
                self.assertEqual(y.dtype, dtype)
                self.assertEqual(y.shape, (4800,) + shape[1:])
                self.assertTrue(y.flags.c_contiguous)
                self.assertTrue(y.flags.writeable)

    def test_each_channel_is_converted_as_if_alone(self):
        for dtype in [np.int16, np.float32]:
            with self.subTest(dtype=dtype.__name__):
                x = signal(FRAMES, 3, dtype)
                y = pelvane.resample(x, 44100, 48000, dither=dtype == np.int16)
                for c in range(3):
                    alone = pelvane.resample(x[:, c].copy(), 44100, 48000,
                                             dither=dtype == np.int16)
                    np.testing.assert_array_equal(y[:, c], alone)

    def test_any_layout_gives_the_same_samples(self):
        x = signal(20_000, 2, np.float32)
        contiguous = pelvane.resample(x, 44100, 48000)
        for layout in [np.asfortranarray(x), np.repeat(x, 2, axis=0)[::2],
                       x.astype(x.dtype.newbyteorder(">"))]:
            np.testing.assert_array_equal(pelvane.resample(layout, 44100, 48000), contiguous)

    def test_empty_input_gives_empty_output(self):
        for shape in [(0,), (0, 2)]:
            y = pelvane.resample(np.zeros(shape, dtype=np.float32), 44100, 48000)
            self.assertEqual(y.shape, shape)

    def test_a_contiguous_input_is_read_in_place(self):
        # numpy reports its buffers to tracemalloc; the output is the
        # module's own buffer, handed over without a copy. Converting a
        # contiguous array allocates no array of its size; a strided one is
        # first copied, which the same measure shows.
        x = np.zeros((2_000_000, 2), dtype=np.float32)
        strided = np.zeros((2_000_000, 4), dtype=np.float32)[:, ::2]
        for array, copied in [(x, False), (strided, True)]:
            with self.subTest(copied=copied):
                tracemalloc.start()
                pelvane.resample(array, 48000, 48000, quality="standard")
                _, peak_bytes = tracemalloc.get_traced_memory()
                tracemalloc.stop()
                if copied:
                    self.assertGreaterEqual(peak_bytes, array.nbytes)
                else:
                    self.assertLess(peak_bytes, array.nbytes // 10)


class ResampleErrorsTest(unittest.TestCase):
    """Settings and arrays the conversion cannot take are ValueError or
    TypeError, with the reason."""

    def test_bad_settings_raise_value_error(self):
        x = np.zeros(100, dtype=np.float32)
        for args, kwargs, words in [
            ((x, 0, 48000), {}, "in_rate"),
            ((x, 44100, -1), {}, "out_rate"),
            ((x, 44100, 2**31), {}, "out_rate"),
            ((x, 44100, 48000, "medium"), {}, "medium"),
            ((np.zeros((10, 2, 2)), 44100, 48000), {}, "dimensions"),
            ((np.zeros((10, 0)), 44100, 48000), {}, "channel"),
            ((np.zeros(10, dtype=np.int32), 44100, 48000), {}, "int32"),
            ((np.zeros(10, dtype=np.complex64), 44100, 48000), {}, "complex64"),
        ]:
            with self.subTest(args=args[1:], kwargs=kwargs):
                with self.assertRaisesRegex(ValueError, words):
                    pelvane.resample(*args, **kwargs)

    def test_sequences_are_taken_as_arrays(self):
        y = pelvane.resample([0.0] * 441, 44100, 48000)
        self.assertEqual((y.dtype, y.shape), (np.float64, (480,)))
        with self.assertRaisesRegex(ValueError, "dtype"):
            pelvane.resample(["a", "b"], 44100, 48000)

    def test_the_options_are_keywords(self):
        with self.assertRaises(TypeError):
            pelvane.resample(np.zeros(10), 44100, 48000, "best", True)


if __name__ == "__main__":
    unittest.main()
