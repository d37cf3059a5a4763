#!/usr/bin/env python3
"""./test.sh's command line: --help and -h on standard output with 0, --version "test.sh <the
project's version>" with 0, a usage error on standard error with 2. The script runs as a copy beside
a setup script that ends it at once, so a command line that got past the argument check never
builds or runs the suite."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

TREE = pathlib.Path(__file__).resolve().parent.parent.parent
SCRIPT = TREE / "test.sh"
WENT_ON = 97


class TestShCommandLine(unittest.TestCase):
    def setUp(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="test-sh-"))
        self.addCleanup(shutil.rmtree, self.root)
        shutil.copy2(SCRIPT, self.root / "test.sh")
        shutil.copy2(TREE / "CMakeLists.txt", self.root / "CMakeLists.txt")
        (self.root / "scripts").mkdir()
        shutil.copy2(TREE / "scripts" / "version.sh", self.root / "scripts" / "version.sh")
        (self.root / "scripts" / "setup.sh").write_text(
            'echo "went on past the command line" >&2\nexit %d\n' % WENT_ON)

    def run_script(self, *args):
        return subprocess.run(["./test.sh", *args], cwd=self.root, capture_output=True, text=True, timeout=30)

    def test_help(self):
        for option in ("--help", "-h"):
            with self.subTest(option):
                r = self.run_script(option)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertTrue(r.stdout.startswith("usage: ./test.sh [--sanitize]\n"), r.stdout)
                for listed in ("--sanitize", "-h, --help", "--version"):
                    self.assertIn(listed, r.stdout)

    def test_version(self):
        # The version the build gives the programs (testing/CMakeLists.txt passes it).
        r = self.run_script("--version")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "test.sh %s\n" % os.environ["BRONTHEIM_VERSION"], ""))

    def test_usage_errors(self):
        cases = [
            (["--bogus"], "unknown option --bogus"),
            (["-x"], "unknown option -x"),
            (["build"], "unexpected argument build"),
            (["--sanitize", "extra"], "unexpected argument extra"),
            (["--help", "extra"], "unexpected argument extra"),
            (["--version", "extra"], "unexpected argument extra"),
        ]
        usage = self.run_script("--help").stdout
        for args, said in cases:
            with self.subTest(args):
                r = self.run_script(*args)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (2, "", "test.sh: %s\n%s" % (said, usage)))

    def test_the_runs_go_on_past_the_check(self):
        # The guard above holds: what the script runs starts where the stub ends it.
        for args in ([], ["--sanitize"]):
            with self.subTest(args):
                r = self.run_script(*args)
                self.assertEqual((r.returncode, r.stdout), (WENT_ON, ""))


if __name__ == "__main__":
    unittest.main()
