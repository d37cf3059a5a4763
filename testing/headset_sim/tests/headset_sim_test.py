"""The headset simulator over TCP: a scripted terminal checks the answers' bytes, the control
commands, the microphone streams, the output WAV with its flow control, and the journal."""

import json
import math
import os
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)
import headset_codec as codec  # noqa: E402

SIMULATOR = os.path.join(HERE, "headset_sim.py")
BOUND = 10.0


def sine(count, frequency=440.0, amplitude=8000):
    return [int(amplitude * math.sin(2 * math.pi * frequency * i / 11025)) for i in range(count)]


class Simulator:
    """headset_sim.py as a child process, with its control connection."""

    def __init__(self, folder, *arguments):
        self.folder = folder
        self.journal_path = os.path.join(folder, "journal.jsonl")
        self.wav_path = os.path.join(folder, "output.wav")
        self.process = subprocess.Popen(
            [sys.executable, SIMULATOR, "--journal", self.journal_path, "--output-wav",
             self.wav_path] + list(arguments),
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], BOUND)
        if not ready:
            raise RuntimeError("the simulator did not start")
        words = self.process.stdout.readline().split()
        if words[:1] != ["READY"]:
            raise RuntimeError("unexpected start line %r" % words)
        self.port, self.control_port = int(words[1]), int(words[3])
        self.control = socket.create_connection(("127.0.0.1", self.control_port), timeout=BOUND)
        self.replies = self.control.makefile("r", encoding="utf-8")

    def command(self, cmd, **fields):
        self.control.sendall((json.dumps(dict(fields, cmd=cmd)) + "\n").encode("utf-8"))
        return json.loads(self.replies.readline())

    def ok(self, cmd, **fields):
        reply = self.command(cmd, **fields)
        if not reply.get("ok"):
            raise AssertionError("%s failed: %s" % (cmd, reply))
        return reply

    def wait_journal(self, since=0, **match):
        return self.ok("wait", match=match, since=since, timeout=BOUND)["entry"]

    def journal(self):
        with open(self.journal_path, encoding="utf-8") as source:
            return [json.loads(line) for line in source if line.strip()]

    def close(self):
        self.control.close()
        self.process.kill()
        self.process.wait(BOUND)
        self.process.stdout.close()


class Terminal:
    """A scripted terminal: sends commands, reads the headset's packets within a bound."""

    def __init__(self, port, preface=True):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=BOUND)
        self.splitter = codec.StreamSplitter(expect_preface=False)
        self.pending = []
        self.sequence = 0
        if preface:
            self.sock.sendall(b"0017E9000001\n")

    def send(self, name, fields=None):
        self.sequence = self.sequence % 255 + 1
        self.sock.sendall(codec.command(name, fields, self.sequence))
        return self.sequence

    def send_bytes(self, data):
        self.sock.sendall(data)

    def packet(self):
        while not self.pending:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("the headset closed the connection")
            self.pending += self.splitter.feed(chunk)
        return self.pending.pop(0)

    def response(self, skip_audio=True):
        """The next response as (name, srcid, sequence, payload, packet)."""
        while True:
            packet = self.packet()
            if packet[3] == codec.CLASS_RESPONSE or not skip_audio:
                return codec.parse_response(packet) + (packet,)

    def closed_by_peer(self):
        try:
            while True:
                self.packet()
        except EOFError:
            return True

    def close(self):
        self.sock.close()


class SimulatorCase(unittest.TestCase):
    arguments = ("--mic-speed", "0", "--playback-speed", "0")

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="headset-sim-test-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.sim = Simulator(self.folder, *self.arguments)
        self.addCleanup(self.sim.close)

    def terminal(self, preface=True):
        terminal = Terminal(self.sim.port, preface)
        self.addCleanup(terminal.close)
        return terminal


