#!/usr/bin/python3
"""Writes the provisional built-in codebook (provisional.cb).

Not trained data: until the codebook trainer exists, the front end needs some codebook to run, so
this script lays 32 codewords per stream on a fixed cosine pattern over rough feature ranges.
Recognition quality with it is not meaningful. The timestamp 1 marks it, so models made against
it are refused once the trained codebook replaces it.

Layout (little-endian): magic 0xA112A112, timestamp, 4 streams, N, then per stream the dimension
and N x dimension float32 values. Values are in feature units / 8 (the loader multiplies by 8).
"""
import math
import struct
import sys

MAGIC = 0xA112A112
TIMESTAMP = 1
N = 32
DIMENSIONS = (13, 26, 13, 4)
# Rough amplitude of each stream's elements (feature units / 8).
AMPLITUDES = (40.0, 10.0, 5.0, None)


def codeword(stream, k):
    dim = DIMENSIONS[stream]
    if stream == 3:
        # Energy terms: half the frame energy spread over the codewords, deltas around 0.
        level = 40.0 + 200.0 * k / (N - 1)
        phase = math.pi * (k + 0.5) / N
        return [level, 10.0 * math.cos(phase), 5.0 * math.cos(2 * phase), 10.0 * math.sin(phase)]
    values = []
    for i in range(dim):
        element = i % 13
        if element == 0:
            values.append(0.0)  # element 0 of these streams is always 0 in the observation
            continue
        block = i // 13
        values.append(AMPLITUDES[stream] * math.cos(math.pi * (k + 0.5) * (element + block) / N)
                      / math.sqrt(element))
    return values


def build():
    out = bytearray(struct.pack('<4I', MAGIC, TIMESTAMP, len(DIMENSIONS), N))
    for stream, dim in enumerate(DIMENSIONS):
        out += struct.pack('<I', dim)
        for k in range(N):
            out += struct.pack('<%df' % dim, *codeword(stream, k))
    return bytes(out)


if __name__ == '__main__':
    data = build()
    assert len(data) == 7200, len(data)
    path = sys.argv[1] if len(sys.argv) > 1 else 'provisional.cb'
    with open(path, 'wb') as f:
        f.write(data)
