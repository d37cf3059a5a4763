#!/usr/bin/python3
"""An independent reader and writer of model files (struct only, its own CRC-16).

  model_file.py read FILE         prints every field of every record as key=value lines
                                  (model<i>.<field>); exit 1 on a checksum mismatch or bytes left
  model_file.py write-old FILE    writes the old-format (0xBEEF0013) file the tests expect
  model_file.py seeds DIR         writes small valid files of all four tags (fuzzing seeds)
"""
import struct
import sys

OLD_RAW, OLD_QUANTIZED, RAW, QUANTIZED = 0xBEEF0013, 0xBEEF0014, 0xBEEF001B, 0xBEEF001C
FLAGS = 0xE000
MINUS_INFINITY = -2147483647


def crc16(data, crc=0):
    """CRC-16, polynomial 0x8005, most significant bit first, no reflection, no final xor."""
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


assert crc16(b"123456789") == 0xFEE8


def record_checksum(data):
    """The record's bytes as little-endian 16-bit words, high byte first; an odd last byte is out."""
    swapped = bytearray()
    for i in range(0, len(data) - 1, 2):
        swapped += bytes((data[i + 1], data[i]))
    return crc16(swapped)


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("past the end at %d (+%d)" % (self.pos, n))
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def unpack(self, fmt):
        return struct.unpack("<" + fmt, self.take(struct.calcsize("<" + fmt)))


def is_quantized(tag):
    return tag & ~FLAGS in (OLD_QUANTIZED, QUANTIZED)