class AnswersTest(SimulatorCase):
    arguments = SimulatorCase.arguments + ("--protocol-version", "0x0203", "--hardware-version",
                                           "0x0412", "--firmware-version", "0x0207",
                                           "--headset-serial", "HS-77")

    def test_queries_answered_with_the_headset_bytes(self):
        t = self.terminal()
        self.sim.ok("battery", millivolts=3712, temperature=-7, runtimeHours=9, batteryStatus=3)
        self.sim.ok("set", values={"linkStatus": [1, 2, 3, -4, -5, -6], "pskeys": {"14": 0x1234}})
        for name, fields in (("SETOGAIN", {"value": 9}), ("SETIGAIN_V1", {"value": 5}),
                             ("SETSTONELVL", {"value": 32767}), ("SETOSRATE", {"value": 22050}),
                             ("FEATURECTL", {"bits": 0x0300, "mask": 0x0F00})):
            t.send(name, fields)
        cases = [
            # command, fields, answer, SRCID, length, payload check
            ("GETCFG", None, "GETCFG_RESPONSE", 99, 60,
             lambda p: (struct.unpack_from("<H", p, 0)[0], struct.unpack_from("<H", p, 12)[0],
                        struct.unpack_from("<H", p, 18)[0], p[2:12] + p[20:]) ==
             (0x0203, 0x0412, 0x0207, bytes(10) + bytes(34))),
            ("GETSTAT", None, "GETSTAT_RESPONSE", 99, 26,
             lambda p: struct.unpack("<10H", p) == (32767, 0x0300, 5, 9, 0, 11025, 22050, 0, 3, 0)),
            ("STATIC_INFO", None, "STATIC_INFO", 99, 74, lambda p: p[:16] == b"HS-77" + bytes(11)),
            ("RUNTIME_INFO", None, "RUNTIME_INFO", 99, 10,
             lambda p: struct.unpack("<HbB", p) == (3712, -7, 9)),
            ("LINK_STATUS", None, "LINK_STATUS", 99, 12, lambda p: struct.unpack("<3B3b", p) ==
             (1, 2, 3, -4, -5, -6)),
            ("PING", None, "PING", 99, 14, lambda p: len(p) == 8),
            ("BUFSTATUS", None, "BUFSTATUS", 99, 10, lambda p: struct.unpack("<HH", p) == (1, 0)),
            ("SETIGAIN_V2", {"first": 1, "primary": 17, "environment": 16}, "SETIGAIN_V2", 99, 12,
             lambda p: struct.unpack("<3H", p) == (1, 17, 16)),
            ("GET_PSKEY_16BIT", {"key": 14}, "GET_PSKEY_16BIT", 0, 12,
             lambda p: struct.unpack("<3H", p) == (14, 0x1234, 1)),
        ]
        for command, fields, answer, srcid, length, check in cases:
            with self.subTest(command=command):
                sequence = t.send(command, fields)
                name, got_srcid, got_sequence, payload, packet = t.response()
                self.assertEqual((name, got_srcid, len(packet)), (answer, srcid, length))
                self.assertEqual(struct.unpack_from("<H", packet)[0], length)
                self.assertEqual(packet[3], codec.CLASS_RESPONSE)
                self.assertEqual(got_sequence, sequence if srcid == 99 else 0)
                self.assertTrue(check(payload), payload.hex())
        t.send_bytes(codec.ispp_params_command(200, 11025, 400, 1, 2, 16, 7, [3] * 200))
        self.assertEqual(t.response()[:3], ("SETISPPPARAMS", 99, 200))
        t.send_bytes(codec.header(11, 0, 0, 5, 0x27) + bytes([4, 5]) + b"abc")
        self.assertEqual(t.response()[:4], ("TEST_MSG", 0, 0, bytes([4, 5]) + b"abc"))

    def test_answer_lengths_changed_on_request(self):
        t = self.terminal()
        for code, command, length in (("STATIC_INFO", "STATIC_INFO", 6), ("STATIC_INFO", "STATIC_INFO", 8),
                                      ("LINK_STATUS", "LINK_STATUS", 9),
                                      ("LINK_STATUS", "LINK_STATUS", 14)):
            with self.subTest(code=code, length=length):
                self.sim.ok("answer_length", code=code, length=length)
                t.send(command)
                packet = t.response()[4]
                self.assertEqual((len(packet), struct.unpack_from("<H", packet)[0]), (length, length))
        self.sim.ok("answer_length", code="STATIC_INFO", length=None)
        t.send("STATIC_INFO")
        self.assertEqual(len(t.response()[4]), 74)

    def test_status_overrides_reported(self):
        t = self.terminal()
        t.send("SETOGAIN", {"value": 4})
        self.sim.ok("set", values={"status": {"inputSampleRate": 22050, "inputGain": 30}})
        t.send("GETSTAT")
        values = struct.unpack("<10H", t.response()[3])
        self.assertEqual((values[2], values[3], values[5]), (30, 4, 22050))
        self.assertFalse(self.sim.command("set", values={"status": {"bogus": 1}})["ok"])

    def test_output_rate_kept_to_what_the_version_supports(self):
        t = self.terminal()
        for version, asked, reported in ((0x0203, 22050, 22050), (0x0203, 8000, 22050),
                                         (0x0104, 11025, 11025), (0x0104, 22050, 11025)):
            with self.subTest(version=version, asked=asked):
                self.sim.ok("set", values={"protocolVersion": version})
                t.send("SETOSRATE", {"value": asked})
                t.send("GETSTAT")
                self.assertEqual(struct.unpack("<10H", t.response()[3])[6], reported)
        refused = [e["fields"]["rate"] for e in self.sim.journal() if e["code"] == "RATE_REFUSED"]
        self.assertEqual(refused, [8000, 22050])


