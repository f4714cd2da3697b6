"""`cmake --install` of the build puts the module where the interpreter
finds it, with the library it needs from the same prefix."""

import os
import subprocess
import sys
import sysconfig

from pelvane_testing import WorkFolder

BUILD = os.environ.get("PELVANE_BINARY_DIR", "build")
SITE = f"lib/python{sys.version_info.major}.{sys.version_info.minor}/site-packages"
# The command a user runs after installing, and where the module and the
# library it loaded came from.
CHECK = """
import pelvane, numpy
print(pelvane.resample(numpy.zeros(44100), 44100, 48000).shape)
print(pelvane.__file__)
print(next(line.split()[-1] for line in open("/proc/self/maps") if "libpelvane" in line))
"""


class InstallTest(WorkFolder):
    def install(self, prefix, env=None):
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL, env=env)

    def run_check(self, env):
        env = {k: v for k, v in env.items() if k != "PYTHONPATH" or v}
        out = subprocess.run([sys.executable, "-c", CHECK], env=env, check=True,
                             capture_output=True, text=True, cwd=self.folder).stdout
        return out.splitlines()

    def test_a_prefix_of_its_own_with_pythonpath(self):
        prefix = self.path("prefix")
        self.install(prefix)
        site = os.path.join(prefix, SITE)
        module = os.path.join(site, "pelvane" + sysconfig.get_config_var("EXT_SUFFIX"))
        self.assertTrue(os.path.isfile(module), module)
        shape, module_file, library = self.run_check(dict(os.environ, PYTHONPATH=site))
        self.assertEqual(shape, "(48000,)")
        self.assertEqual(os.path.realpath(module_file), os.path.realpath(module))
        self.assertTrue(os.path.realpath(library).startswith(os.path.realpath(prefix) + "/"),
                        library)

    def test_the_user_prefix_needs_no_pythonpath(self):
        # A home of the test's own: --prefix ~/.local is then the user site.
        home = self.path("home")
        os.makedirs(home)
        prefix = os.path.join(home, ".local")
        self.install(prefix, env=dict(os.environ, HOME=home))
        shape, module_file, library = self.run_check(dict(os.environ, HOME=home, PYTHONPATH=""))
        self.assertEqual(shape, "(48000,)")
        self.assertTrue(os.path.realpath(module_file).startswith(
            os.path.realpath(os.path.join(prefix, SITE)) + "/"), module_file)
        self.assertTrue(os.path.realpath(library).startswith(os.path.realpath(prefix) + "/"),
                        library)
