#!/usr/bin/env python3
"""Reads SDP data elements (Bluetooth Core, Vol 3, Part B, 3) and prints a service record as a tree.

Written apart from the C++ record builder so that a test can check the builder's bytes against
an independent reading:

    python3 sdp_elements.py 353D0900...   prints the record's attributes, one element a line
    python3 sdp_elements.py -             reads the hex from standard input

Exit status 0 with the tree, 1 with "error: ..." on standard error for malformed bytes.
"""

import sys

NIL, UINT, INT, UUID, TEXT, BOOL, SEQ, ALT, URL = range(9)
TYPE_NAMES = {NIL: "nil", UINT: "uint", INT: "int", UUID: "uuid", TEXT: "text", BOOL: "bool",
              SEQ: "sequence", ALT: "alternative", URL: "url"}


class SdpError(Exception):
    pass


class Element:
    def __init__(self, kind, size, value):
        self.kind = kind
        self.size = size  # bytes of the value
        self.value = value  # int, bytes, bool, None or a list of elements

    def describe(self):
        if self.kind == NIL:
            return "nil"
        if self.kind == UINT:
            return "uint%d 0x%0*X" % (self.size * 8, self.size * 2, self.value)
        if self.kind == INT:
            return "int%d %d" % (self.size * 8, self.value)
        if self.kind == UUID:
            if self.size == 16:
                h = self.value.hex().upper()
                return "uuid128 %s-%s-%s-%s-%s" % (h[0:8], h[8:12], h[12:16], h[16:20], h[20:32])
            return "uuid%d 0x%0*X" % (self.size * 8, self.size * 2, int.from_bytes(self.value, "big"))
        if self.kind in (TEXT, URL):
            return '%s "%s"' % (TYPE_NAMES[self.kind], self.value.decode("utf-8", "backslashreplace"))
        if self.kind == BOOL:
            return "bool %s" % ("true" if self.value else "false")
        return "%s of %d bytes" % (TYPE_NAMES[self.kind], self.size)


def read_element(data, pos):
    """The element at pos and the position after it."""
    if pos >= len(data):
        raise SdpError("element header missing at byte %d" % pos)
    header = data[pos]
    kind, size_index = header >> 3, header & 7
    pos += 1
    if kind > URL:
        raise SdpError("reserved type %d at byte %d" % (kind, pos - 1))
    if kind == NIL:
        if size_index != 0:
            raise SdpError("nil with size index %d" % size_index)
        return Element(NIL, 0, None), pos
    if size_index <= 4:
        size = [1, 2, 4, 8, 16][size_index]
        if kind in (TEXT, SEQ, ALT, URL):
            raise SdpError("type %s needs a length, not size index %d" % (TYPE_NAMES[kind], size_index))
    else:
        width = [1, 2, 4][size_index - 5]
        if kind not in (TEXT, SEQ, ALT, URL):
            raise SdpError("type %s cannot have a length field" % TYPE_NAMES[kind])
        if pos + width > len(data):
            raise SdpError("length field runs past the end at byte %d" % pos)
        size = int.from_bytes(data[pos:pos + width], "big")
        pos += width
    end = pos + size
    if end > len(data):
        raise SdpError("%s of %d bytes at byte %d runs past the end" % (TYPE_NAMES[kind], size, pos))
    body = data[pos:end]
    if kind == UINT:
        return Element(kind, size, int.from_bytes(body, "big")), end
    if kind == INT:
        return Element(kind, size, int.from_bytes(body, "big", signed=True)), end
    if kind == UUID:
        if size not in (2, 4, 16):
            raise SdpError("uuid of %d bytes" % size)
        return Element(kind, size, bytes(body)), end
    if kind == BOOL:
        if size != 1:
            raise SdpError("bool of %d bytes" % size)
        return Element(kind, size, body[0] != 0), end
    if kind in (TEXT, URL):
        return Element(kind, size, bytes(body)), end
    children = []
    inner = pos
    while inner < end:
        child, inner = read_element(data[:end], inner)
        children.append(child)
    return Element(kind, size, children), end


def read_record(data):
    """The attribute (id, element) pairs of a record: one sequence of ascending uint16 ids each
    followed by its value, with nothing after it."""
    record, end = read_element(data, 0)
    if end != len(data):
        raise SdpError("%d bytes after the record" % (len(data) - end))
    if record.kind != SEQ:
        raise SdpError("the record is not a sequence")
    items = record.value
    if len(items) % 2:
        raise SdpError("attribute %d has no value" % (len(items) // 2))
    attributes = []
    for i in range(0, len(items), 2):
        ident = items[i]
        if ident.kind != UINT or ident.size != 2:
            raise SdpError("attribute id %d is not a uint16" % (i // 2))
        if attributes and ident.value <= attributes[-1][0]:
            raise SdpError("attribute ids not ascending at 0x%04X" % ident.value)
        attributes.append((ident.value, items[i + 1]))
    return attributes


def tree_lines(element, depth):
    lines = ["  " * depth + element.describe()]
    if element.kind in (SEQ, ALT):
        for child in element.value:
            lines.extend(tree_lines(child, depth + 1))
    return lines


def format_record(data):
    lines = ["record of %d bytes" % len(data)]
    for ident, value in read_record(data):
        lines.append("  attribute 0x%04X" % ident)
        lines.extend(tree_lines(value, 2))
    return "\n".join(lines)


def main(argv):
    if len(argv) != 2:
        print("usage: sdp_elements.py HEX|-", file=sys.stderr)
        return 2
    text = sys.stdin.read() if argv[1] == "-" else argv[1]
    try:
        data = bytes.fromhex("".join(text.split()))
    except ValueError as error:
        print("error: not hexadecimal: %s" % error, file=sys.stderr)
        return 1
    try:
        print(format_record(data))
    except SdpError as error:
        print("error: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
