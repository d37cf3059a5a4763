#!/usr/bin/env python3
"""A wireless headset for tests: speaks DRVCOMM as the headset on a listening socket, one terminal
connection at a time, and takes orders on a loopback JSON-lines control socket.

It answers the configuration, status, info, link, ping and buffer queries; streams a WAV as
microphone input while the terminal's feature bits ask for it (ISENC, IASD or ISPP frames);
decodes the output audio it receives into a WAV and paces the terminal with buffer-status
notifications; keeps a journal of every packet (JSON lines). Prints "READY <port> CONTROL <port>"
once both sockets listen, then "CONNECTED <preface or ->" and "CLOSED" per connection.
"""

import argparse
import json
import math
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import headset_codec as codec  # noqa: E402

MIC_SAMPLE_RATE = 11025
MIC_BLOCK_SAMPLES = 256   # ISENC block: 132 bytes of data
RAW_BLOCK_SAMPLES = 256   # IASD: 512 bytes of samples
ISPP_FRAME_SAMPLES = 110  # about 10 ms a frame
AUDIO_FEATURES = (codec.FEATURE_ISENC | codec.FEATURE_IASD_V1 | codec.FEATURE_IASD_V2 |
                  codec.FEATURE_IASD_V3 | codec.FEATURE_ISPP)


def say(*words):
    print(*words, flush=True)


