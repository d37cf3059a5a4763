#!/usr/bin/env python3
"""Writes ZIP archives for the extraction tests: make_zip.py OUT KIND [NAME].

Kinds: plain (a.txt and sub/b.txt), member (one member named NAME holding "payload"), symlink
(a link named NAME pointing out of the folder, then ok.txt), huge (one member whose declared
size in both headers is far beyond its data), deflated (one 200000-byte member).
"""
import struct
import sys
import zipfile


def patch_declared_size(path, size):
    data = bytearray(open(path, "rb").read())
    local = data.find(b"PK\x03\x04")
    struct.pack_into("<I", data, local + 22, size)
    central = data.find(b"PK\x01\x02")
    struct.pack_into("<I", data, central + 24, size)
    open(path, "wb").write(bytes(data))


def main():
    out, kind = sys.argv[1], sys.argv[2]
    name = sys.argv[3] if len(sys.argv) > 3 else ""
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        if kind == "plain":
            archive.writestr("a.txt", "first file\n")
            archive.writestr("sub/b.txt", "second file\n")
        elif kind == "member":
            archive.writestr(zipfile.ZipInfo(name), "payload")
        elif kind == "symlink":
            link = zipfile.ZipInfo(name)
            link.create_system = 3
            link.external_attr = (0o120777 << 16)
            archive.writestr(link, "../outside.txt")
            archive.writestr("ok.txt", "kept")
        elif kind in ("huge", "deflated"):
            archive.writestr("big.bin", bytes(i % 251 for i in range(200000)))
        else:
            sys.exit("unknown kind " + kind)
    if kind == "huge":
        patch_declared_size(out, 0x7FFFFFF0)


main()
