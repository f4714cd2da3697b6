"""The examples of docs/python.md run as they are written."""

import os
import re
import subprocess
import sys
import unittest

SOURCE = os.environ.get("PELVANE_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


class DocsExamplesTest(unittest.TestCase):
    def test_every_python_example_runs(self):
        with open(os.path.join(SOURCE, "docs", "python.md")) as f:
            blocks = re.findall(r"```python\n(.*?)```", f.read(), re.S)
        self.assertTrue(blocks)
        for i, code in enumerate(blocks):
            with self.subTest(example=i + 1):
                run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
                self.assertEqual(run.returncode, 0, run.stderr)


    def test_every_function_has_a_docstring_that_opens_with_its_call(self):
        import pelvane
        for name, thing in [("resample", pelvane.resample), ("Resampler", pelvane.Resampler),
                            ("process", pelvane.Resampler.process),
                            ("flush", pelvane.Resampler.flush),
                            ("convert_file", pelvane.convert_file)]:
            with self.subTest(name):
                self.assertTrue(thing.__doc__.startswith(name + "("), thing.__doc__)
        for name in ["in_rate", "out_rate", "channels", "quality", "dtype"]:
            self.assertTrue(getattr(pelvane.Resampler, name).__doc__, name)
        for name in ["outcome", "line", "reason", "clipped_samples", "peak_dbfs", "log"]:
            self.assertTrue(getattr(pelvane.ConversionResult, name).__doc__, name)


if __name__ == "__main__":
    unittest.main()
