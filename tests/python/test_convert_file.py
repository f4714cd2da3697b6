"""pelvane.convert_file writes the bytes pelvane-cli writes with the same
options, and reports its outcome and line; problems are exceptions."""

import fcntl
import os
import subprocess
import unittest

import numpy as np

import pelvane
from pelvane_testing import CLI, WorkFolder, cli_convert, signal, write_wav


class ConvertFileTest(WorkFolder):
    def tagged_input(self, name, gain=1.0):
        """A stereo WAV file of 100000 frames at 44100 Hz with bext and INFO
        chunks; at a gain of 1 its conversions clip."""
        plain, tagged = self.path("plain-" + name), self.path(name)
        x = signal(100_000, 2, np.float64) * gain
        write_wav(plain, np.round(x * 32767).astype(np.int16), 44100)
        subprocess.run(["sndfile-metadata-set", "--bext-description", "take 1",
                        "--bext-time-ref", "441000", "--str-title", "Night", plain, tagged],
                       check=True, stdout=subprocess.DEVNULL)
        return tagged

    # keyword options, pelvane-cli's options for them
    CASES = [
        ({}, []),
        ({"quality": "best"}, ["--quality", "best"]),
        ({"quality": "high", "dither": False, "exact_length": False},
         ["--quality", "high", "--no-dither", "--no-exact-length"]),
        ({"sample_format": "int24", "volume_db": -3.5}, ["--24bit", "--volume", "-3.5"]),
        ({"sample_format": "float32", "mono": True}, ["--float", "--mono"]),
        ({"keep_metadata": False, "threads": 1}, ["--no-metadata"]),
    ]

    def test_bytes_equal_the_command_line(self):
        source = self.tagged_input("take.wav")
        for options, cli in self.CASES:
            with self.subTest(**options):
                ours, theirs = self.path("ours.wav"), self.path("theirs.wav")
                for p in (ours, theirs):
                    if os.path.exists(p):
                        os.remove(p)
                result = pelvane.convert_file(source, ours, 48000, **options)
                cli_convert(source, theirs, 48000, cli)
                self.assertEqual(result.outcome, "converted")
                with open(ours, "rb") as a, open(theirs, "rb") as b:
                    self.assertEqual(a.read(), b.read())

    def cli_line(self, source, out_name, options):
        """pelvane-cli's result line for `source` converted to 48000 Hz into
        `out_name` in a folder of its own."""
        os.makedirs(self.path("cli"), exist_ok=True)
        return subprocess.run([CLI, "-r", "48000", "--replace", *options, "-o", self.path("cli/" + out_name),
                               source], check=True, capture_output=True,
                              text=True).stdout.strip()

    def test_the_result_has_the_line_of_the_command_line(self):
        for gain, options, cli in [(0.5, {}, []), (0.5, {"sample_format": "float32"}, ["--float"]),
                                   (1.0, {}, [])]:
            with self.subTest(gain=gain, **options):
                source = self.tagged_input("take.wav", gain)
                out = self.path("take_48k.wav")
                result = pelvane.convert_file(source, out, 48000, existing="replace", **options)
                line = self.cli_line(source, "take_48k.wav", cli)
                if gain < 1:
                    self.assertEqual(result.line, line)
                    self.assertEqual(result.clipped_samples, 0)
                else:
                    # The line stops before the command line's --volume advice.
                    self.assertTrue(line.startswith(result.line + ";"), (line, result.line))
                    self.assertIn(f"clipped {result.clipped_samples} samples", line)
                self.assertTrue(any("48000" in log_line for log_line in result.log), result.log)

    def test_the_outcome_follows_the_existing_output(self):
        source = self.tagged_input("take.wav", 0.5)
        out = self.path("take_48k.wav")
        first = pelvane.convert_file(source, out, 48000)
        self.assertEqual(first.outcome, "converted")
        again = pelvane.convert_file(source, out, 48000)
        self.assertEqual(again.outcome, "skipped")
        self.assertTrue(again.line.startswith("take.wav -> take_48k.wav: skipped ("), again.line)
        replaced = pelvane.convert_file(source, out, 48000, existing="replace")
        self.assertEqual(replaced.outcome, "converted")
        kept = pelvane.convert_file(source, out, 44100, existing="keep")
        self.assertEqual(kept.outcome, "kept")
        self.assertIn("converted", repr(first))

    def test_an_output_of_other_settings_is_refused_as_existing(self):
        source = self.tagged_input("take.wav")
        out = self.path("out.wav")
        pelvane.convert_file(source, out, 48000)
        with open(out, "rb") as f:
            before = f.read()
        with self.assertRaises(FileExistsError) as raised:
            pelvane.convert_file(source, out, 96000)
        self.assertEqual(raised.exception.filename, out)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), before)

    def test_an_output_another_process_writes_is_left_to_it(self):
        # A writer holds an exclusive flock on its output while it writes.
        source = self.tagged_input("take.wav", 0.5)
        out = self.path("claimed.wav")
        with open(out, "wb") as held:
            held.write(b"RIFF")
            held.flush()
            fcntl.flock(held, fcntl.LOCK_EX)
            skipped = pelvane.convert_file(source, out, 48000)
            self.assertEqual(skipped.outcome, "skipped")
            self.assertIn("being written by another process", skipped.reason)
            for existing in ["replace", "keep"]:
                with self.subTest(existing=existing):
                    with self.assertRaises(OSError) as raised:
                        pelvane.convert_file(source, out, 48000, existing=existing)
                    self.assertEqual(raised.exception.filename, out)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"RIFF")

    def test_files_that_cannot_be_used_raise_os_error_with_the_path(self):
        source = self.tagged_input("take.wav")
        not_wav = self.path("notes.wav")
        with open(not_wav, "w") as f:
            f.write("not a WAV file\n")
        for in_path, out_path, kind, named in [
            (self.path("missing.wav"), self.path("a.wav"), FileNotFoundError, "in"),
            (source, self.path("no/such/folder/a.wav"), FileNotFoundError, "out"),
            (not_wav, self.path("b.wav"), OSError, "in"),
        ]:
            with self.subTest(in_path=in_path, out_path=out_path):
                with self.assertRaises(kind) as raised:
                    pelvane.convert_file(in_path, out_path, 48000)
                self.assertEqual(raised.exception.filename, in_path if named == "in" else out_path)
                self.assertTrue(raised.exception.strerror)

    def test_bad_settings_raise_value_error(self):
        source = self.tagged_input("take.wav")
        for rate, options, words in [
            (0, {}, "rate"),
            (48000, {"quality": "ultra"}, "ultra"),
            (48000, {"sample_format": "int8"}, "int8"),
            (48000, {"existing": "ask"}, "ask"),
            (48000, {"volume_db": 1e308}, "volume"),
            (48000, {"threads": -1}, "threads"),
        ]:
            with self.subTest(rate=rate, **options):
                with self.assertRaisesRegex(ValueError, words):
                    pelvane.convert_file(source, self.path("x.wav"), rate, **options)
                self.assertFalse(os.path.exists(self.path("x.wav")))
        with self.assertRaises(TypeError):
            pelvane.convert_file(source, self.path("x.wav"), 48000, colour="red")


if __name__ == "__main__":
    unittest.main()
