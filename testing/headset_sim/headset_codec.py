"""The headset's side of the DRVCOMM wire format: packet tables, packers and parsers, the IMA
ADPCM block codec and WAV helpers. Standard library only; written from the wire format alone so
that it checks the terminal's code rather than repeating it."""

import io
import struct
import sys
import wave

MAX_PACKET = 24576
SRCID_SOLICITED = 99
SRCID_UNSOLICITED = 0

CLASS_COMMAND = 0
CLASS_RESPONSE = 1
CLASS_RAW_AUDIO = 2
CLASS_ENCODED_AUDIO = 3
CLASS_ISPP_V1 = 4
CLASS_ISPP_V2 = 5

COMMAND_HEADER = 6
AUDIO_HEADER = 4

# Commands the terminal sends: code -> (name, total length; None: variable, checked by its
# parser). SRCID is 99 except where noted in COMMAND_SRCID_ZERO.
COMMANDS = {
    0x00: ("GETCFG", 6),
    0x01: ("SETSTONELVL", 8),
    0x02: ("FEATURECTL", 10),
    0x03: ("SETIGAIN_V1", 8),
    0x04: ("SETOGAIN", 8),
    0x05: ("SETPWROFFDLYDUR", 8),
    0x07: ("SETOSRATE", 8),
    0x08: ("GETSTAT", 6),
    0x0C: ("SETISPPPARAMS", None),
    0x0D: ("PING", 6),
    0x0E: ("BUFSTATUS", 6),
    0x0F: ("PURGE", 6),
    0x10: ("GET_PSKEY_16BIT", 8),
    0x11: ("SET_PSKEY_16BIT", 10),
    0x20: ("DRVCOMM_VERSION", 8),
    0x21: ("SETIGAIN_V2", 12),
    0x23: ("SHUTDOWN", 6),
    0x24: ("REBOOT", 6),
    0x25: ("SPCH_DET_CTRL", 8),
    0x26: ("SPCH_DET_INDICATION", 12),
    0x27: ("TEST_MSG", None),
    0x28: ("LINK_STATUS", 6),
    0x29: ("STATIC_INFO", 6),
    0x2A: ("RUNTIME_INFO", 6),
    0x2B: ("SET_FIRST_USE", 10),
    0x2C: ("SET_BATT_STATUS", 8),
    0x2F: ("PROMPT_STATUS_MSG", 12),
}
COMMAND_CODES = {name: code for code, (name, _) in COMMANDS.items()}
COMMAND_SRCID_ZERO = {"TEST_MSG", "PROMPT_STATUS_MSG"}

# Payload fields of each fixed-length command after the 6-byte header (struct format, names).
COMMAND_FIELDS = {
    "SETSTONELVL": ("<H", ("value",)),
    "FEATURECTL": ("<HH", ("bits", "mask")),
    "SETIGAIN_V1": ("<H", ("value",)),
    "SETOGAIN": ("<H", ("value",)),
    "SETPWROFFDLYDUR": ("<H", ("value",)),
    "SETOSRATE": ("<H", ("value",)),
    "GET_PSKEY_16BIT": ("<H", ("key",)),
    "SET_PSKEY_16BIT": ("<HH", ("key", "value")),
    "DRVCOMM_VERSION": ("<H", ("value",)),
    "SETIGAIN_V2": ("<HHH", ("first", "primary", "environment")),
    "SPCH_DET_CTRL": ("<H", ("value",)),
    "SPCH_DET_INDICATION": ("<HI", ("indication", "value")),
    "SET_FIRST_USE": ("<I", ("date",)),
    "SET_BATT_STATUS": ("<H", ("value",)),
    "PROMPT_STATUS_MSG": ("<HI", ("value", "tick")),
}

