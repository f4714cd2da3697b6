"""Prints the folder below PREFIX, relative to it, into which `cmake --install`
puts the pelvane module: the first of the usual module folders under PREFIX
that this interpreter searches (its own path, and its user site even before
that folder exists), else lib/pythonX.Y/site-packages, which then needs
PYTHONPATH (said on stderr).

Usage: python3 install_folder.py PREFIX
"""

import os
import site
import sys


def main() -> int:
    prefix = os.path.abspath(sys.argv[1])
    version = f"python{sys.version_info.major}.{sys.version_info.minor}"
    candidates = [
        f"lib/{version}/site-packages",
        f"lib/{version}/dist-packages",
        "lib/python3/dist-packages",
    ]
    searched = {os.path.abspath(p) for p in sys.path if p}
    searched.add(os.path.abspath(site.getusersitepackages()))
    for folder in candidates:
        if os.path.join(prefix, folder) in searched:
            print(folder)
            return 0
    print(candidates[0])
    print(
        f"pelvane: {os.path.join(prefix, candidates[0])} is not on {sys.executable}'s "
        "module path: set PYTHONPATH to it",
        file=sys.stderr,
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