class ControlTest(SimulatorCase):
    def test_unsolicited_packets_on_command(self):
        t = self.terminal()
        t.send("PING")
        t.response()  # connected
        cases = [
            ("button", {"button": "plus"}, "SETOGAIN_RESPONSE", struct.pack("<H", 1)),
            ("button", {"button": "minus"}, "SETOGAIN_RESPONSE", struct.pack("<H", 0)),
            ("unpair", {}, "UNPAIR", b""),
            ("debug", {"text": "low\x07 battery\n"}, "UNSOLICITED_DEBUG_MSG", b"low battery\x00"),
        ]
        for cmd, fields, answer, payload in cases:
            with self.subTest(cmd=cmd, **fields):
                self.assertTrue(self.sim.ok(cmd, **fields)["sent"])
                self.assertEqual(t.response()[:4], (answer, 0, 0, payload))
        self.assertFalse(self.sim.command("button", button="middle")["ok"])

    def test_silence_and_withheld_static_info(self):
        t = self.terminal()
        self.sim.ok("silence", on=True)
        t.send("GETCFG")
        self.sim.wait_journal(dir="in", code="GETCFG")
        self.sim.ok("silence", on=False)
        ping = t.send("PING")
        self.assertEqual(t.response()[:3], ("PING", 99, ping))
        self.sim.ok("no_static_info", on=True)
        t.send("STATIC_INFO")
        ping = t.send("PING")
        self.assertEqual(t.response()[:3], ("PING", 99, ping))
        self.sim.ok("no_static_info", on=False)
        info = t.send("STATIC_INFO")
        self.assertEqual(t.response()[:3], ("STATIC_INFO", 99, info))

    def test_bad_length_corrupts_only_the_next_packet(self):
        t = self.terminal()
        self.sim.ok("bad_length", length=3)
        first = t.send("PING")
        t.send("PING")
        raw = b""
        while len(raw) < 14 + 14:
            raw += t.sock.recv(64)
        self.assertEqual(raw[:6], struct.pack("<HBBBB", 3, 99, 1, first, 0x0D))
        self.assertEqual(struct.unpack_from("<H", raw, 14)[0], 14)
        entry = self.sim.wait_journal(dir="out", code="PING", seq=first)
        self.assertEqual(entry["fields"]["badLength"], 3)

    def test_link_drop_then_next_connection_served(self):
        t = self.terminal()
        t.send("PING")
        t.response()
        self.assertTrue(self.sim.ok("link_drop")["dropped"])
        self.assertTrue(t.closed_by_peer())
        again = self.terminal(preface=False)
        again.send("GETCFG")
        self.assertEqual(again.response()[0], "GETCFG_RESPONSE")
        state = self.sim.ok("state")
        self.assertEqual((state["connected"], state["connections"]), (True, 2))
        events = [(e["conn"], e["code"], e["fields"].get("preface")) for e in self.sim.journal()
                  if e["dir"] == "event"]
        self.assertEqual(events[:3], [(1, "CONNECTED", "0017E9000001"), (1, "CLOSED", None),
                                      (2, "CONNECTED", None)])

    def test_injected_bytes_arrive_in_chunks(self):
        t = self.terminal()
        t.send("PING")
        t.response()
        packet = codec.response("LINK_STATUS", codec.link_status_payload(1, 2, 3, 4, 5, 6), 9,
                                length=9)
        self.assertTrue(self.sim.ok("send", hex=packet.hex(), chunk=1)["sent"])
        self.assertEqual(t.response()[4], packet)
        self.assertTrue(self.sim.ok("send", response="UNPAIR", srcid=0, chunk=7)["sent"])
        self.assertEqual(t.response()[:3], ("UNPAIR", 0, 0))
        described = [{"iasd": {"subClass": 2, "samples": list(range(128)), "channelSet": 1}},
                     {"response": "BUFSTATUS", "payload": "01000000", "srcid": 0}]
        expected = self.sim.ok("pack", packet=described[0])["hex"]
        self.assertTrue(self.sim.ok("send", packets=described, chunk=7)["sent"])
        self.assertEqual(t.packet().hex().upper(), expected)
        self.assertEqual(t.response()[:4], ("BUFSTATUS", 0, 0, bytes([1, 0, 0, 0])))


