#!/usr/bin/python3
"""Rebuilds the seed corpora of the recognizer's fuzz targets codebook, grammar and phoneme_model.

Codebooks: the built-in codebook (vq/codebook/default.cb) and small codebooks of 3 and 8
codewords from an independent struct writer. Phoneme images: the model
tests' independent writer (models/tests/model_file.py). Each input starts with the target's
selector bytes (see the targets' sources).

  make_recognizer_seeds.py                          rewrites corpus/codebook, grammar, phoneme_model
  make_recognizer_seeds.py mismatched-counts FILE   writes the phoneme_model input of mismatched_counts()
"""
import importlib.util
import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RECOG = os.path.join(HERE, "..", "..", "lib_vextrel", "recognit")


def load(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


DEFAULT_CODEBOOK = os.path.join(RECOG, "vq", "codebook", "default.cb")
model_file = load("model_file", os.path.join(RECOG, "models", "tests", "model_file.py"))


# The codebook file: magic, timestamp, stream count, codewords, then per stream its dimension and
# codewords x dimension float32 values (little-endian).
CODEBOOK_MAGIC = 0xA112A112
CODEBOOK_DIMENSIONS = (13, 26, 13, 4)


def small_codebook(n, timestamp):
    """Magic, timestamp, 4 streams, n; per stream its dimension and n x dimension float32 values."""
    out = bytearray(struct.pack("<4I", CODEBOOK_MAGIC, timestamp, len(CODEBOOK_DIMENSIONS), n))
    for stream, dim in enumerate(CODEBOOK_DIMENSIONS):
        out += struct.pack("<I", dim)
        for k in range(n):
            out += struct.pack("<%df" % dim, *[((k + 1) * (i + 3) * (stream + 1)) % 17 - 8.0 for i in range(dim)])
    return bytes(out)


def codebook_seeds():
    with open(DEFAULT_CODEBOOK, "rb") as f:
        builtin = f.read()
    books = {"default": builtin, "three": small_codebook(3, 7), "eight": small_codebook(8, 0x3CEAA369)}
    # Options byte: deltas on; all three deltas off; spreading 1.0; the file reader; file reader, spreading 0.5.
    seeds = {}
    for name, book in books.items():
        for mode in (0x00, 0x07, 0x08, 0x20, 0x30):
            seeds["%02x-%s" % (mode, name)] = bytes((mode,)) + book
    return seeds


def grammar_seeds():
    # Flag byte (1: word sequence, 2: pairs), delimiters NUL, text NUL, with flag 2 the pair text
    # NUL, then edits: 0 id add node; 1 word from to
    # add link (to 0xFF: the terminal node); 2 node remove node; 3 link remove link; 4 compile;
    # 5 node compile from it (0xFF: the first node); 6 clear.
    return {
        "text-loop": b"\x00 \0yes no Yes maybe\0\x04\x05\xff",
        "text-delimiters": b"\x00,;\0alpha,beta;;gamma,\0\x04",
        "text-edits": b"\x00 \0a b c\0\x00\x05\x01\x00\x00\x01\x01\x01\x01\xff\x04\x02\x00\x04\x03\x01\x05\xff\x06\x04",
        "text-empty": b"\x00 \0\0\x04\x05\x00",
        "sequence": b"\x01 \0one two three\0\x04\x05\x00\x05\x02",
        "sequence-terminal": b"\x01 \0go stop go\0\x01\x00\x00\xff\x01\x01\x01\xff\x04\x05\x03",
        "sequence-edits": b"\x01\t\0left\tright\0\x00\x07\x01\x02\x00\x03\x04\x03\x00\x02\x01\x05\xff\x04",
        "text-pairs": b"\x02 \0yes no\0yes,no;No,YES;bad;a,b,c\0\x04",
        "sequence-pairs": b"\x03 \0one two\0one,two;two,one\0\x04\x05\xff",
    }


def image(tag, name, states, cw=(4, 4, 2, 2)):
    return struct.pack("<III", tag, 0x3CEAA369, 1) + model_file.current_record(tag & ~model_file.FLAGS, name, states, cw)


def phoneme_input(flags, transcriptions, images):
    out = bytearray((flags, len(transcriptions)))
    for units in transcriptions:
        out += bytes((len(units),)) + bytes(units)
    for data in images:
        out += struct.pack("<I", len(data)) + data
    return bytes(out)


def phoneme_seeds():
    quantized = model_file.QUANTIZED | model_file.FLAGS & 0x2000
    # Image 0: the unit without context (codeword counts); image u + 1: unit u; unit 0 is silence.
    q = [image(quantized, b"none", 1), image(quantized, b"sil", 2)] + \
        [image(quantized, b"unit%d" % u, u + 1) for u in (1, 2, 3)]
    raw = [image(model_file.RAW, b"none", 1), image(model_file.RAW, b"sil", 1)] + \
        [image(model_file.RAW, b"unit%d" % u, 2) for u in (1, 2, 3)]
    three = [[0, 1, 2, 0], [1, 3, 1], [2]]
    return {
        "quantized-three": phoneme_input(0, three, q),
        "quantized-single": phoneme_input(1, three, q),
        "middle-silence": phoneme_input(0, [[1, 0, 2], [2, 1, 2, 1, 2]], q),
        "raw": phoneme_input(0, three, raw),
        "mixed": phoneme_input(1, [[3, 2, 1]], raw[:2] + q[2:]),
        # Flag 2: the target rewrites each image's checksum (these are already right).
        "checksummed-three": phoneme_input(2, three, q),
        "checksummed-raw": phoneme_input(3, three, raw),
        # Refused since the fault it found was mended; kept so the refusal stays covered.
        "mismatched-counts": mismatched_counts(),
    }


def mismatched_counts():
    """Unit 1's phoneme model holds 2 codewords a stream, the unit without context 32: the word built
    from it promises 32 costs a state where its state has 2: refused."""
    quantized = model_file.QUANTIZED
    images = [image(quantized, b"none", 1, (32, 32, 32, 32)), image(quantized, b"sil", 1, (2, 2, 2, 2)),
              image(quantized, b"unit1", 1, (2, 2, 2, 2))]
    return phoneme_input(0, [[1]], images)


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main(argv):
    if len(argv) == 3 and argv[1] == "mismatched-counts":
        with open(argv[2], "wb") as f:
            f.write(mismatched_counts())
        return 0
    write("codebook", codebook_seeds())
    write("grammar", grammar_seeds())
    write("phoneme_model", phoneme_seeds())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
