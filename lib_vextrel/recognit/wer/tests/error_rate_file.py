#!/usr/bin/env python3
"""An independent reader of the operator's error-rate file.

read <path>: checks the layout (version line "1", then 27 comma-separated fields a record:
record version 1, word, eight counts, the energy-margin sum written "%20.15f", sixteen category
counts) and prints one line a record: word=<text> then name=value pairs. Exit 1 on a bad file.
"""
import re
import sys

COUNTS = ["observations", "deletions", "insertions", "falseRejects", "substitutions",
          "doubleSubstitutions", "matchCount", "hintLengthSum"]
MARGIN = re.compile(r"^ *-?\d+\.\d{15}$")


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    if not data.endswith(b"\n"):
        fail("no final newline")
    lines = data.decode("utf-8").split("\n")[:-1]
    if not lines or lines[0] != "1":
        fail("version line %r" % (lines[0] if lines else None))
    for number, line in enumerate(lines[1:], start=2):
        fields = line.split(",")
        if len(fields) != 27:
            fail("line %d has %d fields" % (number, len(fields)))
        if fields[0] != "1":
            fail("line %d record version %r" % (number, fields[0]))
        margin = fields[10]
        if len(margin) < 20 or not MARGIN.match(margin):
            fail("line %d margin %r is not %%20.15f" % (number, margin))
        values = [int(v) for v in fields[2:10]]
        categories = [int(v) for v in fields[11:]]
        out = ["word=" + fields[1]]
        out += ["%s=%d" % (name, value) for name, value in zip(COUNTS, values)]
        out.append("energyMarginSum=%.6f" % float(margin))
        out.append("categories=" + ",".join(str(c) for c in categories))
        print(" ".join(out))


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] != "read":
        fail("usage: error_rate_file.py read <path>")
    read(sys.argv[2])
