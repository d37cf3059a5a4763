#!/usr/bin/env python3
"""bvsession: walks the terminal's dialogue in the real host.

The host runs on a fresh copy of the embedded default data root (with the module archives and the
sample task packages the build made, the walk's action-item peer NUVOM_WalkPeer and the log ring
NUVOM_RBLA added to its module list) and the file audio backend: capture from a FIFO this driver keeps fed at the capture
clock with silence, each playback opening a WAV in a folder that is kept. The log runs at DEBUG; the driver
follows it (entered states, prompts as they start and as they end), presses buttons over the
loopback remote-control port and checks each step of the walk.

    bvsession.py --build BUILD [--data DATA] [--work DIR [--replace]] [--steps start,operator,...]

Steps, in this order: start (start-up to Idle, the Greeting sample named with "-f" loaded by the
task runner), operator (yellow, "All operators", "Anna": the
operator and the templates load, three words to train), voice (the Null voice and then English
ordered by the walk peer: statuses 84 and 85 each, the Null voice's tone between), report (the
main menu's report item: one snapshot file), restart (SIGTERM: Shutdown and exit 0; started again,
"Anna" is restored, the task reloaded from the runner's storage). Then the prompts' WAVs are measured.

Exit codes: 0 every step held, 1 a step failed, 2 usage or set-up error, 77 the host runs no
dialogue (its log never showed an entered state).
"""

import argparse
import glob
import hashlib
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import wave

EXIT_OK, EXIT_FAILED, EXIT_USAGE, EXIT_NO_DIALOGUE = 0, 1, 2, 77

# The capture rate of the recognizer's audio input; the FIFO carries raw 16-bit mono PCM at it.
CAPTURE_RATE = 11025
CHUNK_SECONDS = 0.02

TIME_OF_LINE = re.compile(r"(\d\d):(\d\d):(\d\d\.\d+) ")
STATE_LINE = re.compile(r"Entering VC state: <(?P<value>[^>]*)>")
BEEP_LINE = re.compile(r" - ##BEEP \((?P<value>[^)]*)\)##")
PROMPT_LINE = re.compile(r" - ##(?P<value>.*)##[^#]*$")
SAID_LINE = re.compile(r" - Done Speaking: \*(?P<id>[^*]*)\*(?P<value>.*)\*(?P=id)\*")
REMOTE_LINE = re.compile(r"REMOTE: listening on 127\.0\.0\.1:(?P<value>\d+)")
PEER_LINE = re.compile(r"Action item peer: listening on 127\.0\.0\.1:(?P<value>\d+)")
# The task runner publishes the loaded task's name in the environment.
TASK_LINE = re.compile(r"key = <Task\.Name> value = <(?P<value>[^>]*)>")
PATTERNS = (("state", STATE_LINE), ("beep", BEEP_LINE), ("prompt", PROMPT_LINE), ("said", SAID_LINE),
            ("remote", REMOTE_LINE), ("peer", PEER_LINE), ("task", TASK_LINE))

# Remote-control bytes of the buttons.
BUTTONS = {"yellow": b"y", "operator": b"o", "up": b"p", "down": b"m"}

# Voice modules the management folder offers for voice loads.
VOICE_MODULES = ["VoiceModule_null_1", "VoiceModule_en_US_6"]
# The load statuses the dialogue sets on a voice-load item that succeeds: in progress, completed,
# after holding while the load waits for its turn.
VOICE_LOAD_STATUSES = [84, 85]
VOICE_LOAD_HOLDING = 83
NULL_VOICE_HZ = 440
# The Null voice's WAV holds most of its power at its tone; speech spreads it.
TONE_POWER_SHARE = 0.5

# Modules the walk adds to the embedded default's list: the action-item peer before the voice
# client, the log ring after it (report problem snapshots).
WALK_MODULES_BEFORE = ["NUVOM_WalkPeer"]
WALK_MODULES_AFTER = ["NUVOM_RBLA"]
VOICE_CLIENT = "NUVOM_VextrelIPM"
# The task the walk's first start names with "-f": a minimal task of three words (the build's sample).
TASK_PACKAGE = "Greeting.zip"
TASK_NAME = "Greeting"

START_TIMEOUT = 90
DIALOGUE_TIMEOUT = 30
STEP_TIMEOUT = 60
REST_SECONDS = 1.5


class StepFailed(Exception):
    pass


class NoDialogue(Exception):
    pass


def log(text):
    print(text, flush=True)


