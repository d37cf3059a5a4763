#!/usr/bin/env python3
"""The module include check on small trees: what it rejects, what it lets through."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parent.parent / "check-module-includes.py"


class ModuleIncludeCheck(unittest.TestCase):
    def check(self, files):
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["git", "init", "-q", root], check=True)
            for path, text in files.items():
                target = pathlib.Path(root, path)
                target.parent.mkdir(parents=True, exist_ok=True)
                target.write_text(text)
            return subprocess.run([sys.executable, str(SCRIPT), root], capture_output=True, text=True)

    def test_contract_headers_pass(self):
        cases = [
            "LoadableModules/B/include/Errors.h",
            "LoadableModules/B/BServiceV1.h",
            "LoadableModules/B/sub/BSvcV2.h",
            "LoadableModules/B/BEventListenerV1.h",
            "LoadableModules/B/BCallbackV3.h",
            "LoadableModules/A/AImpl.h",  # its own header
        ]
        for header in cases:
            with self.subTest(header=header):
                result = self.check({"LoadableModules/A/a.cpp": f'#include "{header}"\n'})
                self.assertEqual(result.returncode, 0, result.stderr)

    def test_implementation_headers_fail(self):
        cases = [
            "LoadableModules/B/BImpl.h",
            "LoadableModules/B/BPrintServiceImplV1.h",  # versioned, but an implementation
            "LoadableModules/B/BServiceV1Impl.h",
            "LoadableModules/B/tests/BTestSupport.h",
        ]
        for header in cases:
            with self.subTest(header=header):
                result = self.check({"LoadableModules/A/a.h": f'#include "{header}"\n'})
                self.assertEqual(result.returncode, 1)
                self.assertIn(f"LoadableModules/A/a.h: {header}: not a contract header of B", result.stderr)

    def test_tests_and_test_support_may_include_anything(self):
        for path in ("LoadableModules/A/tests/a_test.cpp", "LoadableModules/A/testsupport/ASupport.cpp"):
            with self.subTest(path=path):
                result = self.check({path: '#include "LoadableModules/B/BImpl.h"\n'})
                self.assertEqual(result.returncode, 0, result.stderr)

    def test_only_module_code_is_checked(self):
        # Untracked files count (the trees here have no commit); one offender among three files.
        result = self.check({
            "LoadableModules/A/a.cpp": '#include "LoadableModules/B/BServiceV1.h"\n',
            "LoadableModules/B/b.cpp": '#include "LoadableModules/C/CImpl.h"\n',
            "Main/m.cpp": '#include "LoadableModules/C/CImpl.h"\n',  # outside the modules: not checked
        })
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.count("not a contract header"), 1)


if __name__ == "__main__":
    unittest.main()