class JournalTest(SimulatorCase):
    def test_every_command_journalled_with_its_fields(self):
        t = self.terminal()
        t.send("FEATURECTL", {"bits": 0x0200, "mask": 0x0200})
        t.send("SET_FIRST_USE", {"date": 1700000000})
        t.send_bytes(codec.header(6, 99, 0, 40, 0x06))           # a code the terminal never sends
        t.send_bytes(codec.header(8, 99, 0, 41, 0x00) + bytes(2))  # GETCFG of 8 bytes
        t.send_bytes(codec.ispp_params_command(42, 11025, 4, 0, 0, 0, 0, [1, 2]))
        self.assertEqual(t.response()[:3], ("SETISPPPARAMS", 99, 42))
        t.send("PING")
        self.assertEqual(t.response()[0], "PING")
        entries = [e for e in self.sim.journal() if e["dir"] == "in"]
        self.assertEqual([e["code"] for e in entries],
                         ["FEATURECTL", "SET_FIRST_USE", "ERROR", "ERROR", "SETISPPPARAMS", "PING"])
        self.assertEqual(entries[0]["fields"], {"bits": 0x0200, "mask": 0x0200})
        self.assertEqual(entries[1]["fields"], {"date": 1700000000})
        self.assertIn("0x06", entries[2]["fields"]["error"])
        self.assertIn("GETCFG of 8 bytes", entries[3]["fields"]["error"])
        self.assertEqual(entries[4]["fields"]["coefficients"], [1, 2])
        self.assertEqual(self.sim.ok("state")["features"], 0x0200)
        self.assertTrue(all(isinstance(e["t"], float) for e in entries))

    def test_length_below_header_ends_the_connection(self):
        t = self.terminal()
        t.send_bytes(struct.pack("<HBBBB", 2, 99, 0, 1, 0))
        self.assertTrue(t.closed_by_peer())
        entry = self.sim.wait_journal(dir="in", code="ERROR")
        self.assertIn("below the header", entry["fields"]["error"])
        self.sim.wait_journal(dir="event", code="CLOSED")


class MicrophoneCase(SimulatorCase):
    """A simulator whose microphone input is a WAV of a sine made here."""
    source = sine(3000, 500.0, 9000)
    extra = ()

    def setUp(self):
        self.folder_wav = tempfile.mkdtemp(prefix="headset-mic-")
        self.addCleanup(shutil.rmtree, self.folder_wav, True)
        self.mic = os.path.join(self.folder_wav, "mic.wav")
        with open(self.mic, "wb") as out:
            out.write(codec.wav_bytes(11025, self.source))
        self.arguments = SimulatorCase.arguments + ("--mic-wav", self.mic) + self.extra
        super().setUp()

    def stream(self, t, bits):
        """Every audio packet of one pass over the input."""
        since = len(self.sim.journal())
        t.send("FEATURECTL", {"bits": bits, "mask": 0xFFFF})
        self.sim.wait_journal(since=since, dir="event", code="MIC_END")
        t.send("PING")
        packets = []
        while True:
            packet = t.packet()
            if packet[3] == codec.CLASS_RESPONSE:
                break
            packets.append(packet)
        t.send("FEATURECTL", {"bits": 0, "mask": 0xFFFF})
        return packets