def normalized(text):
    return re.sub(r"[^a-z0-9 ]", "", text.lower()).strip()


class LogFollower(threading.Thread):
    """Reads the host log as it grows and hands each line's event on. The lines of an earlier run
    (the file's first offset bytes when it is still the same file) are skipped; a log the host
    rolls (renames and starts again) is followed into the new file."""

    def __init__(self, path, on_event):
        super().__init__(name="bvsession log", daemon=True)
        self.path = path
        self.on_event = on_event
        self.stopping = threading.Event()
        try:
            status = os.stat(path)
            self.skip = (status.st_ino, status.st_size)
        except FileNotFoundError:
            self.skip = None

    def open_current(self):
        try:
            handle = open(self.path, "rb")
        except FileNotFoundError:
            return None
        inode = os.fstat(handle.fileno()).st_ino
        if self.skip and self.skip[0] == inode:
            handle.seek(self.skip[1])
        return handle

    def replaced(self, handle):
        try:
            return os.stat(self.path).st_ino != os.fstat(handle.fileno()).st_ino
        except FileNotFoundError:
            return False

    def run(self):
        handle = None
        pending = b""
        while True:
            if handle is None:
                handle = self.open_current()
            chunk = handle.read() if handle else b""
            if chunk:
                pending += chunk
                *complete, pending = pending.split(b"\n")
                for line in complete:
                    self.handle_line(line.decode("utf-8", "replace"))
                continue
            if handle and self.replaced(handle):
                handle.close()
                handle, pending = None, b""
                continue
            if self.stopping.is_set():
                if handle:
                    handle.close()
                return
            self.stopping.wait(0.05)

    def handle_line(self, line):
        for kind, pattern in PATTERNS:
            match = pattern.search(line)
            if match:
                self.on_event(kind, match.group("value"), line_seconds(line))
                return


def line_seconds(line):
    """The log line's time of day in seconds; None without one."""
    match = TIME_OF_LINE.match(line)
    if not match:
        return None
    hours, minutes, seconds = match.groups()
    return int(hours) * 3600 + int(minutes) * 60 + float(seconds)


class FifoFeeder(threading.Thread):
    """Keeps the capture FIFO open and fed with silence at the capture clock, as a quiet microphone."""

    def __init__(self, path):
        super().__init__(name="bvsession audio", daemon=True)
        self.path = path
        self.stopping = threading.Event()

    def run(self):
        # Read and write: the open needs no reader, and the host's reopening never sees an end.
        fd = os.open(self.path, os.O_RDWR | os.O_NONBLOCK)
        silence = bytes(int(CAPTURE_RATE * CHUNK_SECONDS) * 2)
        next_time = time.monotonic()
        try:
            while not self.stopping.is_set():
                try:
                    os.write(fd, silence)
                except BlockingIOError:
                    pass  # nobody is recording: the samples are lost, as at a sound card
                next_time += CHUNK_SECONDS
                delay = next_time - time.monotonic()
                if delay > 0:
                    self.stopping.wait(delay)
                else:
                    next_time = time.monotonic()
        finally:
            os.close(fd)


def wav_seconds(path):
    with wave.open(path, "rb") as handle:
        return handle.getnframes() / float(handle.getframerate())


def espeak_seconds(text, scratch):
    path = os.path.join(scratch, "reference.wav")
    subprocess.run(["espeak-ng", "-w", path, text], check=True)
    return wav_seconds(path)


