#!/usr/bin/env python3
"""The commit-msg hook on messages it takes and messages it refuses."""

import pathlib
import subprocess
import tempfile
import unittest

HOOK = pathlib.Path(__file__).resolve().parent.parent / "git-hooks" / "commit-msg"


class CommitMsgHook(unittest.TestCase):
    def run_hook(self, message):
        with tempfile.NamedTemporaryFile("w", suffix=".msg", delete=False, encoding="utf-8") as f:
            f.write(message)
        try:
            return subprocess.run([str(HOOK), f.name], capture_output=True, text=True)
        finally:
            pathlib.Path(f.name).unlink()

    def test_subjects_and_bodies(self):
        cases = [
            ("a subject alone", "Mend the reader\n", 0),
            ("a subject and a body", "Mend the reader\n\nThe detail.\n", 0),
            ("72 characters", "x" * 72 + "\n\nbody\n", 0),
            ("72 characters, not bytes", "é" * 72 + "\n", 0),
            ("git's comment lines after the subject", "Mend the reader\n# Please enter...\n", 0),
            ("73 characters", "x" * 73 + "\n", 1),
            ("a body without the blank line", "Mend the reader\nThe detail.\n", 1),
        ]
        for name, message, code in cases:
            with self.subTest(name):
                self.assertEqual(self.run_hook(message).returncode, code)


if __name__ == "__main__":
    unittest.main()
