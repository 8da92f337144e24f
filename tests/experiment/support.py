"""Shared helpers of the tarvo-experiment tests."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ.get("TARVO_SOURCE_DIR") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOL = os.path.join(SOURCE_DIR, "tools", "tarvo-experiment")
PROGRAM = os.environ.get("TARVO_SFC_BIN") or os.path.join(SOURCE_DIR, "build", "tarvo_sfc")
BASELINE = os.path.join(SOURCE_DIR, "params", "baseline.json")
FAKE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_program.py")

sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))


def cores():
    return len(os.sched_getaffinity(0))


def tool(*args, env=None, timeout=600):
    """Runs tarvo-experiment; returns (status, stdout, stderr)."""
    r = subprocess.run([sys.executable, TOOL] + [str(a) for a in args], capture_output=True,
                       text=True, env=env, timeout=timeout)
    return r.returncode, r.stdout, r.stderr


class TempCase(unittest.TestCase):
    """A test case with a fresh folder `self.tmp`."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tarvo-exp-test-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def write(self, name, text):
        path = os.path.join(self.tmp, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return path


def fake_program(folder):
    """A copy of the stand-in simulator (its own file, so its hash is its own)."""
    path = os.path.join(folder, "fake_sfc")
    shutil.copy(FAKE, path)
    os.chmod(path, 0o755)
    return path
