"""The simulator's codec: IMA ADPCM blocks, the terminal packets it parses, the stream splitter."""

import math
import os
import struct
import sys
import unittest
import warnings

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import headset_codec as codec  # noqa: E402

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    try:
        import audioop
    except ImportError:
        audioop = None


def sine(count, frequency=440.0, amplitude=8000, rate=11025):
    return [int(amplitude * math.sin(2 * math.pi * frequency * i / rate)) for i in range(count)]


def swap_pairs(data):
    return bytes(b for i in range(0, len(data), 2) for b in (data[i + 1], data[i]))


class AdpcmTest(unittest.TestCase):
    def test_block_sizes(self):
        for samples, size in ((1024, 516), (5, 8), (0, 4), (4, 6), (1, 6), (400, 204)):
            with self.subTest(samples=samples):
                block = codec.AdpcmEncoder().encode_block([100] * samples)
                self.assertEqual(len(block), size)
                self.assertEqual(codec.block_size(samples), size)
                # Padding decodes as samples too: 4 per data word.
                self.assertEqual(len(codec.decode_block(block)), 4 * (size - 4) // 2)

    def test_hand_computed_block(self):
        # From predictor 0, index 0: code 4 adds the step 7 (index to 2, step 9); three codes 0
        # add step/8 each: 1 (step 8), 1 (step 7), 0. The first code sits in the high nibble of
        # the word's second byte.
        block = struct.pack("<hh", 0, 0) + bytes([0x00, 0x40])
        self.assertEqual(codec.decode_block(block), [7, 8, 9, 9])
        self.assertEqual(codec.pack_codes([1, 2, 3, 4]), bytes([0x34, 0x12]))
        self.assertEqual(codec.unpack_codes(bytes([0x34, 0x12])), [1, 2, 3, 4])
        self.assertEqual(codec.pack_codes([5]), bytes([0x00, 0x50]))

    def test_start_index_and_samples_clamped(self):
        data = codec.pack_codes([7, 7, 0, 15])
        for given, used in ((95, 88), (-1, 0), (0x7FFF, 88)):
            with self.subTest(index=given):
                self.assertEqual(codec.decode_block(struct.pack("<hh", 1000, given) + data),
                                 codec.decode_block(struct.pack("<hh", 1000, used) + data))
        self.assertEqual(codec.decode_block(struct.pack("<hh", 32000, 88) + codec.pack_codes([7] * 4)),
                         [32767] * 4)
        self.assertEqual(codec.decode_block(struct.pack("<hh", -32000, 88) + codec.pack_codes([15] * 4)),
                         [-32768] * 4)

    def test_round_trip_above_25_db(self):
        for frequency, amplitude in ((440.0, 8000), (800.0, 20000), (200.0, 300)):
            with self.subTest(frequency=frequency, amplitude=amplitude):
                source = sine(11025, frequency, amplitude)
                encoder = codec.AdpcmEncoder()
                decoded = []
                for start in range(0, len(source), 256):
                    decoded += codec.decode_block(encoder.encode_block(source[start:start + 256]))
                # The last block of 17 samples decodes to 20: its padding is samples too.
                self.assertEqual(len(decoded), len(source) + 3)
                self.assertGreater(codec.snr_db(source, decoded), 25.0)

    def test_state_carried_from_block_to_block(self):
        source = sine(1000, 700.0, 12000)
        whole = codec.AdpcmEncoder()
        all_codes = whole.encode_codes(source)
        encoder = codec.AdpcmEncoder()
        reference = codec.AdpcmEncoder()
        blocks_codes = []
        for start in range(0, 1000, 100):
            header = (encoder.predictor, encoder.index)
            block = encoder.encode_block(source[start:start + 100])
            self.assertEqual(struct.unpack_from("<hH", block, 0), header)
            blocks_codes += codec.unpack_codes(block[4:])
            reference.encode_codes(source[start:start + 100])
        self.assertEqual(blocks_codes, all_codes)
        self.assertEqual((encoder.predictor, encoder.index), (whole.predictor, whole.index))
        self.assertNotEqual((encoder.predictor, encoder.index), (0, 0))

    @unittest.skipIf(audioop is None, "no audioop module")
    def test_bit_exact_against_audioop(self):
        source = sine(4000, 440.0, 9000) + sine(4000, 3000.0, 30000) + [32767, -32768] * 50
        pcm = codec.pcm_bytes(source)
        theirs, state = audioop.lin2adpcm(pcm, 2, None)
        encoder = codec.AdpcmEncoder()
        ours = codec.pack_codes(encoder.encode_codes(source))
        self.assertEqual(swap_pairs(ours), theirs)
        self.assertEqual((encoder.predictor, encoder.index), state)
        decoded, _ = audioop.adpcm2lin(theirs, 2, None)
        block = struct.pack("<hh", 0, 0) + ours
        self.assertEqual(codec.decode_block(block), codec.pcm_samples(decoded))


class PacketTest(unittest.TestCase):
    def test_commands_parse_by_their_own_table(self):
        cases = [
            ("GETCFG", {}, 6),
            ("SETSTONELVL", {"value": 32767}, 8),
            ("FEATURECTL", {"bits": 0x0204, "mask": 0xFFFF}, 10),
            ("SETOSRATE", {"value": 22050}, 8),
            ("SET_PSKEY_16BIT", {"key": 14, "value": 0xBEEF}, 10),
            ("SETIGAIN_V2", {"first": 1, "primary": 12, "environment": 12}, 12),
            ("SPCH_DET_INDICATION", {"indication": 3, "value": 0xDEADBEEF}, 12),
            ("SET_FIRST_USE", {"date": 1700000000}, 10),
            ("PROMPT_STATUS_MSG", {"value": 1, "tick": 123456}, 12),
        ]
        for name, fields, length in cases:
            with self.subTest(name=name):
                packet = codec.command(name, fields, sequence=7)
                self.assertEqual(len(packet), length)
                parsed = codec.parse_command(packet)
                self.assertEqual((parsed["name"], parsed["sequence"]), (name, 7))
                self.assertEqual(parsed["fields"], fields)
                self.assertEqual(parsed["srcid"], 0 if name == "PROMPT_STATUS_MSG" else 99)

    def test_commands_the_format_refuses(self):
        good = codec.command("SETOGAIN", {"value": 3})
        cases = {
            "short for its code": codec.header(6, 99, 0, 1, 0x04),
            "long for its code": codec.header(10, 99, 0, 1, 0x00) + bytes(4),
            "unsent code 0x06": codec.header(6, 99, 0, 1, 0x06),
            "SRCID 0 on a command": bytes([good[0], good[1], 0]) + good[3:],
            "SRCID 99 on PROMPT_STATUS_MSG": codec.header(12, 99, 0, 1, 0x2F) + bytes(6),
            "response class": codec.header(6, 99, 1, 1, 0x00),
            "audio sub-class 2": codec.audio_packet(3, 2, bytes(8)),
            "odd SETISPPPARAMS": codec.ispp_params_command(1, 11025, 200, 1, 2, 16, 0, [1] * 100)[:-1],
        }
        for label, packet in cases.items():
            with self.subTest(label):
                with self.assertRaises(codec.WireError):
                    codec.parse_command(packet)

    def test_ispp_parameters(self):
        coefficients = [0x123456 + i for i in range(200)]
        packet = codec.ispp_params_command(4, 11025, 400, 9, 8, 16, 0xABCDEF, coefficients)
        self.assertEqual(len(packet), 618)
        self.assertEqual(struct.unpack_from("<H", packet, 0)[0], 618)
        self.assertEqual(packet[-1], 0)
        fields = codec.parse_command(packet)["fields"]
        self.assertEqual(fields["coefficients"], coefficients)
        self.assertEqual((fields["windowSize"], fields["byte1"], fields["byte2"],
                          fields["sampleSize"], fields["preEmphasis"]), (400, 9, 8, 16, 0xABCDEF))
        # An even 17 + 3n has no pad byte: window 2 (n = 1) is 20 bytes.
        self.assertEqual(len(codec.ispp_params_command(1, 11025, 2, 0, 0, 0, 0, [5])), 20)

    def test_splitter_chunks_preface_and_short_lengths(self):
        stream = (b"0017E9000001\n" + codec.command("GETCFG", sequence=1) +
                  codec.command("FEATURECTL", {"bits": 4, "mask": 4}, sequence=2) +
                  codec.audio_packet(3, 1, bytes(132)))
        for chunk in (1, 7, len(stream)):
            with self.subTest(chunk=chunk):
                splitter = codec.StreamSplitter()
                packets = []
                for start in range(0, len(stream), chunk):
                    packets += splitter.feed(stream[start:start + chunk])
                self.assertEqual(splitter.preface, "0017E9000001")
                self.assertEqual([len(p) for p in packets], [6, 10, 136])
                self.assertEqual(splitter.buffer, b"")
        plain = codec.StreamSplitter()
        self.assertEqual(len(plain.feed(codec.command("PING"))), 1)
        self.assertIsNone(plain.preface)
        for length, packet_class in ((0, 0), (5, 0), (3, 3), (0, 2)):
            with self.subTest(length=length, packet_class=packet_class):
                with self.assertRaises(codec.WireError):
                    codec.StreamSplitter(False).feed(struct.pack("<HBB", length, 99, packet_class) + bytes(8))

    def test_packet_descriptions(self):
        cases = [
            ({"response": "LINK_STATUS", "payload": "010203", "seq": 4}, "0900630104280102 03"),
            ({"response": "UNPAIR", "srcid": 0}, "060000010022"),
            ({"iasd": {"subClass": 3, "samples": [-1], "channelSet": 255, "extra": 2}},
             "0C00030202000000FF00FFFF"),
            ({"isenc": {"samples": [0] * 4}}, "0A00010300000000 0000"),
            ({"isenc": {"hex": "00000000", "length": 0}}, "0000010300000000"),
            ({"ispp": {"number": 9}}, "2C000004 09000000" + "00" * 36),
            ({"iasd": {"samples": [], "pad": 2}}, "0600010200 00"),
        ]
        for description, expected in cases:
            with self.subTest(description=description):
                self.assertEqual(codec.build_packet(description).hex().upper(), expected.replace(" ", ""))
        v2 = codec.build_packet({"ispp": {"version": 2, "number": 7}})
        self.assertEqual((len(v2), v2[3]), (104, codec.CLASS_ISPP_V2))
        self.assertEqual((struct.unpack_from("<I", v2, 4)[0], struct.unpack_from("<I", v2, 54)[0]), (7, 8))
        with self.assertRaises(ValueError):
            codec.build_packet({"bogus": 1})

    def test_debug_text_cleaned_and_capped(self):
        self.assertEqual(codec.debug_text_payload("a\x01b\nc\x7f"), b"abc\x00")
        long_text = codec.debug_text_payload("x" * 2000)
        self.assertEqual(len(long_text), codec.DEBUG_TEXT_CAP + 1)

    def test_response_records(self):
        info = {"headsetSerial": "S" * 20, "batterySerial": "B1", "batteryPart": "P",
                "firstUse": 1700000000, "coldTemperature": -5, "vadMajor": 2}
        packet = codec.response("STATIC_INFO", codec.static_info_payload(info), 3)
        self.assertEqual(len(packet), 74)
        self.assertEqual(packet[6:22], b"S" * 16)  # a full field has no terminator
        self.assertEqual(packet[22:38], b"B1" + bytes(14))
        self.assertEqual(struct.unpack_from("<I", packet, 46)[0], 1700000000)
        self.assertEqual(packet[62], 2)
        self.assertEqual(struct.unpack_from("<h", packet, 72)[0], -5)
        cut = codec.response("STATIC_INFO", codec.static_info_payload(info), 3, length=8)
        self.assertEqual((len(cut), struct.unpack_from("<H", cut)[0], cut[6:8]), (8, 8, b"SS"))
        config = codec.response("GETCFG_RESPONSE", codec.config_payload(0x0204, 0x0301, 0x0105), 1)
        self.assertEqual(len(config), 60)
        self.assertEqual(struct.unpack_from("<H", config, 6)[0], 0x0204)
        self.assertEqual(struct.unpack_from("<H", config, 18)[0], 0x0301)
        self.assertEqual(struct.unpack_from("<H", config, 24)[0], 0x0105)


if __name__ == "__main__":
    unittest.main()
