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


if __name__ == "__main__":
    unittest.main()