# Responses the headset sends: name -> (code, full length).
RESPONSES = {
    "GETCFG_RESPONSE": (0x00, 60),
    "SETOGAIN_RESPONSE": (0x04, 8),
    "GETSTAT_RESPONSE": (0x08, 26),
    "SETISPPPARAMS": (0x0C, 6),
    "PING": (0x0D, 14),
    "BUFSTATUS": (0x0E, 10),
    "GET_PSKEY_16BIT": (0x10, 12),
    "SETIGAIN_V2": (0x21, 12),
    "UNPAIR": (0x22, 6),
    "TEST_MSG": (0x27, 8),
    "LINK_STATUS": (0x28, 12),
    "STATIC_INFO": (0x29, 74),
    "RUNTIME_INFO": (0x2A, 10),
    "UNSOLICITED_DEBUG_MSG": (0x2E, 6),
}
RESPONSE_NAMES = {code: name for name, (code, _) in RESPONSES.items()}

FEATURE_BITS = {
    0: "IASD V1",
    1: "ISPP",
    2: "ISENC",
    3: "IASD V2_Mic1",
    4: "IASD V2_Mic2",
    5: "IASD V2 11k",
    6: "IASD V3",
    8: "audioLoopback",
    9: "plavoEnable",
    10: "plavoXtcEnable",
}
FEATURE_IASD_V1 = 1 << 0
FEATURE_ISPP = 1 << 1
FEATURE_ISENC = 1 << 2
FEATURE_IASD_V2 = (1 << 3) | (1 << 4) | (1 << 5)
FEATURE_IASD_V3 = 1 << 6

FLOW_STOP = 0
FLOW_START = 1

DEBUG_TEXT_CAP = 512


class WireError(ValueError):
    """A packet from the terminal that the wire format does not allow."""


# ---------------------------------------------------------------- packing


def header(length, srcid, packet_class, sequence, code):
    return struct.pack("<HBBBB", length, srcid, packet_class, sequence & 0xFF, code)


def response(name, payload=b"", sequence=0, srcid=SRCID_SOLICITED, length=None):
    """A response packet; length (when given) cuts or zero-pads the packet to that many bytes and
    announces it in the header, for answers of other lengths than the table's."""
    code = RESPONSES[name][0]
    body = bytes(payload)
    natural = COMMAND_HEADER + len(body)
    if length is None:
        length = natural
    packet = header(length, srcid, CLASS_RESPONSE, sequence, code) + body
    packet = packet[:length] if length >= COMMAND_HEADER else packet[:COMMAND_HEADER]
    return packet + bytes(max(0, length - len(packet)))


def command(name, fields=None, sequence=1, payload=None):
    """A terminal command (for scripted terminals in tests)."""
    code = COMMAND_CODES[name]
    srcid = SRCID_UNSOLICITED if name in COMMAND_SRCID_ZERO else SRCID_SOLICITED
    if payload is None:
        payload = b""
        if name in COMMAND_FIELDS:
            form, names = COMMAND_FIELDS[name]
            payload = struct.pack(form, *[(fields or {}).get(n, 0) for n in names])
    return header(COMMAND_HEADER + len(payload), srcid, CLASS_COMMAND, sequence, code) + payload


def ispp_params_command(sequence, rate, window_size, byte1, byte2, sample_size, pre_emphasis,
                        coefficients):
    body = struct.pack("<HHBBH", rate, window_size, byte1, byte2, sample_size)
    body += pack24(pre_emphasis)
    for value in coefficients:
        body += pack24(value)
    if (COMMAND_HEADER + len(body)) % 2:
        body += b"\x00"
    return command("SETISPPPARAMS", sequence=sequence, payload=body)


def pack24(value):
    return struct.pack("<I", value & 0xFFFFFF)[:3]


def unpack24(data, offset):
    return data[offset] | data[offset + 1] << 8 | data[offset + 2] << 16


def audio_packet(packet_class, sub_class, data, extra=b""):
    """An audio packet: 4-byte header, the extra header fields, then the data."""
    length = AUDIO_HEADER + len(extra) + len(data)
    return struct.pack("<HBB", length, sub_class, packet_class) + bytes(extra) + bytes(data)