class Host:
    """One run of the host program: its process and the events of its log lines."""

    def __init__(self, program, root, environment, arguments=()):
        self.program = program
        self.root = root
        self.environment = environment
        self.events = []
        self.condition = threading.Condition()
        self.port = None
        self.peer_port = None
        # Times of prompts begun and not yet ended; (text, seconds from begin to end) of those ended.
        self.started = {}
        self.spoken_seconds = []
        self.follower = LogFollower(os.path.join(root, "Log", "BrontheimVoice.log"), self.on_event)
        self.follower.start()
        self.process = subprocess.Popen([program] + list(arguments), cwd=root, env=environment, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

    def on_event(self, kind, value, seconds):
        with self.condition:
            self.events.append((kind, value))
            if kind == "prompt":
                self.started[value] = self.started.get(value, []) + [seconds]
            elif kind == "said" and self.started.get(value):
                begun = self.started[value].pop(0)
                if begun is not None and seconds is not None:
                    self.spoken_seconds.append((value, (seconds - begun) % 86400))
            if kind == "remote":
                self.port = int(value)
            elif kind == "peer":
                self.peer_port = int(value)
            self.condition.notify_all()
        if kind in ("state", "prompt"):
            log("  %s %s" % ("state" if kind == "state" else "says", value))

    def mark(self):
        with self.condition:
            return len(self.events)

    def wait_for(self, kind, accept, timeout, since, what):
        """Index of the first event of kind from since that accept takes; StepFailed on time-out."""
        deadline = time.monotonic() + timeout
        with self.condition:
            while True:
                for index in range(since, len(self.events)):
                    if self.events[index][0] == kind and accept(self.events[index][1]):
                        return index
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise StepFailed("no %s %s within %.0f s" % (kind, what, timeout))
                if self.process.poll() is not None:
                    raise StepFailed("the host ended (%d) before %s %s" % (self.process.returncode, kind, what))
                self.condition.wait(min(remaining, 0.2))

    def wait_state(self, name, since, timeout=STEP_TIMEOUT):
        return self.wait_for("state", lambda value: value == name, timeout, since, "<%s>" % name)

    def wait_prompt(self, since, timeout=STEP_TIMEOUT):
        index = self.wait_for("prompt", lambda value: True, timeout, since, "after %d" % since)
        return index, self.events[index][1]

    def values(self, kind, since=0):
        with self.condition:
            return [value for k, value in self.events[since:] if k == kind]

    def rest(self, timeout=STEP_TIMEOUT):
        """Waits until the log showed no event for REST_SECONDS: the dialogue waits for the operator."""
        deadline = time.monotonic() + timeout
        with self.condition:
            count, last = len(self.events), time.monotonic()
            while time.monotonic() < deadline:
                self.condition.wait(0.1)
                if len(self.events) != count:
                    count, last = len(self.events), time.monotonic()
                elif time.monotonic() - last >= REST_SECONDS:
                    return
        raise StepFailed("the dialogue did not come to rest within %.0f s" % timeout)

    def press(self, button):
        if self.port is None:
            self.wait_for("remote", lambda value: True, STEP_TIMEOUT, 0, "remote-control port")
        log("  press %s" % button)
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as link:
            link.sendall(BUTTONS[button])

    def order(self, request):
        """One request to the action-item peer; its answer line."""
        if self.peer_port is None:
            self.wait_for("peer", lambda value: True, STEP_TIMEOUT, 0, "action-item peer port")
        log("  order %s" % request)
        with socket.create_connection(("127.0.0.1", self.peer_port), timeout=STEP_TIMEOUT) as link:
            link.sendall(request.encode() + b"\n")
            answer = link.makefile("r").readline().strip()
        if answer.startswith("error"):
            raise StepFailed("the action-item peer answered %r to %r" % (answer, request))
        return answer

    def terminate(self, timeout=STEP_TIMEOUT):
        """SIGTERM; the exit code."""
        self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise StepFailed("the host did not end within %d s of SIGTERM" % timeout)
        finally:
            self.close()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.follower.stopping.set()
        self.follower.join(10)


class Session:
    """The walk's data root, capture FIFO, WAV folder and host runs."""

    def __init__(self, build, data, work):
        self.build = build
        self.work = work
        self.root = os.path.join(work, "root")
        self.audio = os.path.join(work, "audio")
        self.scratch = os.path.join(work, "scratch")
        fifo = os.path.join(work, "capture.fifo")
        for folder in (self.audio, self.scratch):
            os.makedirs(folder)
        # The embedded default, then the module archives of the build, as run.sh seeds a root.
        shutil.copytree(data, self.root)
        shutil.copytree(os.path.join(build, "data"), self.root, dirs_exist_ok=True)
        self.tune_configuration()
        self.add_walk_modules()
        self.offer_voice_modules()
        self.texts = read_systrings(os.path.join(self.root, "Common", "Modules", "VoiceModule_en_US_6",
                                                 "systring.vtx"))
        os.mkfifo(fifo)
        self.feeder = FifoFeeder(fifo)
        self.feeder.start()
        self.environment = dict(os.environ)
        self.environment.update({
            "BRONTHEIM_HOME": self.root + "/",
            "BRONTHEIM_REGISTRY": os.path.join(self.root, "registry.db"),
            "BRONTHEIM_IPC_NS": "bvsession-%d" % os.getpid(),
            "BRONTHEIM_WAVE_DEVICE": "file:in=%s,out=%s" % (fifo, self.audio),
        })
        self.environment.pop("XDG_RUNTIME_DIR", None)
        self.runs = []
        # WAVs left out of the comparison with espeak-ng.
        self.unspoken_wavs = set()

    def tune_configuration(self):
        """DEBUG log lines in one file, kept on by the terminal's logging switch (the dialogue turns the
        log off outside task loads unless serial logging is on), and a free remote-control port (the
        log names it); voice loads while the terminal sleeps out of the charger."""
        path = os.path.join(self.root, "Common", "config.vrg")
        with open(path, "r", encoding="utf-8-sig") as handle:
            text = handle.read()
        text = re.sub(r'"LoggingThreshold"="[A-Z]+"', '"LoggingThreshold"="DEBUG"', text)
        text = re.sub(r'"LoggingMaxFileSize"=dword:[0-9a-fA-F]+', '"LoggingMaxFileSize"=dword:10000000', text)
        text = text.rstrip("\n") + '\n"GreyFalcon_CommandPort"=dword:00000000\n"EnableSerialLogging"=dword:00000001\n'
        # Voice loads out of the charger, as from a sleeping terminal in the cradle.
        text += '"EVENT_ALLOW_FIRMWARE_UPDATE_OUT_OF_CHARGER"=dword:00000001\n'
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(text)

    def add_walk_modules(self):
        """The walk's modules in the host's module list and in each voice module's list, which
        becomes the host's when that voice is activated."""
        lists = [os.path.join(self.root, "Bin", "module.conf")]
        lists += sorted(glob.glob(os.path.join(self.root, "Common", "Modules", "VoiceModule_*", "module.conf")))
        for path in lists:
            with open(path, "r", encoding="utf-8-sig") as handle:
                lines = handle.read().splitlines()
            names = [line.strip() for line in lines]
            if VOICE_CLIENT not in names:
                raise StepFailed("%s names no %s" % (os.path.relpath(path, self.root), VOICE_CLIENT))
            at = names.index(VOICE_CLIENT)
            lines[at:at + 1] = WALK_MODULES_BEFORE + [VOICE_CLIENT] + WALK_MODULES_AFTER
            with open(path, "w", encoding="utf-8") as handle:
                handle.write("\n".join(lines) + "\n")

    def offer_voice_modules(self):
        folder = os.path.join(self.root, "Common", "MgmtFiles", "voice")
        os.makedirs(folder, exist_ok=True)
        for name in VOICE_MODULES:
            shutil.copy(os.path.join(self.root, "Common", "Modules", name, name + ".module"), folder)

    def voice_module(self, name):
        """File name, size and MD5 of a voice module the management folder offers."""
        path = os.path.join(self.root, "Common", "MgmtFiles", "voice", name + ".module")
        with open(path, "rb") as handle:
            data = handle.read()
        return name + ".module", len(data), hashlib.md5(data).hexdigest()

    def systring(self, number):
        return self.texts.get(number, "")

    @property
    def host(self):
        return self.runs[-1]

    def start_host(self, arguments=()):
        self.runs.append(Host(os.path.join(self.build, "bin", "BrontheimVoice"), self.root, self.environment,
                              arguments))
        return self.host

    def close(self):
        for run in self.runs:
            run.close()
        self.feeder.stopping.set()
        self.feeder.join(5)

    def snapshots(self):
        # The log ring writes a snapshot as "<name>.SNP" followed by its file number.
        return sorted(glob.glob(os.path.join(self.root, "**", "*.SNP*"), recursive=True))

    def wavs(self):
        paths = sorted(glob.glob(os.path.join(self.audio, "waveout-*.wav")))
        return [path for path in paths if wav_seconds(path) > 0]

    def speech_wavs(self):
        return [path for path in self.wavs() if path not in self.unspoken_wavs]


def read_systrings(path):
    texts = {}
    with open(path, "r", encoding="utf-8-sig") as handle:
        for line in handle:
            number, comma, text = line.rstrip("\r\n").partition(",")
            if comma and number.strip().isdigit():
                texts[int(number)] = text
    return texts


# ---- the walk ----------------------------------------------------------------------------------

def expect_in_order(seen, wanted):
    position = 0
    for name in seen:
        if position < len(wanted) and name == wanted[position]:
            position += 1
    if position < len(wanted):
        raise StepFailed("entered %s, not %s in this order" % (seen, wanted))


def choose(host, entry, limit=16):
    """Presses up until the menu says entry, then the operator button."""
    for _ in range(limit):
        mark = host.mark()
        host.press("up")
        index, text = host.wait_prompt(mark)
        # Each entry is heard to its end, so the prompts' audio holds whole prompts.
        host.wait_for("said", lambda value: value == text, STEP_TIMEOUT, index, repr(text))
        if normalized(text) == normalized(entry):
            host.press("operator")
            return
    raise StepFailed("the menu never offered %r" % entry)


def step_start(session):
    host = session.start_host(["-f", os.path.join(session.root, "TaskSamples", TASK_PACKAGE)])
    host.wait_for("remote", lambda value: True, START_TIMEOUT, 0, "remote-control port")
    try:
        host.wait_state("Startup", 0, DIALOGUE_TIMEOUT)
    except StepFailed:
        raise NoDialogue("the host entered no dialogue state")
    host.wait_state("Idle", 0, START_TIMEOUT)
    host.rest()
    expect_in_order(host.values("state"), ["Startup", "Startup Transition", "Idle"])
    if TASK_NAME not in host.values("task"):
        raise StepFailed("the task runner did not load %s: %s" % (TASK_PACKAGE, host.values("task")))


def step_operator(session):
    host = session.host
    mark = host.mark()
    host.press("yellow")
    host.wait_state("Change operator menu", mark)
    host.rest()
    choose(host, "All operators")
    host.rest()
    choose(host, "Anna")
    loading = host.wait_state("Load operator", mark)
    host.wait_state("Load templates", loading)
    host.wait_state("Idle", loading)
    host.rest()
    said = " ".join(host.values("prompt", loading))
    if "anna" not in said.lower():
        raise StepFailed("the loaded operator was not announced: %r" % said)
    # The speech output says numbers as words.
    to_train = r"\b(3|three) " + re.escape(session.systring(21))
    if not re.search(to_train, said, re.IGNORECASE):
        raise StepFailed("three %r were not said: %r" % (session.systring(21), said))


def power_share_near(path, hertz, width=25.0):
    """The share of the file's spectral power (sox's spectrum, all windows) within width of hertz."""
    result = subprocess.run(["sox", path, "-n", "stat", "-freq"], capture_output=True, text=True, check=True)
    near = total = 0.0
    for line in result.stderr.splitlines():
        fields = line.split()
        if len(fields) != 2:
            continue
        try:
            frequency, value = float(fields[0]), float(fields[1])
        except ValueError:
            continue
        total += value
        if abs(frequency - hertz) <= width:
            near += value
    return near / total if total > 0 else 0.0


def load_voice(session, name):
    """Orders a voice load through the action-item peer; the WAVs made while it ran and after it."""
    host = session.host
    mark = host.mark()
    file_name, size, md5 = session.voice_module(name)
    token = host.order("voice %s %d %s" % (file_name, size, md5)).split()[1]
    host.wait_state("Load voice", mark)
    host.wait_state("Idle", mark)
    host.rest()
    statuses = [int(value) for value in host.order("statuses %s" % token).split()[2:]]
    ending = statuses[-len(VOICE_LOAD_STATUSES):]
    if ending != VOICE_LOAD_STATUSES or any(status != VOICE_LOAD_HOLDING for status in statuses[:-len(ending)]):
        raise StepFailed("the load of %s set the statuses %s, not %s" % (name, statuses, VOICE_LOAD_STATUSES))


def step_voice(session):
    host = session.host
    before = set(session.wavs())
    first = len(host.spoken_seconds)
    load_voice(session, VOICE_MODULES[0])
    load_voice(session, VOICE_MODULES[1])
    made = [path for path in session.wavs() if path not in before]
    toned = [path for path in made if power_share_near(path, NULL_VOICE_HZ) > TONE_POWER_SHARE]
    if not toned:
        raise StepFailed("no %d Hz tone of the Null voice between the two voice loads" % NULL_VOICE_HZ)
    log("  Null voice tone in %s" % ", ".join(os.path.basename(path) for path in toned))
    # Prompts of the voice loads are partly the Null voice's tones: they are no espeak-ng speech.
    session.unspoken_wavs.update(made)
    del host.spoken_seconds[first:]


def step_report(session):
    host = session.host
    before = session.snapshots()
    mark = host.mark()
    host.press("operator")
    host.wait_state("Main menu", mark)
    host.rest()
    choose(host, session.systring(225))
    host.wait_state("Idle", mark)
    host.rest()
    made = [path for path in session.snapshots() if path not in before]
    if len(made) != 1:
        raise StepFailed("the report made %d snapshot files: %s" % (len(made), made))
    log("  snapshot %s" % os.path.relpath(made[0], session.root))


def step_restart(session):
    host = session.host
    mark = host.mark()
    code = host.terminate()
    if "Shutdown" not in host.values("state", mark):
        raise StepFailed("no Shutdown state before the exit")
    if code != 0:
        raise StepFailed("the host exited with %d" % code)
    host = session.start_host()
    host.wait_state("Idle", 0, START_TIMEOUT)
    host.rest()
    said = " ".join(host.values("prompt"))
    if "anna" not in said.lower():
        raise StepFailed("the operator was not restored: %r" % said)
    # Without "-f" the runner reloads the package it stored.
    if TASK_NAME not in host.values("task"):
        raise StepFailed("the task was not reloaded: %s" % host.values("task"))


STEPS = {"start": step_start, "operator": step_operator, "voice": step_voice, "report": step_report,
         "restart": step_restart}


def check_prompt_audio(session):
    """The prompts' WAVs: as long as the prompts played by the log's times (the file backend writes
    one WAV per opening of the output, the prompts of a run back to back, so the log's begin and end
    of each prompt count them), and as long as espeak-ng's synthesis of the same texts, each within
    30%."""
    played = [entry for run in session.runs for entry in run.spoken_seconds if entry[0].strip()]
    wavs = session.speech_wavs()
    if not played or not wavs:
        raise StepFailed("%d prompts played, %d WAVs" % (len(played), len(wavs)))
    produced = sum(wav_seconds(path) for path in wavs)
    by_log = sum(seconds for _, seconds in played)
    expected = sum(espeak_seconds(text, session.scratch) for text, _ in played)
    log("prompt audio: %d prompts, %.1f s by the log; %d WAVs of %.1f s; espeak-ng %.1f s" %
        (len(played), by_log, len(wavs), produced, expected))
    for what, reference in (("the log's prompt times", by_log), ("espeak-ng's synthesis", expected)):
        if abs(produced - reference) > 0.3 * reference:
            raise StepFailed("the WAVs' %.1f s differ from %s (%.1f s) by more than 30%%" % (produced, what, reference))


def main(argv):
    parser = argparse.ArgumentParser(description="Walks the dialogue in the real host.")
    parser.add_argument("--build", required=True, help="the build folder (bin/, data/)")
    parser.add_argument("--data", help="the embedded default data root (default: data/ of this tree)")
    parser.add_argument("--work", help="an absent or empty folder for the root and the WAVs (kept)")
    parser.add_argument("--replace", action="store_true", help="empty the --work folder first")
    parser.add_argument("--steps", default=",".join(STEPS), help="from: " + ",".join(STEPS))
    arguments = parser.parse_args(argv)

    here = os.path.dirname(os.path.abspath(__file__))
    data = os.path.abspath(arguments.data or os.path.join(here, "..", "..", "data"))
    build = os.path.abspath(arguments.build)
    steps = [step for step in arguments.steps.split(",") if step]
    if not steps or steps[0] != "start" or any(step not in STEPS for step in steps):
        print("bvsession: the steps start with 'start' and are among %s" % ",".join(STEPS), file=sys.stderr)
        return EXIT_USAGE
    for tool in ("espeak-ng", "sox"):
        if shutil.which(tool) is None:
            print("bvsession: %s is needed" % tool, file=sys.stderr)
            return EXIT_USAGE
    if arguments.work:
        work = os.path.abspath(arguments.work)
        if arguments.replace:
            shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work, exist_ok=True)
        if os.listdir(work):
            print("bvsession: %s is not empty" % work, file=sys.stderr)
            return EXIT_USAGE
    else:
        work = tempfile.mkdtemp(prefix="bvsession-")
    log("work folder %s" % work)

    try:
        session = Session(build, data, work)
    except (OSError, StepFailed) as error:
        print("bvsession: %s" % error, file=sys.stderr)
        return EXIT_USAGE
    result = EXIT_OK
    try:
        for name in steps:
            log("[%s]" % name)
            STEPS[name](session)
            log("[%s] passed" % name)
        check_prompt_audio(session)
    except NoDialogue as error:
        print("bvsession: %s" % error, file=sys.stderr)
        result = EXIT_NO_DIALOGUE
    except StepFailed as error:
        print("bvsession: step failed: %s" % error, file=sys.stderr)
        result = EXIT_FAILED
    finally:
        session.close()
    log("WAVs kept in %s" % session.audio)
    return result


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
