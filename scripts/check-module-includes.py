#!/usr/bin/env python3
"""Fails when a module's code includes another module's implementation.

Code under LoadableModules/<A>/ may include from LoadableModules/<B>/ (B != A) only B's contract
headers: the headers in B's include/ folder and the headers named <Name>ServiceV<n>.h, <Name>SvcV<n>.h,
<Name>ListenerV<n>.h or <Name>CallbackV<n>.h (a published, versioned interface). Tests and test support (files under a
tests/ or testsupport/ folder) may include anything, since their peers are real implementations.

Usage: check-module-includes.py [repository root]
"""

import pathlib
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"LoadableModules/([^/"]+)/([^"]+)"', re.MULTILINE)
VERSIONED = re.compile(r"(Service|Svc|Listener|Callback)V[0-9]+\.h$")

# Includes in the voice-client module's code that is still being written; each entry is
# "<including file>: <included header>". Remove an entry once its include is mended.
KNOWN_EXCEPTIONS: set = set()


def is_test_code(path):
    return any(part in ("tests", "testsupport") for part in pathlib.PurePosixPath(path).parts)


def is_contract(header):
    parts = pathlib.PurePosixPath(header).parts
    return parts[0] == "include" or bool(VERSIONED.search(parts[-1]))


def source_files(root):
    listed = subprocess.run(
        ["git", "-C", str(root), "ls-files", "--cached", "--others", "--exclude-standard", "LoadableModules"],
        check=True, capture_output=True, text=True).stdout.split("\n")
    return [p for p in listed if p.endswith((".h", ".hpp", ".cpp", ".c"))]


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    broken = []
    seen = set()
    for path in source_files(root):
        if is_test_code(path):
            continue
        module = pathlib.PurePosixPath(path).parts[1]
        try:
            text = (root / path).read_text(errors="replace")
        except FileNotFoundError:  # deleted in the work tree, not yet in the index
            continue
        for other, header in INCLUDE.findall(text):
            if other == module or is_contract(header):
                continue
            entry = f"{path}: LoadableModules/{other}/{header}"
            if entry in KNOWN_EXCEPTIONS:
                seen.add(entry)
                continue
            broken.append(f"{entry}: not a contract header of {other}")
    for entry in sorted(KNOWN_EXCEPTIONS - seen):
        print(f"note: known exception no longer seen, remove it: {entry}", file=sys.stderr)
    for entry in broken:
        print(entry, file=sys.stderr)
    if broken:
        print("A module includes only another module's contracts (its include/ folder and its "
              "<Name>ServiceV<n>.h-style headers); see CONTRIBUTING.md", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
