#!/usr/bin/env python3
"""Reads JSON texts as hexadecimal, one a line, and prints for each "OK" or "BAD <reason>": a
text must decode as strict UTF-8 and parse as JSON without NaN, Infinity or -Infinity."""

import json
import sys


def refuse(name):
    raise ValueError("not JSON: " + name)


def main():
    for line in sys.stdin:
        try:
            json.loads(bytes.fromhex(line.strip()).decode("utf-8"), parse_constant=refuse)
            print("OK", flush=True)
        except ValueError as error:
            print("BAD " + str(error).replace("\n", " "), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