def iasd_packet(samples_bytes, sub_class=1, channel_set=1, extra_value=0):
    if sub_class == 1:
        extra = b""
    elif sub_class == 2:
        extra = struct.pack("<H", channel_set)
    elif sub_class == 3:
        extra = struct.pack("<IH", extra_value, channel_set)
    else:
        raise ValueError("IASD sub-class %d" % sub_class)
    return audio_packet(CLASS_RAW_AUDIO, sub_class, samples_bytes, extra)


def isenc_packet(block):
    return audio_packet(CLASS_ENCODED_AUDIO, 1, block)


def ispp_frame(number, coefficients, attribute1=0, attribute2=0, extra1=0, extra2=0, v2=False):
    """One feature frame: 40 bytes (V1 body) or 50 bytes (V2 frame)."""
    values = (list(coefficients) + [0] * 17)[:17]
    frame = struct.pack("<IBb17h", number & 0xFFFFFFFF, attribute1, attribute2, *values)
    if v2:
        frame += struct.pack("<II", extra1, extra2) + b"\x00\x00"
    return frame


def ispp_v1_packet(frame):
    return audio_packet(CLASS_ISPP_V1, 0, frame)


def ispp_v2_packet(frame1, frame2):
    return audio_packet(CLASS_ISPP_V2, 0, frame1 + frame2)


def text_field(text, width):
    data = text.encode("utf-8")[:width]
    return data + bytes(width - len(data))


def config_payload(protocol, hardware, firmware):
    """The 54 bytes after the header of the configuration answer."""
    body = bytearray(54)
    struct.pack_into("<H", body, 0, protocol)
    struct.pack_into("<H", body, 12, hardware)
    struct.pack_into("<H", body, 18, firmware)
    return bytes(body)


STATUS_FIELDS = ("sidetone", "features", "inputGain", "outputVolume", "spare14", "inputSampleRate",
                 "outputSampleRate", "spare20", "batteryStatus", "spare24")


def status_payload(values):
    """The 20 bytes after the header of the status answer, from STATUS_FIELDS names."""
    return struct.pack("<10H", *[int(values.get(name, 0)) & 0xFFFF for name in STATUS_FIELDS])


STATIC_NUMBERS = ("firstUse", "healthCode", "chargerPlacements", "fullCharges", "hoursInCharger",
                  "hoursInUse", "warningMinutes", "vadMajor", "vadMinor", "lowThreshold",
                  "criticalThreshold", "coldLowThreshold", "coldCriticalThreshold",
                  "coldTemperature")


def static_info_payload(info):
    body = text_field(info.get("headsetSerial", ""), 16)
    body += text_field(info.get("batterySerial", ""), 16)
    body += text_field(info.get("batteryPart", ""), 8)
    body += struct.pack("<I6HBB4Hh", *[int(info.get(name, 0)) for name in STATIC_NUMBERS])
    return body


def runtime_info_payload(millivolts, temperature, hours):
    return struct.pack("<HbB", millivolts & 0xFFFF, max(-128, min(127, temperature)), hours & 0xFF)


def link_status_payload(quality_low, quality_high, quality_average, rssi_low, rssi_high, rssi_average):
    return struct.pack("<BBBbbb", quality_low, quality_high, quality_average, rssi_low, rssi_high,
                       rssi_average)


def debug_text_payload(text):
    """The text without control characters, capped, and its terminator."""
    clean = "".join(ch for ch in text if ch >= " " and ch != "\x7f")
    data = clean.encode("utf-8")[:DEBUG_TEXT_CAP]
    return data + b"\x00"


