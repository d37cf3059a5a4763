#!/usr/bin/env python3
"""Operator template packages for the template tests.

template_zip.py make OUT NAME=HEX [NAME=HEX ...]  writes a ZIP holding each member NAME with the
                                                  bytes HEX (deflated), in order
template_zip.py dump FILE                         prints the file's first 32-bit word (little-endian,
                                                  hexadecimal) and the hexadecimal of the rest
"""
import struct
import sys
import zipfile


def make(out, members):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for member in members:
            name, _, data = member.rpartition("=")
            archive.writestr(zipfile.ZipInfo(name), bytes.fromhex(data))


def dump(path):
    data = open(path, "rb").read()
    (first,) = struct.unpack_from("<I", data)
    print("%08X %s" % (first, data[4:].hex()))


def main():
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3:])
    elif sys.argv[1] == "dump":
        dump(sys.argv[2])
    else:
        sys.exit("unknown command " + sys.argv[1])


main()