def make_speech_wav(text, folder):
    """A mono 16-bit 11025 Hz WAV of the text, made with espeak-ng and sox."""
    spoken = os.path.join(folder, "spoken.wav")
    final = os.path.join(folder, "mic-%d.wav" % abs(hash(text)))
    subprocess.run(["espeak-ng", "-w", spoken, text], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    convert_wav(spoken, final)
    return final


def convert_wav(source, target):
    subprocess.run(["sox", source, "-r", str(MIC_SAMPLE_RATE), "-c", "1", "-b", "16", target],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Journal:
    """Every packet in and out, and the connection events, as JSON lines (file and memory)."""

    def __init__(self, path):
        self.lock = threading.Condition()
        self.entries = []
        self.file = open(path, "a", encoding="utf-8") if path else None

    def add(self, direction, code, fields=None, sequence=None, connection=0):
        entry = {"t": round(time.time(), 6), "conn": connection, "dir": direction, "code": code}
        if sequence is not None:
            entry["seq"] = sequence
        entry["fields"] = fields or {}
        line = json.dumps(entry, sort_keys=True)
        with self.lock:
            entry["index"] = len(self.entries)
            self.entries.append(entry)
            if self.file:
                self.file.write(line + "\n")
                self.file.flush()
            self.lock.notify_all()
        return entry

    def since(self, index):
        with self.lock:
            return list(self.entries[index:])

    def wait(self, match, since, timeout):
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                for entry in self.entries[since:]:
                    if match(entry):
                        return entry
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.lock.wait(left)


class Settings:
    """What the headset reports; changed by the command line and the control socket."""

    NUMBERS = ("protocolVersion", "hardwareVersion", "firmwareVersion", "inputSampleRate",
               "batteryStatus", "millivolts", "temperature", "runtimeHours")

    def __init__(self, options):
        self.protocolVersion = options.protocol_version
        self.hardwareVersion = options.hardware_version
        self.firmwareVersion = options.firmware_version
        self.inputSampleRate = MIC_SAMPLE_RATE
        self.batteryStatus = options.battery_status
        self.millivolts = options.millivolts
        self.temperature = options.temperature
        self.runtimeHours = 0
        self.linkStatus = [80, 95, 90, -60, -40, -50]
        self.staticInfo = {"headsetSerial": options.headset_serial,
                           "batterySerial": options.battery_serial,
                           "batteryPart": options.battery_part}
        for name in codec.STATIC_NUMBERS:
            self.staticInfo.setdefault(name, 0)
        self.pskeys = {}
        self.statusOverrides = {}  # status answer fields reported whatever the terminal set

    def update(self, values):
        for key, value in values.items():
            if key in self.NUMBERS:
                setattr(self, key, int(value))
            elif key == "linkStatus":
                if len(value) != 6:
                    raise ValueError("linkStatus takes six figures")
                self.linkStatus = [int(v) for v in value]
            elif key in self.staticInfo:
                self.staticInfo[key] = value if isinstance(self.staticInfo[key], str) else int(value)
            elif key == "status":
                unknown = set(value) - set(codec.STATUS_FIELDS)
                if unknown:
                    raise ValueError("unknown status fields %s" % sorted(unknown))
                self.statusOverrides = {k: int(v) for k, v in value.items()}
            elif key == "pskeys":
                self.pskeys.update({int(k): int(v) for k, v in value.items()})
            else:
                raise ValueError("unknown setting %s" % key)


class Connection:
    """The state of one terminal connection: reset at set-up."""

    def __init__(self, sock, number):
        self.sock = sock
        self.number = number
        self.closed = threading.Event()
        self.features = 0
        self.sidetone = 0
        self.input_gain = 0
        self.output_volume = 0
        self.output_rate = MIC_SAMPLE_RATE
        self.terminal_version = None
        self.flow = codec.FLOW_START
        self.level = 0
        self.reported_level = 0
        self.unreported = False    # audio received since the last buffer status sent
        self.playing = []          # (bytes, samples) not yet played out
        self.player = threading.Condition()
        self.encoder = codec.AdpcmEncoder()
        self.frames = 0
        self.mic_position = 0
        self.mic_ended = False
        self.mic_restart = False   # the audio features were switched on: input from the start


class Headset:
    def __init__(self, options):
        self.options = options
        self.settings = Settings(options)
        self.journal = Journal(options.journal)
        self.lock = threading.RLock()
        self.send_lock = threading.Lock()
        self.connection = None
        self.connections = 0
        self.silent = False
        self.no_static_info = options.no_static_info
        self.bad_length = None
        self.hold = False
        self.answer_lengths = {}
        self.output_samples = []
        self.output_rate = MIC_SAMPLE_RATE
        self.work_dir = tempfile.mkdtemp(prefix="headset-sim-")
        self.mic_wav = options.mic_wav
        self.mic_text = options.mic_text
        self.mic_samples = None

    # ------------------------------------------------------------ connections

    def serve(self, listener):
        served = 0
        while self.options.connections == 0 or served < self.options.connections:
            sock, _ = listener.accept()
            served += 1
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            with self.lock:
                self.connections += 1
                conn = Connection(sock, self.connections)
                self.connection = conn
            try:
                self.run_connection(conn)
            finally:
                with self.lock:
                    self.connection = None
                conn.closed.set()
                with conn.player:
                    conn.player.notify_all()
                try:
                    sock.close()
                except OSError:
                    pass
                self.save_output()
                self.journal.add("event", "CLOSED", connection=conn.number)
                say("CLOSED")

    def run_connection(self, conn):
        splitter = codec.StreamSplitter()
        announced = False
        threads = [threading.Thread(target=self.play_out, args=(conn,), daemon=True),
                   threading.Thread(target=self.stream_mic, args=(conn,), daemon=True)]
        for thread in threads:
            thread.start()
        if self.hold:
            conn.flow = codec.FLOW_STOP
            self.buffer_status(conn, conn.flow, 0)
        while True:
            try:
                chunk = conn.sock.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                if not announced:
                    self.announce(conn, splitter)
                break
            try:
                packets = splitter.feed(chunk)
            except codec.WireError as error:
                if not announced:
                    self.announce(conn, splitter)
                self.journal.add("in", "ERROR", {"error": str(error),
                                                 "hex": bytes(splitter.buffer[:16]).hex().upper()},
                                 connection=conn.number)
                break
            if not announced and splitter.preface_settled:
                self.announce(conn, splitter)
                announced = True
            for packet in packets:
                self.handle_packet(conn, packet)
        conn.closed.set()
        with conn.player:
            conn.player.notify_all()
        for thread in threads:
            thread.join(5)

    def announce(self, conn, splitter):
        self.journal.add("event", "CONNECTED", {"preface": splitter.preface},
                         connection=conn.number)
        say("CONNECTED", splitter.preface or "-")

    def drop_link(self):
        with self.lock:
            conn = self.connection
        if conn is None:
            return False
        try:
            conn.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        return True

    # ------------------------------------------------------------ sending

    def send(self, conn, packet, journal_code=None, fields=None, sequence=None, force=False):
        """Sends one packet whole; the journal gets it unless journal_code is None. Nothing goes
        out while the headset is silent (force: control-socket injections)."""
        if conn is None or conn.closed.is_set():
            return False
        with self.send_lock:
            if self.silent and not force:
                return False
            if self.bad_length is not None:
                packet = struct.pack("<H", self.bad_length & 0xFFFF) + packet[2:]
                fields = dict(fields or {}, badLength=self.bad_length)
                self.bad_length = None
            try:
                conn.sock.sendall(packet)
            except OSError:
                return False
        if journal_code is not None:
            self.journal.add("out", journal_code, fields, sequence, conn.number)
        return True

    def answer(self, conn, name, payload, sequence, fields=None, srcid=codec.SRCID_SOLICITED):
        length = self.answer_lengths.get(name)
        packet = codec.response(name, payload, sequence, srcid, length)
        return self.send(conn, packet, name, dict(fields or {}, length=len(packet)),
                         sequence if srcid == codec.SRCID_SOLICITED else None)

    def unsolicited(self, name, payload, fields=None):
        with self.lock:
            conn = self.connection
        if conn is None:
            return False
        return self.answer(conn, name, payload, 0, fields, codec.SRCID_UNSOLICITED)

    # ------------------------------------------------------------ commands

    def handle_packet(self, conn, packet):
        try:
            parsed = codec.parse_command(packet)
        except codec.WireError as error:
            self.journal.add("in", "ERROR", {"error": str(error), "hex": packet[:32].hex().upper()},
                             connection=conn.number)
            return
        if parsed["kind"] == "audio":
            self.receive_audio(conn, parsed)
            return
        name, sequence, fields = parsed["name"], parsed["sequence"], parsed["fields"]
        self.journal.add("in", name, fields, sequence, conn.number)
        handler = getattr(self, "on_" + name.lower(), None)
        if handler:
            handler(conn, sequence, fields)

    def on_getcfg(self, conn, sequence, fields):
        s = self.settings
        self.answer(conn, "GETCFG_RESPONSE",
                    codec.config_payload(s.protocolVersion, s.hardwareVersion, s.firmwareVersion),
                    sequence, {"protocolVersion": s.protocolVersion})

    def on_getstat(self, conn, sequence, fields):
        s = self.settings
        values = {"sidetone": conn.sidetone, "features": conn.features,
                  "inputGain": conn.input_gain, "outputVolume": conn.output_volume,
                  "inputSampleRate": s.inputSampleRate, "outputSampleRate": conn.output_rate,
                  "batteryStatus": s.batteryStatus}
        values.update(s.statusOverrides)
        self.answer(conn, "GETSTAT_RESPONSE", codec.status_payload(values), sequence, values)

    def on_setisppparams(self, conn, sequence, fields):
        self.answer(conn, "SETISPPPARAMS", b"", sequence)

    def on_ping(self, conn, sequence, fields):
        self.answer(conn, "PING", bytes(8), sequence)

    def on_bufstatus(self, conn, sequence, fields):
        with conn.player:
            flow, level = conn.flow, conn.level
            conn.reported_level = level
        self.answer(conn, "BUFSTATUS", struct.pack("<HH", flow, min(level, 0xFFFF)), sequence,
                    {"flow": flow, "level": level})

    def on_get_pskey_16bit(self, conn, sequence, fields):
        key = fields["key"]
        value = self.settings.pskeys.get(key, 0)
        flag = 1 if 1 <= key <= 32 else 0
        self.answer(conn, "GET_PSKEY_16BIT", struct.pack("<HHH", key, value, flag), 0,
                    {"key": key, "value": value}, codec.SRCID_UNSOLICITED)

    def on_set_pskey_16bit(self, conn, sequence, fields):
        self.settings.pskeys[fields["key"]] = fields["value"]

    def on_setigain_v2(self, conn, sequence, fields):
        conn.input_gain = fields["primary"]
        payload = struct.pack("<HHH", fields["first"], fields["primary"], fields["environment"])
        self.answer(conn, "SETIGAIN_V2", payload, sequence)

    def on_setigain_v1(self, conn, sequence, fields):
        conn.input_gain = fields["value"]

    def on_setogain(self, conn, sequence, fields):
        conn.output_volume = fields["value"]

    def on_setstonelvl(self, conn, sequence, fields):
        conn.sidetone = fields["value"]

    def on_setosrate(self, conn, sequence, fields):
        rates = (11025, 22050) if self.settings.protocolVersion >= 0x0200 else (11025,)
        if fields["value"] in rates:
            conn.output_rate = fields["value"]
        else:
            self.journal.add("event", "RATE_REFUSED", {"rate": fields["value"]},
                             connection=conn.number)

    def on_drvcomm_version(self, conn, sequence, fields):
        conn.terminal_version = fields["value"]

    def on_featurectl(self, conn, sequence, fields):
        with conn.player:
            before = conn.features
            conn.features = (conn.features & ~fields["mask"]) | (fields["bits"] & fields["mask"])
            conn.features &= 0xFFFF
            if conn.features & AUDIO_FEATURES and not before & AUDIO_FEATURES:
                conn.mic_restart = True
            if conn.features != before:
                conn.player.notify_all()

    def on_purge(self, conn, sequence, fields):
        """Drops the output not yet played (the WAV keeps what was received) and reports the
        empty buffer, resuming a stopped terminal unless output is held."""
        with conn.player:
            conn.playing.clear()
            conn.level = 0
            if conn.flow == codec.FLOW_STOP and not self.hold:
                conn.flow = codec.FLOW_START
            flow = conn.flow
            conn.player.notify_all()
        self.buffer_status(conn, flow, 0)

    def on_link_status(self, conn, sequence, fields):
        self.answer(conn, "LINK_STATUS", codec.link_status_payload(*self.settings.linkStatus),
                    sequence)

    def on_static_info(self, conn, sequence, fields):
        if self.no_static_info:
            self.journal.add("event", "STATIC_INFO_WITHHELD", connection=conn.number)
            return
        self.answer(conn, "STATIC_INFO", codec.static_info_payload(self.settings.staticInfo),
                    sequence)

    def on_runtime_info(self, conn, sequence, fields):
        s = self.settings
        self.answer(conn, "RUNTIME_INFO",
                    codec.runtime_info_payload(s.millivolts, s.temperature, s.runtimeHours),
                    sequence)

    def on_test_msg(self, conn, sequence, fields):
        data = bytes([fields["first"], fields["second"]]) + bytes.fromhex(fields["data"])
        self.answer(conn, "TEST_MSG", data, 0, None, codec.SRCID_UNSOLICITED)

    def on_prompt_status_msg(self, conn, sequence, fields):
        if fields["value"] == 0 and self.save_output():
            self.journal.add("event", "OUTPUT_SAVED", {"samples": len(self.output_samples)},
                             connection=conn.number)

    # ------------------------------------------------------------ output audio

    def receive_audio(self, conn, parsed):
        data = parsed["data"]
        if parsed["name"] == "ADPCM":
            samples = codec.decode_block(data)
        else:
            samples = codec.pcm_samples(data)
        size = len(data) + codec.AUDIO_HEADER
        self.journal.add("in", parsed["name"], {"bytes": len(data), "samples": len(samples)},
                         connection=conn.number)
        with self.lock:
            if not self.output_samples:
                self.output_rate = conn.output_rate
            self.output_samples.extend(samples)
        notify = None
        with conn.player:
            conn.playing.append((size, len(samples)))
            conn.level += size
            conn.unreported = True
            if conn.flow == codec.FLOW_START and conn.level >= self.options.buffer_high:
                conn.flow = codec.FLOW_STOP
                notify = (conn.flow, conn.level)
            conn.player.notify_all()
        if notify:
            self.buffer_status(conn, *notify)

    def buffer_status(self, conn, flow, level):
        with conn.player:
            conn.reported_level = level
            conn.unreported = False
        self.answer(conn, "BUFSTATUS", struct.pack("<HH", flow, min(level, 0xFFFF)), 0,
                    {"flow": flow, "level": level}, codec.SRCID_UNSOLICITED)

    def play_out(self, conn):
        """Drains the headset buffer at the output rate (times the playback speed), telling the
        terminal to resume when it falls to the low mark and when it runs empty."""
        speed = self.options.playback_speed
        while not conn.closed.is_set():
            with conn.player:
                while not conn.closed.is_set() and (not conn.playing or self.hold):
                    conn.player.wait()
                if conn.closed.is_set():
                    return
                size, samples = conn.playing[0]
            if speed > 0:
                # Pacing of the simulated speaker, not of a test.
                conn.closed.wait(samples / float(conn.output_rate or MIC_SAMPLE_RATE) / speed)
            notify = None
            with conn.player:
                if self.hold or not conn.playing:
                    continue
                conn.playing.pop(0)
                conn.level = max(0, conn.level - size)
                if conn.flow == codec.FLOW_STOP and conn.level <= self.options.buffer_low:
                    conn.flow = codec.FLOW_START
                    notify = (conn.flow, conn.level)
                elif conn.level == 0 and (conn.unreported or conn.reported_level != 0):
                    notify = (conn.flow, 0)
            if notify:
                self.buffer_status(conn, *notify)
                if notify[1] == 0:
                    self.save_output()

    def set_hold(self, on):
        with self.lock:
            conn = self.connection
        self.hold = on
        if conn is None:
            return
        with conn.player:
            conn.flow = codec.FLOW_STOP if on else codec.FLOW_START
            flow, level = conn.flow, conn.level
            conn.player.notify_all()
        self.buffer_status(conn, flow, level)

    def save_output(self):
        path = self.options.output_wav
        if not path:
            return False
        with self.lock:
            data = codec.wav_bytes(self.output_rate, self.output_samples)
            temporary = path + ".tmp"
            with open(temporary, "wb") as out:
                out.write(data)
            os.replace(temporary, path)
        return True

    # ------------------------------------------------------------ microphone

    def microphone(self):
        with self.lock:
            if self.mic_samples is None:
                path = self.mic_wav
                if not path:
                    path = make_speech_wav(self.mic_text, self.work_dir)
                rate, samples = codec.read_wav(path)
                if rate != MIC_SAMPLE_RATE:
                    converted = os.path.join(self.work_dir, "converted.wav")
                    convert_wav(path, converted)
                    rate, samples = codec.read_wav(converted)
                self.mic_samples = samples
            return self.mic_samples

    def next_mic_chunk(self, conn, count):
        samples = self.microphone()
        if conn.mic_position >= len(samples):
            if not self.options.mic_loop or not samples:
                return None
            conn.mic_position = 0
        chunk = samples[conn.mic_position:conn.mic_position + count]
        conn.mic_position += len(chunk)
        return chunk + [0] * (count - len(chunk))

    def stream_mic(self, conn):
        """Sends microphone audio while an audio feature bit is set, in real time (times the
        microphone speed; 0: as fast as the socket takes it). Each switch-on starts the input
        from its beginning; without --mic-loop it ends after the input's last sample."""
        audio_bits = AUDIO_FEATURES
        speed = self.options.mic_speed
        started = None
        while not conn.closed.is_set():
            with conn.player:
                conn.player.wait_for(lambda: conn.closed.is_set() or (
                    conn.features & audio_bits and (conn.mic_restart or not conn.mic_ended)))
                features = conn.features
                if conn.mic_restart:
                    conn.mic_restart = False
                    started = None
            if conn.closed.is_set():
                return
            if started is None:
                started = time.monotonic()
                sent = 0
                conn.mic_position = 0
                conn.mic_ended = False
                conn.encoder = codec.AdpcmEncoder()
                self.journal.add("event", "MIC_START", {"features": features},
                                 connection=conn.number)
            count = 2 * ISPP_FRAME_SAMPLES if features & codec.FEATURE_ISPP else MIC_BLOCK_SAMPLES
            chunk = self.next_mic_chunk(conn, count)
            if chunk is None:
                with conn.player:
                    conn.mic_ended = True
                self.journal.add("event", "MIC_END", {"samples": conn.mic_position},
                                 connection=conn.number)
                continue
            for packet in self.mic_packets(conn, features, chunk):
                self.send(conn, packet)
            sent += len(chunk)
            if speed > 0:
                due = started + sent / float(MIC_SAMPLE_RATE) / speed
                delay = due - time.monotonic()
                if delay > 0:
                    conn.closed.wait(delay)

    def mic_packets(self, conn, features, chunk):
        packets = []
        if features & codec.FEATURE_ISENC:
            packets.append(codec.isenc_packet(conn.encoder.encode_block(chunk)))
        raw = codec.pcm_bytes(chunk)
        if features & codec.FEATURE_IASD_V1:
            packets.append(codec.iasd_packet(raw, 1))
        if features & codec.FEATURE_IASD_V2:
            channel_set = (features >> 3) & 7
            if channel_set in (3, 5, 6):
                raw = codec.pcm_bytes([s for s in chunk for _ in (0, 1)])
            packets.append(codec.iasd_packet(raw, 2, channel_set))
        if features & codec.FEATURE_IASD_V3:
            packets.append(codec.iasd_packet(raw, 3, 1, conn.frames))
        if features & codec.FEATURE_ISPP:
            frames = []
            step = ISPP_FRAME_SAMPLES
            for start in range(0, len(chunk), step):
                frames.append(self.feature_frame(conn, chunk[start:start + step], features))
            if self.options.ispp_version == 2:
                for i in range(0, len(frames) - 1, 2):
                    packets.append(codec.ispp_v2_packet(frames[i], frames[i + 1]))
            else:
                packets.extend(codec.ispp_v1_packet(frame) for frame in frames)
        return packets

    def feature_frame(self, conn, samples, features):
        """A numbered frame: log energy, zero crossings and a few band means, not a real
        recognizer front end."""
        number = conn.frames
        conn.frames += 1
        energy = sum(s * s for s in samples) / max(1, len(samples))
        log_energy = int(100 * math.log10(energy + 1))
        crossings = sum(1 for a, b in zip(samples, samples[1:]) if (a < 0) != (b < 0))
        bands = [int(sum(abs(s) for s in samples[i::16]) / max(1, len(samples[i::16])))
                 for i in range(15)]
        coefficients = [min(32767, log_energy), crossings] + [min(32767, b) for b in bands]
        speech = 1 if log_energy > 500 else 0
        return codec.ispp_frame(number, coefficients, speech, 0, number, log_energy,
                                v2=self.options.ispp_version == 2)

    # ------------------------------------------------------------ control

    def control(self, request):
        command = request.get("cmd")
        if command == "button":
            button = request.get("button", "plus")
            value = {"minus": 0, "plus": 1}.get(button, button)
            if value not in (0, 1) and not request.get("any", False):
                raise ValueError("button is plus, minus, 0 or 1")
            return {"sent": self.unsolicited("SETOGAIN_RESPONSE", struct.pack("<H", int(value)),
                                             {"button": value})}
        if command == "battery":
            values = {k: request[k] for k in ("millivolts", "temperature", "runtimeHours",
                                              "batteryStatus") if k in request}
            self.settings.update(values)
            return {}
        if command == "unpair":
            return {"sent": self.unsolicited("UNPAIR", b"")}
        if command == "debug":
            text = str(request.get("text", ""))
            return {"sent": self.unsolicited("UNSOLICITED_DEBUG_MSG", codec.debug_text_payload(text),
                                             {"text": text[:64]})}
        if command == "silence":
            self.silent = bool(request.get("on", True))
            return {}
        if command == "no_static_info":
            self.no_static_info = bool(request.get("on", True))
            return {}
        if command == "bad_length":
            self.bad_length = int(request.get("length", 0))
            return {}
        if command == "link_drop":
            return {"dropped": self.drop_link()}
        if command == "hold_output":
            self.set_hold(bool(request.get("on", True)))
            return {}
        if command == "answer_length":
            name = request["code"]
            if name not in codec.RESPONSES:
                raise ValueError("unknown response %s" % name)
            if request.get("length") is None:
                self.answer_lengths.pop(name, None)
            else:
                self.answer_lengths[name] = int(request["length"])
            return {}
        if command == "set":
            self.settings.update(request.get("values", {}))
            return {}
        if command == "send":
            return {"sent": self.inject(request)}
        if command == "pack":
            return {"hex": codec.build_packet(request["packet"]).hex().upper()}
        if command == "mic":
            with self.lock:
                self.mic_wav = request.get("wav")
                self.mic_text = request.get("text", self.mic_text)
                self.mic_samples = None
                conn = self.connection
            if conn is not None:
                with conn.player:
                    conn.mic_restart = True
                    conn.player.notify_all()
            return {}
        if command == "state":
            return self.state()
        if command == "journal":
            return {"entries": self.journal.since(int(request.get("since", 0)))}
        if command == "wait":
            entry = self.journal.wait(lambda e: all(e.get(k) == v for k, v in
                                                    request.get("match", {}).items()),
                                      int(request.get("since", 0)),
                                      float(request.get("timeout", 5)))
            if entry is None:
                raise TimeoutError("no journal entry matched")
            return {"entry": entry}
        if command == "save":
            self.save_output()
            with self.lock:
                return {"samples": len(self.output_samples), "rate": self.output_rate}
        if command == "clear_output":
            with self.lock:
                self.output_samples = []
            return {}
        raise ValueError("unknown command %r" % command)

    def inject(self, request):
        with self.lock:
            conn = self.connection
        if conn is None:
            return False
        if "packets" in request:
            data = b"".join(codec.build_packet(description) for description in request["packets"])
        elif "hex" in request:
            data = bytes.fromhex(request["hex"])
        else:
            payload = bytes.fromhex(request.get("payload", ""))
            data = codec.response(request["response"], payload, int(request.get("seq", 0)),
                                  int(request.get("srcid", codec.SRCID_UNSOLICITED)),
                                  request.get("length"))
        chunk = int(request.get("chunk", 0)) or len(data)
        for start in range(0, len(data), chunk):
            if not self.send(conn, data[start:start + chunk], force=True):
                return False
        self.journal.add("out", "INJECTED", {"bytes": len(data), "chunk": chunk},
                         connection=conn.number)
        return True

    def state(self):
        with self.lock:
            conn = self.connection
            result = {"connected": conn is not None, "connections": self.connections,
                      "outputSamples": len(self.output_samples), "outputRate": self.output_rate,
                      "silent": self.silent, "hold": self.hold}
        if conn is not None:
            with conn.player:
                result.update({"features": conn.features, "flow": conn.flow, "level": conn.level,
                               "terminalVersion": conn.terminal_version,
                               "micPosition": conn.mic_position, "micEnded": conn.mic_ended})
        return result

    def serve_control(self, listener):
        while True:
            client, _ = listener.accept()
            threading.Thread(target=self.control_client, args=(client,), daemon=True).start()

    def control_client(self, client):
        reader = client.makefile("r", encoding="utf-8")
        try:
            for line in reader:
                if not line.strip():
                    continue
                try:
                    request = json.loads(line)
                    reply = dict(self.control(request), ok=True)
                except Exception as error:  # noqa: BLE001 - every fault goes back to the caller
                    reply = {"ok": False, "error": "%s: %s" % (type(error).__name__, error)}
                client.sendall((json.dumps(reply) + "\n").encode("utf-8"))
        except OSError:
            pass
        finally:
            client.close()


def number(text):
    return int(text, 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--listen-fd", type=int, help="the listening socket's descriptor (0: stdin)")
    parser.add_argument("--port", type=int, default=0, help="else listen on this loopback port")
    parser.add_argument("--control-port", type=int, default=0)
    parser.add_argument("--port-file", help="write '<port> <control port>' here")
    parser.add_argument("--connections", type=int, default=0,
                        help="connections to serve before ending (0: no end)")
    parser.add_argument("--journal", help="append the journal's JSON lines here")
    parser.add_argument("--output-wav", help="the received output audio, decoded")
    parser.add_argument("--mic-wav", help="microphone input (converted to 11025 Hz mono)")
    parser.add_argument("--mic-text", default="one two three",
                        help="microphone input spoken by espeak-ng when no --mic-wav")
    parser.add_argument("--mic-loop", action="store_true", help="repeat the microphone input")
    parser.add_argument("--mic-speed", type=float, default=1.0,
                        help="microphone pace as a multiple of real time (0: unpaced)")
    parser.add_argument("--playback-speed", type=float, default=1.0,
                        help="speaker pace as a multiple of real time (0: instant)")
    parser.add_argument("--buffer-high", type=int, default=4096,
                        help="buffer level (bytes) at which output is stopped")
    parser.add_argument("--buffer-low", type=int, default=1024,
                        help="buffer level (bytes) at which output is resumed")
    parser.add_argument("--ispp-version", type=int, choices=[1, 2], default=1)
    parser.add_argument("--protocol-version", type=number, default=0x0204)
    parser.add_argument("--hardware-version", type=number, default=0x0301)
    parser.add_argument("--firmware-version", type=number, default=0x0105)
    parser.add_argument("--battery-status", type=number, default=0)
    parser.add_argument("--millivolts", type=int, default=3900)
    parser.add_argument("--temperature", type=int, default=25)
    parser.add_argument("--headset-serial", default="HS0001")
    parser.add_argument("--battery-serial", default="BAT0001")
    parser.add_argument("--battery-part", default="BP-1")
    parser.add_argument("--no-static-info", action="store_true")
    options = parser.parse_args()

    if options.listen_fd is not None:
        listener = socket.socket(fileno=os.dup(options.listen_fd))
    else:
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", options.port))
        listener.listen(8)
    control = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    control.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    control.bind(("127.0.0.1", options.control_port))
    control.listen(8)

    headset = Headset(options)
    threading.Thread(target=headset.serve_control, args=(control,), daemon=True).start()
    port, control_port = listener.getsockname()[1], control.getsockname()[1]
    if options.port_file:
        temporary = options.port_file + ".tmp"
        with open(temporary, "w", encoding="utf-8") as out:
            out.write("%d %d\n" % (port, control_port))
        os.replace(temporary, options.port_file)
    say("READY", port, "CONTROL", control_port)
    try:
        headset.serve(listener)
    finally:
        shutil.rmtree(headset.work_dir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (KeyboardInterrupt, BrokenPipeError):
        sys.exit(1)