def build_packet(description):
    """A headset packet from a JSON-style description, for tests that feed a terminal's reader:
    {"hex": ...}; {"response": NAME, "payload": hex, "seq": n, "srcid": n, "length": n};
    {"iasd": {"subClass": 1-3, "samples": [...], "channelSet": n, "extra": n}};
    {"isenc": {"samples": [...]}} (one block from a fresh encoder) or {"isenc": {"hex": block}};
    {"ispp": {"version": 1 or 2, "number": n, "coefficients": [...]}}. "length" in the audio forms
    overrides the length field (for corrupt packets)."""
    if "hex" in description:
        return bytes.fromhex(description["hex"])
    if "response" in description:
        return response(description["response"], bytes.fromhex(description.get("payload", "")),
                        int(description.get("seq", 0)), int(description.get("srcid", SRCID_SOLICITED)),
                        description.get("length"))
    if "iasd" in description:
        body = description["iasd"]
        packet = iasd_packet(pcm_bytes(body.get("samples", [])), int(body.get("subClass", 1)),
                             int(body.get("channelSet", 1)), int(body.get("extra", 0)))
    elif "isenc" in description:
        body = description["isenc"]
        block = bytes.fromhex(body["hex"]) if "hex" in body else \
            AdpcmEncoder().encode_block(body.get("samples", []))
        packet = isenc_packet(block)
    elif "ispp" in description:
        body = description["ispp"]
        number = int(body.get("number", 0))
        coefficients = body.get("coefficients", [])
        if int(body.get("version", 1)) == 2:
            packet = ispp_v2_packet(ispp_frame(number, coefficients, v2=True),
                                    ispp_frame(number + 1, coefficients, v2=True))
        else:
            packet = ispp_v1_packet(ispp_frame(number, coefficients))
    else:
        raise ValueError("unknown packet description %r" % sorted(description))
    body = description.get("iasd") or description.get("isenc") or description.get("ispp")
    pad = int(body.get("pad", 0))
    packet += bytes(pad)
    if pad or "length" in body:
        packet = struct.pack("<H", int(body.get("length", len(packet))) & 0xFFFF) + packet[2:]
    return packet


# ---------------------------------------------------------------- parsing


class StreamSplitter:
    """Cuts the terminal's byte stream into packets. An address line that a Bluetooth simulator
    sends before the data ("0017E9000001\\n") is taken off first and kept in preface."""

    def __init__(self, expect_preface=True):
        self.buffer = bytearray()
        self.preface = None
        self._preface_pending = expect_preface

    @property
    def preface_settled(self):
        """True once the stream is known to start with a preface or without one."""
        return not self._preface_pending

    def feed(self, data):
        self.buffer += data
        packets = []
        if self._preface_pending:
            if not self.buffer:
                return packets
            if not _maybe_hex(self.buffer[:13]):
                self._preface_pending = False
            elif len(self.buffer) < 13:
                return packets
            else:
                if self.buffer[12:13] == b"\n" and _maybe_hex(self.buffer[:12]):
                    self.preface = self.buffer[:12].decode("ascii")
                    del self.buffer[:13]
                self._preface_pending = False
        while len(self.buffer) >= 4:
            length = struct.unpack_from("<H", self.buffer, 0)[0]
            packet_class = self.buffer[3]
            least = COMMAND_HEADER if packet_class in (CLASS_COMMAND, CLASS_RESPONSE) else AUDIO_HEADER
            if length < least:
                raise WireError("length %d below the header of class %d" % (length, packet_class))
            if len(self.buffer) < length:
                break
            packets.append(bytes(self.buffer[:length]))
            del self.buffer[:length]
        return packets


def _maybe_hex(data):
    return all(chr(b) in "0123456789ABCDEFabcdef" for b in data if b != 0x0A) and \
        (len(data) < 13 or data[12] == 0x0A)


