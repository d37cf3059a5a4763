#!/usr/bin/env python3
"""An independent reader of the engine's utterance files (little-endian, packed).

read <file>                     prints key=value lines of its layout; exit 2 when it is malformed
slice <file.uttRaw> <audio>     finds the file's samples in the int16 stream <audio>; prints
                                offset=<sample index>; exit 1 when they are not one exact slice
"""
import struct
import sys

TRAILER = struct.Struct("<fffH")  # peak, background, software gain, clipped sum
STATE = struct.Struct("<13h3f128iiiI")  # mean, gains, noise bins, shift, headroom, dither
VQ_FRAME = 24
CEPSTRA_FRAME = struct.Struct("<13hB")
AC_FRAME = struct.Struct("<17hhB")


class Malformed(Exception):
    pass


def need(condition, what):
    if not condition:
        raise Malformed(what)


def trailer_fields(data):
    need(len(data) == TRAILER.size, "trailer size")
    peak, background, gain, clipped = TRAILER.unpack(data)
    return {"peak": "%.6g" % peak, "background": "%.6g" % background, "gain": "%.6g" % gain,
            "clipped": clipped}


def state_fields(data):
    values = STATE.unpack(data)
    return {"mean": ",".join(str(v) for v in values[0:13]),
            "gains": ",".join("%.6g" % v for v in values[13:16]),
            "noise_shift": values[16 + 128], "noise_headroom": values[17 + 128],
            "dither": values[18 + 128]}


def three_pieces(data, magic, header_size, frame_size):
    need(len(data) >= header_size + TRAILER.size, "shorter than header and trailer")
    (found,) = struct.unpack_from("<h", data, 0)
    need(found == magic, "magic %d" % found)
    body = len(data) - header_size - TRAILER.size
    need(body % frame_size == 0, "frames are not whole")
    frames = body // frame_size
    out = {"magic": found, "frames": frames}
    out.update(trailer_fields(data[-TRAILER.size:]))
    if frames:
        out["first"] = data[header_size:header_size + frame_size].hex()
        out["last"] = data[header_size + (frames - 1) * frame_size:header_size + frames * frame_size].hex()
    return out


def read_vq(data):
    out = three_pieces(data, -1, 4, VQ_FRAME)
    (streams,) = struct.unpack_from("<h", data, 2)
    need(streams == 4, "stream count %d" % streams)
    out["streams"] = streams
    return out


def read_cepstra(data):
    out = three_pieces(data, -2, 28, CEPSTRA_FRAME.size)
    out["mean"] = ",".join(str(v) for v in struct.unpack_from("<13h", data, 2))
    if out["frames"]:
        out["first_flags"] = CEPSTRA_FRAME.unpack_from(data, 28)[13]
    return out


def read_ac(data):
    out = three_pieces(data, -3, 564, AC_FRAME.size)
    out.update(state_fields(data[2:564]))
    return out


def raw_layout(data):
    need(len(data) >= 576 + TRAILER.size, "shorter than header and trailer")
    (magic,) = struct.unpack_from("<h", data, 0)
    need(magic == -4, "magic %d" % magic)
    rate, samples, remainder = struct.unpack_from("<3I", data, 564)
    need(rate in (11025, 16000, 22050), "sample rate %d" % rate)
    need(576 + 2 * samples + TRAILER.size <= len(data), "sample count beyond the file")
    flags = len(data) - 576 - 2 * samples - TRAILER.size
    return magic, rate, samples, remainder, flags


def read_raw_audio(data):
    magic, rate, samples, remainder, flags = raw_layout(data)
    out = {"magic": magic, "rate": rate, "samples": samples, "remainder": remainder, "flags": flags}
    out.update(state_fields(data[2:564]))
    out.update(trailer_fields(data[-TRAILER.size:]))
    if rate == 11025:
        out["flags_expected"] = (samples - 128) // 130
    return out


def read_raw_samples(data):
    need(len(data) % 2 == 0, "odd length")
    return {"samples": len(data) // 2}


READERS = {".vq": read_vq, ".vqa": read_vq, ".uttCep": read_cepstra, ".uttAC": read_ac,
           ".uttRaw": read_raw_audio, ".raw": read_raw_samples}


def raw_samples(data):
    _, _, samples, _, _ = raw_layout(data)
    return struct.unpack_from("<%dh" % samples, data, 576)


def main(argv):
    if len(argv) == 3 and argv[1] == "read":
        path = argv[2]
        reader = next((r for ext, r in READERS.items() if path.endswith(ext)), None)
        if reader is None:
            print("unknown kind")
            return 2
        with open(path, "rb") as f:
            data = f.read()
        try:
            fields = reader(data)
        except (Malformed, struct.error) as e:
            print("malformed: %s" % e)
            return 2
        fields["size"] = len(data)
        for key, value in fields.items():
            print("%s=%s" % (key, value))
        return 0
    if len(argv) == 4 and argv[1] == "slice":
        with open(argv[2], "rb") as f:
            samples = raw_samples(f.read())
        with open(argv[3], "rb") as f:
            haystack = f.read()
        # Compared as bytes: a match at an odd byte offset is not a slice of samples.
        needle = struct.pack("<%dh" % len(samples), *samples)
        start = 0
        while True:
            at = haystack.find(needle, start)
            if at < 0 or len(needle) == 0:
                print("not a slice")
                return 1
            if at % 2 == 0:
                print("offset=%d" % (at // 2))
                return 0
            start = at + 1
    print(__doc__)
    return 64


if __name__ == "__main__":
    sys.exit(main(sys.argv))
