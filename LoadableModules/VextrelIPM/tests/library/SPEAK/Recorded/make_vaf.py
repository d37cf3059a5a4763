#!/usr/bin/env python3
"""Builds a recorded-speech file (version 0x80000002) from sox tones and oggenc.

Usage: make_vaf.py OUTDIR

Writes OUTDIR/task.vaf, one OUTDIR/prompt<N>.ogg per Ogg prompt (the prompt's own stream, as the
player rebuilds it from the shared header and its 16 unique bytes), OUTDIR/prompt<N>.raw per PCM
prompt and OUTDIR/manifest.txt with one line per prompt: index, format, offset, file, text (UTF-8).

The Ogg prompts share one header: the identification page and one page holding the comment and
setup headers, the comment padded so that the two pages hold exactly 2617 bytes.
"""
import os
import struct
import subprocess
import sys

RATE = 11025
HEADER_LENGTH = 2617
VERSION = 0x80000002

# (text, format, frequency Hz, seconds); format 0 8-bit PCM, 1 16-bit PCM, 2 Ogg Vorbis.
PROMPTS = [
    ("Aisle", 2, 440, 0.6),
    ("Bay", 2, 660, 0.9),
    ("Ready", 1, 550, 0.3),
    ("Go", 0, 330, 0.2),
    ("Caf\u00e9 Stra\u00dfe", 2, 880, 0.4),
]


def crc_table():
    table = []
    for i in range(256):
        r = i << 24
        for _ in range(8):
            r = ((r << 1) ^ 0x04C11DB7) if r & 0x80000000 else (r << 1)
        table.append(r & 0xFFFFFFFF)
    return table


CRC = crc_table()


def ogg_crc(data):
    crc = 0
    for b in data:
        crc = ((crc << 8) & 0xFFFFFFFF) ^ CRC[((crc >> 24) & 0xFF) ^ b]
    return crc


def lacing(packets):
    values = []
    for p in packets:
        values += [255] * (len(p) // 255) + [len(p) % 255]
    return values


def build_page(header_type, granule, serial, sequence, packets):
    lace = lacing(packets)
    assert len(lace) <= 255
    head = struct.pack("<4sBBqIIIB", b"OggS", 0, header_type, granule, serial, sequence, 0, len(lace))
    page = bytearray(head + bytes(lace) + b"".join(packets))
    struct.pack_into("<I", page, 22, ogg_crc(page))
    return bytes(page)


def split_pages(data):
    pages = []
    pos = 0
    while pos < len(data):
        assert data[pos:pos + 4] == b"OggS", "not an Ogg page"
        count = data[pos + 26]
        lace = data[pos + 27:pos + 27 + count]
        size = 27 + count + sum(lace)
        pages.append(data[pos:pos + size])
        pos += size
    return pages


def page_packets(page):
    """Packets of a page whose packets all end on it."""
    count = page[26]
    lace = page[27:27 + count]
    body = page[27 + count:]
    packets, current, pos = [], b"", 0
    for v in lace:
        current += body[pos:pos + v]
        pos += v
        if v < 255:
            packets.append(current)
            current = b""
    assert current == b"", "header packet continues on the next page"
    return packets


def with_serial(page, serial):
    page = bytearray(page)
    struct.pack_into("<I", page, 14, serial)
    struct.pack_into("<I", page, 22, 0)
    struct.pack_into("<I", page, 22, ogg_crc(page))
    return bytes(page)


def comment_packet(vendor, padding):
    comment = b"PAD=" + b"x" * padding
    return (b"\x03vorbis" + struct.pack("<I", len(vendor)) + vendor + struct.pack("<I", 1) +
            struct.pack("<I", len(comment)) + comment + b"\x01")


def header_pages(identification, vendor, setup, serial):
    first = build_page(0x02, 0, serial, 0, [identification])
    for padding in range(0, 4096):
        second = build_page(0, 0, serial, 1, [comment_packet(vendor, padding), setup])
        if len(first) + len(second) == HEADER_LENGTH:
            return first, second
        if len(first) + len(second) > HEADER_LENGTH:
            break
    raise SystemExit("cannot pad the Ogg header to %d bytes" % HEADER_LENGTH)


def encode_ogg(out_dir, index, frequency, seconds, serial):
    wav = os.path.join(out_dir, "tone%d.wav" % index)
    ogg = os.path.join(out_dir, "encoded%d.ogg" % index)
    subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "1", "-b", "16", wav, "synth", str(seconds), "sine",
                    str(frequency), "vol", "0.5"], check=True)
    subprocess.run(["oggenc", "-Q", "-q", "-1", "-o", ogg, wav], check=True)
    pages = split_pages(open(ogg, "rb").read())
    identification = page_packets(pages[0])[0]
    comment, setup = page_packets(pages[1])
    vendor_length = struct.unpack_from("<I", comment, 7)[0]
    vendor = comment[11:11 + vendor_length]
    first, second = header_pages(identification, vendor, setup, serial)
    audio = [with_serial(p, serial) for p in pages[2:]]
    stream = first + second + b"".join(audio)
    unique = first[14:18] + first[22:26] + second[14:18] + second[22:26]
    return first + second, unique, b"".join(audio), stream


def pcm_tone(frequency, seconds, eight_bit):
    kind = ["-b", "8", "-e", "unsigned-integer"] if eight_bit else ["-b", "16", "-e", "signed-integer"]
    result = subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "1"] + kind + ["-t", "raw", "-", "synth",
                            str(seconds), "sine", str(frequency), "vol", "0.5"], check=True, capture_output=True)
    return result.stdout


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    shared = None
    records = []
    for index, (text, fmt, frequency, seconds) in enumerate(PROMPTS):
        if fmt == 2:
            header, unique, rest, stream = encode_ogg(out_dir, index, frequency, seconds, 0x1000 + 17 * index)
            if shared is None:
                shared = header
            # Apart from the serial numbers and checksums every prompt's header is the shared one.
            masked = lambda h: h[:14] + h[18:22] + h[26:72] + h[76:80] + h[84:]
            assert masked(header) == masked(shared), "prompt headers differ"
            name = "prompt%d.ogg" % index
            open(os.path.join(out_dir, name), "wb").write(stream)
            records.append((text, fmt, unique + rest, name))
        else:
            samples = pcm_tone(frequency, seconds, fmt == 0)
            name = "prompt%d.raw" % index
            open(os.path.join(out_dir, name), "wb").write(samples)
            records.append((text, fmt, samples, name))

    encoded = [t.encode("utf-8") for t, _, _, _ in records]
    index_size = 4 + 4 + 4 + HEADER_LENGTH + 4 + sum(4 + len(e) + 4 + 1 for e in encoded)
    offsets, position = [], index_size
    for _, _, payload, _ in records:
        offsets.append(position)
        position += 4 + len(payload)
    out = bytearray(struct.pack("<III", 0, VERSION, HEADER_LENGTH) + shared + struct.pack("<I", len(records)))
    for (text, fmt, _, _), raw, offset in zip(records, encoded, offsets):
        out += struct.pack("<I", len(raw)) + raw + struct.pack("<IB", offset, fmt)
    for _, _, payload, _ in records:
        out += struct.pack("<I", len(payload)) + payload
    open(os.path.join(out_dir, "task.vaf"), "wb").write(out)
    with open(os.path.join(out_dir, "manifest.txt"), "w", encoding="utf-8") as manifest:
        for i, ((text, fmt, _, name), offset) in enumerate(zip(records, offsets)):
            manifest.write("%d %d %d %s %s\n" % (i, fmt, offset, name, text))


if __name__ == "__main__":
    main()