def read_file(path):
    data = open(path, "rb").read()
    r = Reader(data)
    tag, timestamp, count = r.unpack("III")
    out = ["tag=0x%08X" % tag, "timestamp=0x%08X" % timestamp, "count=%d" % count]
    base = tag & ~FLAGS
    if base not in (OLD_RAW, OLD_QUANTIZED, RAW, QUANTIZED):
        raise ValueError("unknown tag")
    current = base in (RAW, QUANTIZED)
    quantized = is_quantized(tag)
    ok = True
    for m in range(count):
        start = r.pos
        f = {}
        if current:
            f["creation"], f["updates"] = r.unpack("II")
            (n,) = r.unpack("B")
            f["timestamp"] = r.take(n).split(b"\0")[0].decode()
            (n,) = r.unpack("B")
            f["version"] = r.take(n).split(b"\0")[0].decode()
            (half,) = r.unpack("B")
            f["device_half"] = half
            f["device"] = r.take(2 * half).replace(b"\0", b"").decode()
            (f["gain"],) = r.unpack("f")
            (f["clipped"],) = r.unpack("H")
        (n,) = r.unpack("I")
        f["name_len"] = n
        f["name"] = r.take(n).split(b"\0")[0].decode()
        (states,) = r.unpack("I")
        f["states"] = states
        cw = r.unpack("4I")
        f["codewords"] = ",".join(map(str, cw))
        total = sum(cw)
        for kind in ("embedded", "discrete", "combined"):
            fmt = "6I4f" if current else "4I2f"
            f[kind] = ",".join("%g" % v for v in r.unpack(fmt))
        f["energy"] = ",".join("%g" % v for v in r.unpack("I4f" if current else "2f"))
        f["silence"] = ",".join(map(str, r.unpack("%dH" % total)))
        if current:
            (f["silence_log_count"],) = r.unpack("i")
        if quantized:
            f["levels"] = ",".join(map(str, r.unpack("16H")))
        if current:
            f["state_counts"] = ",".join(map(str, r.unpack("%di" % states)))
        per_state = total // 2 if quantized else 2 * total
        body = r.take(states * per_state)
        if quantized:
            f["indexes"] = body.hex()
        else:
            f["costs"] = ",".join(map(str, struct.unpack("<%dH" % (states * total), body)))
        if current and f["creation"] & 2:
            (base_tag,) = r.unpack("I")
            f["base_tag"] = "0x%08X" % base_tag
            if is_quantized(base_tag):
                f["base_levels"] = ",".join(map(str, r.unpack("16H")))
            f["base_state_counts"] = ",".join(map(str, r.unpack("%di" % states)))
            body = r.take(states * (total // 2 if is_quantized(base_tag) else 2 * total))
            f["base_body"] = body.hex()
            (f["base_examples"],) = r.unpack("I")
        if current:
            (ext,) = r.unpack("H")
            f["extension_len"] = ext
            r.take(ext)
            computed = record_checksum(data[start:r.pos])
            (stored,) = r.unpack("H")
            f["crc"] = "0x%04X" % stored
            f["crc_computed"] = "0x%04X" % computed
            ok = ok and stored == computed
        for key, value in f.items():
            out.append("model%d.%s=%s" % (m, key, value))
    if r.pos != len(data):
        out.append("trailing=%d" % (len(data) - r.pos))
        ok = False
    print("\n".join(out))
    return 0 if ok else 1


def pack_stats_old(count, mean, minimum, std, mean_score, std_score):
    return struct.pack("<4I2f", count, mean, minimum, std, mean_score, std_score)


def old_file():
    """Two states, codewords 2,2,2,2; costs 100*(k+1) + state; silence 7 ... 14."""
    cw = (2, 2, 2, 2)
    name = b"seven\0"
    body = struct.pack("<I", len(name)) + name + struct.pack("<I", 2) + struct.pack("<4I", *cw)
    body += pack_stats_old(3, 40, 30, 5, -2.5, 0.5)  # embedded
    body += pack_stats_old(4, 42, 31, 6, -2.0, 0.25)  # discrete
    body += pack_stats_old(7, 41, 30, 5, -2.25, 0.4)  # combined
    body += struct.pack("<2f", 60.0, 95.0)
    body += struct.pack("<8H", *range(7, 15))
    body += struct.pack("<16H", *[100 * (k + 1) + s for s in range(2) for k in range(8)])
    return struct.pack("<III", OLD_RAW, 0x3CEAA369, 1) + body


def current_record(tag, name, states, cw, creation=4, base_tag=None):
    total = sum(cw)
    quantized = is_quantized(tag)
    rec = struct.pack("<II", creation, 1 if creation & 2 else 0)
    for text in (b"2026/12/19 10:00:00\0", b"seed 1.0\0"):
        rec += struct.pack("<B", len(text)) + text
    device = b"LINUX\0"
    padded = len(device) + 1 if len(device) % 2 else len(device) + 2
    rec += struct.pack("<B", padded // 2) + device + b"\0" * (padded - len(device))
    rec += struct.pack("<fH", -1.5, 3)
    rec += struct.pack("<I", len(name) + 1) + name + b"\0"
    rec += struct.pack("<I", states) + struct.pack("<4I", *cw)
    for count in (1, 2, 3):
        rec += struct.pack("<6I4f", count, 40 * count, 40, 38, 1600 * count, 2, -2.0 * count, -2.0, 4.0 * count, 0.1)
    rec += struct.pack("<I4f", 3, 180.0, 60.0, 285.0, 95.0)
    rec += struct.pack("<%dH" % total, *[3000 + k for k in range(total)])
    rec += struct.pack("<i", 20000)
    levels = [500 * l for l in range(16)]
    if quantized:
        rec += struct.pack("<16H", *levels)
    rec += struct.pack("<%di" % states, *[5000 + s for s in range(states)])
    if quantized:
        rec += bytes(((2 * k) % 16 << 4 | (2 * k + 1) % 16) for k in range(states * total // 2))
    else:
        rec += struct.pack("<%dH" % (states * total), *[(97 * k) % 20000 for k in range(states * total)])
    if creation & 2:
        rec += struct.pack("<I", base_tag)
        if is_quantized(base_tag):
            rec += struct.pack("<16H", *levels)
        rec += struct.pack("<%di" % states, *[MINUS_INFINITY] * states)
        if is_quantized(base_tag):
            rec += bytes((k % 256) for k in range(states * total // 2))
        else:
            rec += struct.pack("<%dH" % (states * total), *[(31 * k) % 9000 for k in range(states * total)])
        rec += struct.pack("<I", 4)
    rec += struct.pack("<H", 0)
    return rec + struct.pack("<H", record_checksum(rec))


def write_seeds(folder):
    cw = (4, 4, 2, 2)
    files = {
        "raw.bt2": struct.pack("<III", RAW, 0x3CEAA369, 1) + current_record(RAW, b"one", 3, cw),
        "quantized.bt2": struct.pack("<III", QUANTIZED | 0x2000, 0x3CEAA369, 2)
        + current_record(QUANTIZED, b"two", 2, cw)
        + current_record(QUANTIZED, b"three", 1, cw, creation=6, base_tag=QUANTIZED),
        "base_raw.bt2": struct.pack("<III", RAW, 0x3CEAA369, 1)
        + current_record(RAW, b"four", 2, cw, creation=3, base_tag=RAW),
        "old_raw.bt1": old_file(),
    }
    old_q = bytearray(old_file())
    old_q[0:4] = struct.pack("<I", OLD_QUANTIZED)
    # The old quantised form: 16 levels after the silence costs, then 4-bit indexes.
    head, silence_end = old_q[:12 + 4 + 6 + 4 + 16 + 72 + 8], 12 + 4 + 6 + 4 + 16 + 72 + 8 + 16
    files["old_quantized.bt1"] = bytes(head) + bytes(old_q[len(head):silence_end]) + \
        struct.pack("<16H", *[600 * l for l in range(16)]) + bytes(range(0x01, 0x09))
    for name, data in files.items():
        open(folder + "/" + name, "wb").write(data)
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "read":
        return read_file(argv[2])
    if len(argv) == 3 and argv[1] == "write-old":
        open(argv[2], "wb").write(old_file())
        return 0
    if len(argv) == 3 and argv[1] == "seeds":
        return write_seeds(argv[2])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