def parse_command(packet):
    """A terminal packet as a dict: kind, name, sequence, srcid, fields; raises WireError for a
    packet the format does not allow."""
    length, srcid, packet_class = struct.unpack_from("<HBB", packet, 0)
    if length != len(packet):
        raise WireError("length field %d for %d bytes" % (length, len(packet)))
    if packet_class in (CLASS_RAW_AUDIO, CLASS_ENCODED_AUDIO):
        if srcid != 1:
            raise WireError("output audio sub-class %d" % srcid)
        kind = "ADPCM" if packet_class == CLASS_ENCODED_AUDIO else "RAW"
        return {"kind": "audio", "name": kind, "fields": {"bytes": length - AUDIO_HEADER},
                "data": packet[AUDIO_HEADER:]}
    if packet_class != CLASS_COMMAND:
        raise WireError("class %d from the terminal" % packet_class)
    sequence, code = packet[4], packet[5]
    if code not in COMMANDS:
        raise WireError("command code 0x%02X" % code)
    name, size = COMMANDS[code]
    wanted_srcid = SRCID_UNSOLICITED if name in COMMAND_SRCID_ZERO else SRCID_SOLICITED
    if srcid != wanted_srcid:
        raise WireError("%s with SRCID %d" % (name, srcid))
    fields = {}
    if name == "SETISPPPARAMS":
        fields = parse_ispp_params(packet)
    elif name == "TEST_MSG":
        if length < 8:
            raise WireError("TEST_MSG of %d bytes" % length)
        fields = {"first": packet[6], "second": packet[7], "data": packet[8:].hex().upper()}
    else:
        if length != size:
            raise WireError("%s of %d bytes, not %d" % (name, length, size))
        if name in COMMAND_FIELDS:
            form, names = COMMAND_FIELDS[name]
            fields = dict(zip(names, struct.unpack_from(form, packet, COMMAND_HEADER)))
    if sequence == 0 and name != "PROMPT_STATUS_MSG":
        fields["zeroSequence"] = True
    return {"kind": "command", "name": name, "sequence": sequence, "srcid": srcid,
            "fields": fields}


def parse_ispp_params(packet):
    length = len(packet)
    if length < 17:
        raise WireError("SETISPPPARAMS of %d bytes" % length)
    rate, window, byte1, byte2, sample_size = struct.unpack_from("<HHBBH", packet, 6)
    count = window // 2
    wanted = 17 + 3 * count
    wanted += wanted % 2
    if length != wanted:
        raise WireError("SETISPPPARAMS of %d bytes for window %d (want %d)" % (length, window, wanted))
    coefficients = [unpack24(packet, 17 + 3 * i) for i in range(count)]
    if (17 + 3 * count) % 2 and packet[-1] != 0:
        raise WireError("SETISPPPARAMS pad byte %d" % packet[-1])
    return {"rate": rate, "windowSize": window, "byte1": byte1, "byte2": byte2,
            "sampleSize": sample_size, "preEmphasis": unpack24(packet, 14),
            "coefficients": coefficients}


def parse_response(packet):
    """A headset packet as (name, srcid, sequence, payload) for scripted terminals."""
    length, srcid, packet_class, sequence, code = struct.unpack_from("<HBBBB", packet, 0)
    if packet_class != CLASS_RESPONSE:
        return ({2: "IASD", 3: "ISENC", 4: "ISPP V1", 5: "ISPP V2"}.get(packet_class, "?"),
                srcid, None, packet[AUDIO_HEADER:length])
    return RESPONSE_NAMES.get(code, "0x%02X" % code), srcid, sequence, packet[COMMAND_HEADER:length]


# ---------------------------------------------------------------- IMA ADPCM

STEPS = [
    7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66,
    73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408,
    449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066,
    2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794,
    32767,
]
INDEX_ADJUST = [-1, -1, -1, -1, 2, 4, 6, 8] * 2


def _clamp_index(index):
    return 0 if index < 0 else 88 if index > 88 else index


def _clamp_sample(value):
    return -32768 if value < -32768 else 32767 if value > 32767 else value


def _difference(step, code):
    diff = step >> 3
    if code & 4:
        diff += step
    if code & 2:
        diff += step >> 1
    if code & 1:
        diff += step >> 2
    return diff