class MicrophoneTest(MicrophoneCase):
    def test_streams_by_feature_bits(self):
        t = self.terminal()
        padded = self.source + [0] * (-len(self.source) % 256)
        isenc = self.stream(t, codec.FEATURE_ISENC)
        self.assertTrue(all(p[2:4] == bytes([1, 3]) for p in isenc))
        self.assertTrue(all(68 <= len(p) - 4 <= 204 for p in isenc))
        decoded = [s for p in isenc for s in codec.decode_block(p[4:])]
        encoder = codec.AdpcmEncoder()
        expected = [s for i in range(0, len(padded), 256)
                    for s in codec.decode_block(encoder.encode_block(padded[i:i + 256]))]
        self.assertEqual(decoded, expected)
        self.assertGreater(codec.snr_db(self.source, decoded), 25.0)

        cases = [
            (codec.FEATURE_IASD_V1, 1, 4, None),
            (1 << 3, 2, 6, 1),        # first microphone
            (codec.FEATURE_IASD_V3, 3, 10, 1),
        ]
        for bits, sub_class, header, channel_set in cases:
            with self.subTest(bits=bits):
                packets = self.stream(t, bits)
                self.assertTrue(all(p[2:4] == bytes([sub_class, 2]) for p in packets))
                if channel_set is not None:
                    self.assertTrue(all(struct.unpack_from("<H", p, header - 2)[0] == channel_set
                                        for p in packets))
                samples = [s for p in packets for s in codec.pcm_samples(p[header:])]
                self.assertEqual(samples, padded)

    def test_ispp_frames_numbered(self):
        t = self.terminal()
        frames = self.stream(t, codec.FEATURE_ISPP)
        self.assertTrue(all((len(p), p[3]) == (44, codec.CLASS_ISPP_V1) for p in frames))
        numbers = [struct.unpack_from("<I", p, 4)[0] for p in frames]
        self.assertEqual(numbers, list(range(len(numbers))))
        self.assertEqual(len(numbers), 2 * math.ceil(len(self.source) / 220))


class IsppV2Test(MicrophoneCase):
    extra = ("--ispp-version", "2")

    def test_ispp_v2_frames_numbered_in_pairs(self):
        t = self.terminal()
        packets = self.stream(t, codec.FEATURE_ISPP)
        self.assertTrue(all((len(p), p[3]) == (104, codec.CLASS_ISPP_V2) for p in packets))
        numbers = [struct.unpack_from("<I", p, offset)[0] for p in packets for offset in (4, 54)]
        self.assertEqual(numbers, list(range(len(numbers))))
        self.assertEqual(len(packets), math.ceil(len(self.source) / 220))


