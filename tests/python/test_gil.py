"""Conversions run without the GIL: another Python thread runs meanwhile.

The switch interval is made so long that a thread holding the GIL keeps it
until it lets go by itself. A conversion started on a second thread then
hands the GIL back to the main thread only if it releases it while
converting; holding it, the second thread would run to its end first."""

import os
import sys
import threading
import unittest

import numpy as np

import pelvane
from pelvane_testing import WorkFolder, signal, write_wav


class GilReleaseTest(WorkFolder):
    def ran_meanwhile(self, convert):
        """Whether the main thread ran while `convert` had not returned on
        the thread that runs it."""
        returned = []

        def run():
            convert()
            returned.append(True)

        interval = sys.getswitchinterval()
        sys.setswitchinterval(1000)
        try:
            thread = threading.Thread(target=run)
            thread.start()
            meanwhile = not returned
            thread.join()
        finally:
            sys.setswitchinterval(interval)
        self.assertEqual(returned, [True])
        return meanwhile

    def test_every_conversion_lets_other_threads_run(self):
        x = signal(44100 * 60, 2, np.float32)
        source = self.path("long.wav")
        write_wav(source, signal(44100 * 60, 2, np.int16), 44100)
        stream = pelvane.Resampler(44100, 48000, 2)
        for name, convert in [
            ("resample", lambda: pelvane.resample(x, 44100, 48000)),
            ("Resampler.process", lambda: stream.process(x)),
            ("convert_file", lambda: pelvane.convert_file(source, self.path("out.wav"), 48000)),
        ]:
            with self.subTest(name):
                self.assertTrue(self.ran_meanwhile(convert))


if __name__ == "__main__":
    unittest.main()