class AdpcmEncoder:
    """IMA ADPCM encoder whose state runs on from block to block."""

    def __init__(self, predictor=0, index=0):
        self.predictor = predictor
        self.index = index

    def encode_codes(self, samples):
        codes = []
        predictor, index = self.predictor, self.index
        for sample in samples:
            step = STEPS[index]
            delta = sample - predictor
            code = 0
            if delta < 0:
                code = 8
                delta = -delta
            if delta >= step:
                code |= 4
                delta -= step
            if delta >= step >> 1:
                code |= 2
                delta -= step >> 1
            if delta >= step >> 2:
                code |= 1
            diff = _difference(step, code)
            predictor = _clamp_sample(predictor - diff if code & 8 else predictor + diff)
            index = _clamp_index(index + INDEX_ADJUST[code])
            codes.append(code)
        self.predictor, self.index = predictor, index
        return codes

    def encode_block(self, samples):
        """One block: predictor and index at its start, then the packed codes."""
        head = struct.pack("<hH", self.predictor, self.index)
        return head + pack_codes(self.encode_codes(samples))


def pack_codes(codes):
    """Four codes per little-endian word, the earliest in bits 15 to 12."""
    padded = list(codes) + [0] * (-len(codes) % 4)
    out = bytearray()
    for i in range(0, len(padded), 4):
        word = padded[i] << 12 | padded[i + 1] << 8 | padded[i + 2] << 4 | padded[i + 3]
        out += struct.pack("<H", word)
    return bytes(out)


def unpack_codes(data):
    codes = []
    for i in range(0, len(data) - 1, 2):
        word = data[i] | data[i + 1] << 8
        codes += [word >> 12 & 15, word >> 8 & 15, word >> 4 & 15, word & 15]
    return codes


def decode_block(block):
    """The samples of one block (4 per data word); the starting index, a signed 16-bit word, is
    clamped to 0..88."""
    if len(block) < 4:
        return []
    predictor, index = struct.unpack_from("<hh", block, 0)
    index = _clamp_index(index)
    step = STEPS[index]
    samples = []
    for code in unpack_codes(block[4:]):
        index = _clamp_index(index + INDEX_ADJUST[code])
        diff = _difference(step, code)
        predictor = _clamp_sample(predictor - diff if code & 8 else predictor + diff)
        samples.append(predictor)
        step = STEPS[index]
    return samples


def block_size(samples):
    return 4 + 2 * ((samples + 3) // 4)


# ---------------------------------------------------------------- PCM and WAV


def pcm_bytes(samples):
    return struct.pack("<%dh" % len(samples), *samples)


def pcm_samples(data):
    count = len(data) // 2
    return list(struct.unpack("<%dh" % count, data[:count * 2]))


def read_wav(path):
    """(rate, samples) of a 16-bit WAV (the first channel when there are more)."""
    with wave.open(path, "rb") as source:
        if source.getsampwidth() != 2:
            raise ValueError("%s is not 16-bit" % path)
        channels = source.getnchannels()
        samples = pcm_samples(source.readframes(source.getnframes()))
        return source.getframerate(), samples[::channels]


def wav_bytes(rate, samples):
    out = io.BytesIO()
    with wave.open(out, "wb") as sink:
        sink.setnchannels(1)
        sink.setsampwidth(2)
        sink.setframerate(rate)
        sink.writeframes(pcm_bytes(samples))
    return out.getvalue()


def snr_db(reference, test):
    import math
    count = min(len(reference), len(test))
    signal = sum(x * x for x in reference[:count])
    noise = sum((x - y) ** 2 for x, y in zip(reference[:count], test[:count]))
    if noise == 0:
        return float("inf")
    return 10 * math.log10(signal / noise) if signal else float("-inf")


def main(arguments):
    """pack DESCRIPTION...: the packets (JSON descriptions, see build_packet) as one hex line."""
    import json
    if len(arguments) < 2 or arguments[0] != "pack":
        print("usage: headset_codec.py pack '<json>' ...", file=sys.stderr)
        return 2
    try:
        data = b"".join(build_packet(json.loads(text)) for text in arguments[1:])
    except (ValueError, KeyError, struct.error) as error:
        print("bad description: %s" % error, file=sys.stderr)
        return 1
    print(data.hex().upper())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