class SpokenMicrophoneTest(SimulatorCase):
    """The default input: "one two three" spoken by espeak-ng, made 11025 Hz by sox."""

    def test_spoken_input_streamed(self):
        t = self.terminal()
        t.send("FEATURECTL", {"bits": codec.FEATURE_ISENC, "mask": codec.FEATURE_ISENC})
        end = self.sim.wait_journal(dir="event", code="MIC_END")
        self.assertGreater(end["fields"]["samples"], 11025 // 2)
        t.send("PING")
        samples = []
        while True:
            packet = t.packet()
            if packet[3] == codec.CLASS_RESPONSE:
                break
            samples += codec.decode_block(packet[4:])
        self.assertGreaterEqual(len(samples), end["fields"]["samples"])
        self.assertGreater(max(abs(s) for s in samples), 2000)


class OutputAudioTest(SimulatorCase):
    def test_adpcm_and_raw_output_decoded_into_the_wav(self):
        t = self.terminal()
        t.send("SETOSRATE", {"value": 22050})
        source = sine(2048, 300.0, 6000)
        encoder = codec.AdpcmEncoder()
        blocks = [encoder.encode_block(source[i:i + 512]) for i in range(0, 2048, 512)]
        for block in blocks:
            t.send_bytes(codec.audio_packet(3, 1, block))
        t.send_bytes(codec.audio_packet(2, 1, codec.pcm_bytes([1, -2, 3])))
        t.send("PROMPT_STATUS_MSG", {"value": 0, "tick": 5})
        self.assertEqual(self.sim.wait_journal(dir="event", code="OUTPUT_SAVED")["fields"]["samples"],
                         2051)
        rate, samples = codec.read_wav(self.sim.wav_path)
        expected = [s for b in blocks for s in codec.decode_block(b)] + [1, -2, 3]
        self.assertEqual((rate, samples), (22050, expected))
        self.assertGreater(codec.snr_db(source, samples), 25.0)
        adpcm = [e for e in self.sim.journal() if e["code"] == "ADPCM"]
        self.assertEqual([e["fields"]["bytes"] for e in adpcm], [260] * 4)


class FlowControlTest(SimulatorCase):
    arguments = ("--playback-speed", "0", "--buffer-high", "500", "--buffer-low", "100")

    def buffer_statuses(self, t, count):
        found = []
        while len(found) < count:
            name, srcid, _, payload, _ = t.response()
            if name == "BUFSTATUS":
                found.append((srcid,) + struct.unpack("<HH", payload))
        return found

    def test_stop_at_the_high_mark_and_start_when_drained(self):
        t = self.terminal()
        block = codec.AdpcmEncoder().encode_block([0] * 1024)  # 520-byte packet
        t.send_bytes(codec.audio_packet(3, 1, block))
        self.assertEqual(self.buffer_statuses(t, 2), [(0, codec.FLOW_STOP, 520), (0, codec.FLOW_START, 0)])

    def test_hold_stops_and_resumes_output(self):
        t = self.terminal()
        t.send("PING")
        t.response()  # served: the hold reaches this connection
        self.sim.ok("hold_output", on=True)
        self.assertEqual(self.buffer_statuses(t, 1), [(0, codec.FLOW_STOP, 0)])
        small = codec.audio_packet(3, 1, codec.AdpcmEncoder().encode_block([0] * 64))  # 40 bytes
        for _ in range(3):
            t.send_bytes(small)
        t.send("BUFSTATUS")
        self.assertEqual(self.buffer_statuses(t, 1), [(99, codec.FLOW_STOP, 120)])
        self.sim.ok("hold_output", on=False)
        self.assertEqual(self.buffer_statuses(t, 2), [(0, codec.FLOW_START, 120), (0, codec.FLOW_START, 0)])
        self.assertEqual(self.sim.ok("state")["level"], 0)

    def test_purge_empties_the_buffer(self):
        t = self.terminal()
        t.send("PING")
        t.response()
        self.sim.ok("hold_output", on=True)
        t.send_bytes(codec.audio_packet(3, 1, codec.AdpcmEncoder().encode_block([0] * 64)))
        t.send("PURGE")
        self.assertEqual(self.buffer_statuses(t, 2), [(0, codec.FLOW_STOP, 0), (0, codec.FLOW_STOP, 0)])
        self.assertEqual(self.sim.ok("state")["level"], 0)
        self.sim.ok("hold_output", on=False)
        self.assertEqual(self.buffer_statuses(t, 1), [(0, codec.FLOW_START, 0)])
        t.send_bytes(codec.audio_packet(3, 1, codec.AdpcmEncoder().encode_block([0] * 1024)))
        self.assertEqual(self.buffer_statuses(t, 2), [(0, codec.FLOW_STOP, 520), (0, codec.FLOW_START, 0)])

    def test_hold_applies_to_the_next_connection(self):
        self.sim.ok("hold_output", on=True)
        t = self.terminal()
        self.assertEqual(self.buffer_statuses(t, 1), [(0, codec.FLOW_STOP, 0)])
        t.send("BUFSTATUS")
        self.assertEqual(self.buffer_statuses(t, 1), [(99, codec.FLOW_STOP, 0)])


if __name__ == "__main__":
    unittest.main()
