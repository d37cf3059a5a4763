#!/usr/bin/env python3
"""The layering check on small trees with rules of their own: what it rejects, what it lets through."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = pathlib.Path(__file__).resolve().parent.parent
SCRIPT = SCRIPTS / "check-layers.py"

RULES = """
[base]
paths = Base Shared/Iface.h

[mid]
paths = Mid
uses = base

[host:*]
paths = Host/*
uses = base mid host:*

[module:*]
paths = Mods/*
exposes = contracts
uses = base host:* module:*

# B takes every header of C.
[module:B]
uses = base host:* module:* module:C(all)

# D shows only its include/ folder.
[module:D]
exposes = include
uses = base host:* module:*

[programs]
paths = tools
checked = no

[shared]
paths = Shared
uses = base

# Two parts that may use each other; their includes must not run both ways.
[left]
paths = Left
uses = base right

[right]
paths = Right
uses = base left
"""


class LayersCheck(unittest.TestCase):
    def check(self, files):
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["git", "init", "-q", root], check=True)
            for path, text in {"rules.txt": RULES, **files}.items():
                target = pathlib.Path(root, path)
                target.parent.mkdir(parents=True, exist_ok=True)
                target.write_text(text)
            return subprocess.run([sys.executable, str(SCRIPT), root, str(pathlib.Path(root, "rules.txt"))],
                                  capture_output=True, text=True)

    def test_what_passes_and_what_fails(self):
        # (including file, included file, the complaint or None[, the include as written])
        cases = [
            ("Mid/m.cpp", "Base/b.h", None),
            ("Mid/m.cpp", "Mid/other.h", None),
            ("Base/b.cpp", "Mid/m.h", "base may not include mid"),
            ("Base/b.cpp", "Host/Core/c.h", "base may not include host:Core"),
            ("Host/Core/c.cpp", "Host/Env/e.h", None),
            ("Host/Core/c.cpp", "Mods/A/AServiceV1.h", "host:Core may not include module:A"),
            ("Mods/A/a.cpp", "Mods/B/include/Errors.h", None),
            ("Mods/A/a.cpp", "Mods/B/sub/BSvcV2.h", None),
            ("Mods/A/a.cpp", "Mods/B/BEventListenerV1.h", None),
            ("Mods/A/a.cpp", "Mods/B/BCallbackV3.h", None),
            ("Mods/A/a.cpp", "Mods/B/BImpl.h", "not a contract header of module:B"),
            ("Mods/A/a.cpp", "Mods/B/BServiceV1Impl.h", "not a contract header of module:B"),
            ("Mods/A/a.cpp", "Mods/B/tests/BTestSupport.h", "not a contract header of module:B"),
            ("Mods/A/a.cpp", "Mods/C/CImpl.h", "not a contract header of module:C"),
            ("Mods/B/b.cpp", "Mods/C/CImpl.h", None),  # its amendment takes all of C
            ("Mods/C/c.cpp", "Mods/B/BImpl.h", "not a contract header of module:B"),
            ("Mods/A/a.cpp", "Mods/D/include/DServiceV1.h", None),
            ("Mods/A/a.cpp", "Mods/D/DServiceV1.h", "not a contract header of module:D"),
            ("Mods/A/a.cpp", "Mods/D/sub/DListenerV1.h", "not a contract header of module:D"),
            # A file of its own in a folder of another part: the longest path decides.
            ("Mid/m.cpp", "Shared/Iface.h", None),
            ("Mid/m.cpp", "Shared/Other.h", "mid may not include shared"),
            ("tools/t.cpp", "Mods/B/BImpl.h", None),  # programs are not checked
            ("Mods/A/tests/a_test.cpp", "Mods/B/BImpl.h", None),  # nor tests
            ("Mods/A/testsupport/ASupport.cpp", "Mods/B/BImpl.h", None),
            # The same header however it is spelled: from the root in angle brackets, or climbing
            # from the including file's folder.
            ("Base/b.cpp", "Mid/m.h", "base may not include mid", "<Mid/m.h>"),
            ("Base/sub/b.cpp", "Mid/m.h", "base may not include mid", '"../../Mid/m.h"'),
            ("Mid/sub/m.cpp", "Base/b.h", None, '"../../Base/b.h"'),
        ]
        for user, header, complaint, *written in cases:
            include = written[0] if written else f'"{header}"'
            with self.subTest(user=user, include=include):
                result = self.check({user: f"#include {include}\n#include <vector>\n", header: "\n"})
                if complaint is None:
                    self.assertEqual(result.returncode, 0, result.stderr)
                else:
                    self.assertEqual(result.returncode, 1, result.stderr)
                    shown = header if include[1:-1] == header else f'{header} (written "{include[1:-1]}")'
                    self.assertIn(f"{user}: {shown}: {complaint}", result.stderr)

    def test_headers_outside_the_tree_are_not_checked_and_files_outside_every_part_fail(self):
        result = self.check({"Base/b.cpp": '#include "generated/version.h"\n'})
        self.assertEqual(result.returncode, 0, result.stderr)
        result = self.check({"Elsewhere/e.cpp": '#include "Base/b.h"\n', "Base/b.h": "\n"})
        self.assertEqual(result.returncode, 1)
        self.assertIn("Elsewhere/e.cpp: in no part of rules.txt", result.stderr)

    def test_parts_that_include_each_other_fail_unless_one_way_is_a_contract(self):
        # (files, the parts of the cycle or None)
        cases = [
            ({"Left/l.cpp": '#include "Right/r.h"\n', "Right/r.h": "\n"}, None),
            ({"Left/l.cpp": '#include "Right/r.h"\n', "Right/r.h": '#include "Left/l.h"\n', "Left/l.h": "\n"},
             "left, right"),
            ({"Left/l.cpp": '#include "Right/RServiceV1.h"\n', "Right/RServiceV1.h": "\n",
              "Right/r.cpp": '#include "Left/l.h"\n', "Left/l.h": "\n"}, None),
            ({"Left/l.cpp": '#include "Right/include/Codes.h"\n', "Right/include/Codes.h": "\n",
              "Right/r.cpp": '#include "Left/l.h"\n', "Left/l.h": "\n"}, None),
            ({"Host/Core/c.cpp": '#include "Host/Env/e.h"\n', "Host/Env/e.h": "\n",
              "Host/Env/e.cpp": '#include "Host/Core/c.h"\n', "Host/Core/c.h": "\n"}, "host:Core, host:Env"),
            # Tests are not checked, so they may close a cycle.
            ({"Left/l.cpp": '#include "Right/r.h"\n', "Right/r.h": "\n",
              "Right/tests/r_test.cpp": '#include "Left/l.h"\n', "Left/l.h": "\n"}, None),
        ]
        for files, members in cases:
            with self.subTest(files=sorted(files)):
                result = self.check(files)
                if members is None:
                    self.assertEqual(result.returncode, 0, result.stderr)
                else:
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(f"parts include each other: {members}", result.stderr)


if __name__ == "__main__":
    unittest.main()
