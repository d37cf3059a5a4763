#!/usr/bin/env python3
"""bvsession: walks a whole shift of the terminal in the real host.

The host runs on a fresh copy of the embedded default data root (with the module archives and the
sample task packages the build made, the log ring NUVOM_RBLA added to its module list and the
PickingDemo package offered in the local management folder) and the file audio backend: capture
from a FIFO this driver keeps fed at the capture clock with a quiet noise bed and, when the log
shows that a prompt has ended, with an operator's answer spoken by espeak-ng; each playback opening
a WAV in a folder that is kept. The log runs at DEBUG; the driver follows it (entered states,
prompts as they start and end, the words the task heard, its nodes and links, the presses the
remote control took), presses buttons over the loopback remote-control port and checks each step.
It waits on what the log shows, never for a time, each wait bounded: a button is pressed once the
dialogue has said to its end what its state says before it waits for the operator.

    bvsession.py --build BUILD [--data DATA] [--work DIR [--replace]] [--pace fast|real] [--steps ...]
    bvsession.py --help | --version

Steps, in this order: start (start-up to Idle, start-up prompts in the WAVs), task (the main menu's
change-task item, PickingDemo chosen, loaded by the task runner), operator (yellow, "All operators",
"Anna": the operator and the templates load, the task's words to train), onair (yellow: on air, the
task runner's operator preparation takes a noise sample and trains each word on four spoken
repetitions, the templates stored in the management folder), work (the pick answered by voice: an
unknown word rejected, a wrong check digit, the right one, "ready"; the pick records in the task's
data), report (the main menu's report item: one snapshot file), restart (SIGTERM: Shutdown and exit
0; started again, "Anna" and the task are restored, no training, the next pick recognised). Then
the prompts' WAVs are measured against espeak-ng's synthesis of the same texts.

Exit codes: 0 every step held, 1 a step failed, 2 usage or set-up error.
"""

import argparse
import array
import collections
import fcntl
import glob
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import wave
import xml.etree.ElementTree as ElementTree

EXIT_OK, EXIT_FAILED, EXIT_USAGE = 0, 1, 2

# The capture rate of the recognizer's audio input; the FIFO carries raw 16-bit mono PCM at it.
CAPTURE_RATE = 11025
CHUNK_SECONDS = 0.02
# At most this much audio waits unread in the FIFO: what the host does not read is not written, so
# an answer is never lost in a pipe nobody drains, nor heard late behind stale silence.
FIFO_LEVEL_SECONDS = 0.1
# The quiet bed under everything the microphone hears (sox white noise at this volume).
BED_VOLUME = "0.0012"
BED_SECONDS = 3.0

TIME_OF_LINE = re.compile(r"(\d\d):(\d\d):(\d\d\.\d+) ")
STATE_LINE = re.compile(r"Entering VC state: <(?P<value>[^>]*)>")
BEEP_LINE = re.compile(r" - ##BEEP \((?P<value>[^)]*)\)##")
PROMPT_LINE = re.compile(r" - ##(?P<value>.*)##[^#]*$")
SAID_LINE = re.compile(r" - Done Speaking: \*(?P<id>[^*]*)\*(?P<value>.*)\*(?P=id)\*")
REMOTE_LINE = re.compile(r"REMOTE: listening on 127\.0\.0\.1:(?P<value>\d+)")
# The task runner publishes the loaded task's name in the environment.
TASK_LINE = re.compile(r"key = <Task\.Name> value = <(?P<value>[^>]*)>")
# The task's recognition line: the word, its grammar node, score and threshold, the disposition
# ("<< REJECTED", ...; nothing when the word was taken).
WORD_LINE = re.compile(r" - \^\^(?P<value>\S+) {3,}\d+ \S+ [<>] \S+ +(?P<disposition>.*?)<@@")
NODE_LINE = re.compile(r" - Entering: <Node \(\"(?P<value>[^\"]*)\"\)>")
LINK_LINE = re.compile(r" - Transitioning through Link Link \(\"(?P<value>[^\"]*)\"\)")
RECORD_LINE = re.compile(r" - pick recorded: (?P<value>.*?)\s*$")
# The remote control took a button press (before the dialogue handles it).
PRESS_LINE = re.compile(r"REMOTE:  (?P<value>\w+) Button Pressed\.")
PATTERNS = (("press", PRESS_LINE), ("state", STATE_LINE), ("beep", BEEP_LINE), ("word", WORD_LINE), ("node", NODE_LINE),
            ("link", LINK_LINE), ("record", RECORD_LINE), ("prompt", PROMPT_LINE), ("said", SAID_LINE),
            ("remote", REMOTE_LINE), ("task", TASK_LINE))

# Remote-control bytes of the buttons, and the names the host logs their presses by.
BUTTONS = {"yellow": b"y", "operator": b"o", "up": b"p", "down": b"m"}
BUTTON_NAMES = {"yellow": "Yellow", "operator": "Operator", "up": "GrayUp", "down": "GrayDown"}

NULL_VOICE_HZ = 440

# The log ring after the voice client in the module list (report-problem snapshots).
WALK_MODULES_AFTER = ["NUVOM_RBLA"]
VOICE_CLIENT = "NUVOM_VextrelIPM"

# The task the walk loads through the change-task menu, offered in the management folder.
TASK_PACKAGE = "PickingDemo.zip"
TASK_NAME = "PickingDemo"
OPERATOR = "Anna"
# The pick PickingDemo asks for and the site's check digit (its config.xml).
QUESTION = "Aisle 4, slot 12. Check digit?"
WRONG_DIGIT = "Wrong check digit"
QUANTITY = "Pick 3. Say ready"
RIGHT_DIGIT, OTHER_DIGIT, READY = "seven", "three", "ready"
RECORD = "aisle=4 slot=12 quantity=3 check_digit=7"
# The dialogue's texts the walk waits for: the sleep prompt every entry into Idle ends with, the
# change task menu's with no task loaded, the change operator menu's lists, the main menu's.
SLEEP_TEXT, NO_TASK_TEXT, TEAMS_TEXT, OPERATORS_TEXT, MAIN_MENU_TEXT = 13, 4, 66, 63, 172
# Said at the question, a word of no vocabulary: it must be rejected.
UNKNOWN_WORD = "umbrella"
# The recognizer's silence model: what it reports for a stretch of quiet.
SILENCE = "<sil>"
RECORDS = os.path.join("Common", "Modules", "NUVOM_TaskRunner", "Data", "TaskData", "picks.txt")

# The operator's voice: espeak-ng's en-us at four speeds and pitches for the training repetitions,
# an unseen fifth for the answers at work. The training rejects a repetition whose length differs
# from the others' by more than 30%: the speeds stay close, as one speaker's would.
TRAINING_VOICES = [(160, 45), (170, 50), (180, 55), (175, 60)]
WORKING_VOICE = (172, 52)
REPETITIONS = len(TRAINING_VOICES)
# A repetition the training rejected is asked for again, up to this many times a word.
REPETITIONS_REJECTED = 4

START_TIMEOUT = 90
STEP_TIMEOUT = 60
TRAINING_TIMEOUT = 300
REST_SECONDS = 1.5
PLAYING_SECONDS = 15
# Yellow may lead to Load templates first (the operator's templates not yet current), and again
# after a load refused while templates were still being sent up.
TEMPLATE_LOADS_ON_THE_WAY = 3

NUMBER_WORDS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten",
                "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen",
                "nineteen", "twenty"]


class StepFailed(Exception):
    pass


LOG_LOCK = threading.Lock()


def log(text):
    # One write a line: the log follower's thread prints too.
    with LOG_LOCK:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


def normalized(text):
    """Lower case, letters, digits and spaces only, numbers up to twenty as words: the speech
    output says "4" as "Four"."""
    words = re.sub(r"[^a-z0-9 ]", " ", text.lower()).split()
    return " ".join(NUMBER_WORDS[int(word)] if word.isdigit() and int(word) < len(NUMBER_WORDS) else word
                    for word in words)


def spoken_number(text):
    """The number the words end with ("twenty one", "7"), below a hundred; None without one."""
    tens = {"twenty": 20, "thirty": 30, "forty": 40, "fifty": 50, "sixty": 60, "seventy": 70, "eighty": 80,
            "ninety": 90}
    words = normalized(text).split()
    if words and words[-1].isdigit():
        return int(words[-1])
    if words and words[-1] in NUMBER_WORDS:
        value = NUMBER_WORDS.index(words[-1])
        if value < 10 and len(words) > 1 and words[-2] in tens:
            value += tens[words[-2]]
        return value
    if words and words[-1] in tens:
        return tens[words[-1]]
    return None


def same_text(left, right):
    return normalized(left) == normalized(right)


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
                value = match.group("value")
                if kind == "word":
                    value = (value, match.group("disposition").strip())
                self.on_event(kind, value, line_seconds(line))
                return


def line_seconds(line):
    """The log line's time of day in seconds; None without one."""
    match = TIME_OF_LINE.match(line)
    if not match:
        return None
    hours, minutes, seconds = match.groups()
    return int(hours) * 3600 + int(minutes) * 60 + float(seconds)


class FifoFeeder(threading.Thread):
    """The microphone: keeps the capture FIFO fed at the capture clock with a quiet bed, and with the
    utterances handed to say() in their turn. Nothing is written while the FIFO holds more than
    FIFO_LEVEL_SECONDS unread, so an utterance waits for a host that reads. A rate above 1 feeds
    that many seconds of audio each second (the host's file backend at fast pace takes the capture
    as fast as it comes, and its time-outs on the audio count samples, not seconds)."""

    rate = 1.0

    def __init__(self, path, bed=b""):
        super().__init__(name="bvsession audio", daemon=True)
        self.path = path
        self.bed = bed or bytes(int(CAPTURE_RATE * CHUNK_SECONDS) * 2)
        self.bed_at = 0
        self.stopping = threading.Event()
        self.lock = threading.Lock()
        self.queue = collections.deque()

    def say(self, pcm):
        """Queues an utterance (raw samples); an event set once it is all in the FIFO."""
        written = threading.Event()
        with self.lock:
            self.queue.append([pcm, 0, written])
        return written

    def next_chunk(self, size):
        with self.lock:
            if self.queue:
                entry = self.queue[0]
                pcm, at, written = entry
                chunk = pcm[at:at + size]
                entry[1] = at + len(chunk)
                if entry[1] >= len(pcm):
                    self.queue.popleft()
                    return chunk, written
                return chunk, None
        chunk = self.bed[self.bed_at:self.bed_at + size]
        self.bed_at = (self.bed_at + len(chunk)) % len(self.bed)
        return chunk, None

    def run(self):
        # Read and write: the open needs no reader, and the host's reopening never sees an end.
        fd = os.open(self.path, os.O_RDWR | os.O_NONBLOCK)
        size = int(CAPTURE_RATE * CHUNK_SECONDS) * 2
        level = int(CAPTURE_RATE * FIFO_LEVEL_SECONDS) * 2
        next_time = time.monotonic()
        try:
            while not self.stopping.is_set():
                unread = struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]
                if unread < level:
                    chunk, written = self.next_chunk(size)
                    while chunk:
                        try:
                            chunk = chunk[os.write(fd, chunk):]
                        except BlockingIOError:
                            self.stopping.wait(CHUNK_SECONDS)
                    if written:
                        written.set()
                next_time += CHUNK_SECONDS / self.rate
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
    subprocess.run(["espeak-ng", "-v", "en-us", "-w", path, text], check=True)
    return wav_seconds(path)


def mixed(pcm, bed):
    """The samples with the bed added under them (saturating)."""
    samples = array.array("h", pcm)
    under = array.array("h", bed)
    for index in range(len(samples)):
        samples[index] = max(-32768, min(32767, samples[index] + under[index % len(under)]))
    return samples.tobytes()


class Speaker:
    """The operator's utterances: espeak-ng speech of a word in one of the operator's voices,
    resampled by sox to the capture format, padded with quiet and laid over the bed."""

    def __init__(self, scratch):
        self.scratch = scratch
        bed = os.path.join(scratch, "bed.raw")
        subprocess.run(["sox", "-n", "-r", str(CAPTURE_RATE), "-b", "16", "-c", "1", "-e", "signed", "-t", "raw", bed,
                        "synth", str(BED_SECONDS), "whitenoise", "vol", BED_VOLUME], check=True)
        with open(bed, "rb") as handle:
            self.bed = handle.read()
        self.clips = {}

    def clip(self, word, voice):
        key = (word, voice)
        if key not in self.clips:
            speed, pitch = voice
            name = "%s-%d-%d" % (re.sub(r"[^a-z0-9]", "_", word.lower()), speed, pitch)
            spoken = os.path.join(self.scratch, name + ".wav")
            raw = os.path.join(self.scratch, name + ".raw")
            subprocess.run(["espeak-ng", "-v", "en-us", "-s", str(speed), "-p", str(pitch), "-a", "60", "-w", spoken,
                            word], check=True)
            subprocess.run(["sox", spoken, "-r", str(CAPTURE_RATE), "-b", "16", "-c", "1", "-e", "signed", "-t", "raw",
                            raw, "pad", "0.3", "0.7"], check=True)
            with open(raw, "rb") as handle:
                self.clips[key] = mixed(handle.read(), self.bed)
        return self.clips[key]


class Host:
    """One run of the host program: its process and the events of its log lines."""

    def __init__(self, program, root, environment, arguments=()):
        self.program = program
        self.root = root
        self.environment = environment
        self.events = []
        self.condition = threading.Condition()
        self.port = None
        # Prompts begun and not yet ended: [log time of the begin, a press logged since]; (text,
        # seconds from begin to end, no press logged meanwhile) of those ended; the texts of the
        # prompts a press was logged in.
        self.started = {}
        self.spoken_seconds = []
        self.pressed_in = []
        # Prompts begun and not yet ended, with the driver's clock at their begin.
        self.playing = []
        self.follower = LogFollower(os.path.join(root, "Log", "BrontheimVoice.log"), self.on_event)
        self.follower.start()
        self.process = subprocess.Popen([program] + list(arguments), cwd=root, env=environment, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

    def on_event(self, kind, value, seconds):
        with self.condition:
            self.events.append((kind, value))
            if kind == "prompt":
                self.started.setdefault(value, []).append([seconds, False])
                self.playing.append((value, time.monotonic()))
            elif kind == "press":
                for begun in self.started.values():
                    for entry in begun:
                        entry[1] = True
            elif kind == "said" and any(text == value for text, _ in self.playing):
                self.playing.remove(next(entry for entry in self.playing if entry[0] == value))
            if kind == "said" and self.started.get(value):
                begun, pressed = self.started[value].pop(0)
                if pressed:
                    self.pressed_in.append(value)
                if begun is not None and seconds is not None:
                    self.spoken_seconds.append((value, (seconds - begun) % 86400, not pressed))
            if kind == "remote":
                self.port = int(value)
            self.condition.notify_all()
        if kind == "state":
            log("  state %s" % value)
        elif kind == "prompt":
            log("  says %s" % value)
        elif kind == "word" and value[0] != "<sil>":
            # The silence model's results between answers would drown the transcript.
            log("  heard %s%s" % (value[0], " (%s)" % value[1] if value[1] else ""))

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

    def wait_said(self, text, since, timeout=STEP_TIMEOUT):
        """Index of the end of the prompt text (begun at or after since)."""
        return self.wait_for("said", lambda value: value == text, timeout, since, "of %r" % text)

    def wait_spoken(self, text, since, timeout=STEP_TIMEOUT):
        """Index of the end of the first prompt begun at or after since that says text (as
        same_text compares)."""
        begun = self.wait_for("prompt", lambda value: same_text(value, text), timeout, since, "%r" % text)
        return self.wait_said(self.event(begun)[1], begun, timeout)

    def event(self, index):
        with self.condition:
            return self.events[index]

    def values(self, kind, since=0, until=None):
        with self.condition:
            return [value for k, value in self.events[since:until] if k == kind]

    def rest(self, timeout=STEP_TIMEOUT):
        """Waits until the log showed no event for REST_SECONDS and no prompt is being played (at real
        pace a prompt plays for seconds without a line). A prompt that never ends (killed) holds the
        rest back for PLAYING_SECONDS at most. A guess by time: this walk waits for the prompt
        that ends what the dialogue says instead (wait_spoken, Session.wait_idle)."""
        deadline = time.monotonic() + timeout
        with self.condition:
            count, last = len(self.events), time.monotonic()
            while time.monotonic() < deadline:
                self.condition.wait(0.1)
                quiet = time.monotonic() - last
                playing = any(time.monotonic() - begun < PLAYING_SECONDS for _, begun in self.playing)
                if len(self.events) != count:
                    count, last = len(self.events), time.monotonic()
                elif quiet >= REST_SECONDS and (not playing or quiet >= PLAYING_SECONDS):
                    return
        raise StepFailed("the dialogue did not come to rest within %.0f s" % timeout)

    def press(self, button, timeout=STEP_TIMEOUT):
        """Presses the button over the remote control; the index of the host's log line of the
        press (what the dialogue says after it answers the press)."""
        if self.port is None:
            self.wait_for("remote", lambda value: True, STEP_TIMEOUT, 0, "remote-control port")
        log("  press %s" % button)
        mark = self.mark()
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as link:
            link.sendall(BUTTONS[button])
        name = BUTTON_NAMES[button]
        return self.wait_for("press", lambda value: value == name, timeout, mark, "of the %s button" % button)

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
    """The walk's data root, capture FIFO, operator's voice, WAV folder and host runs."""

    # The microphone and the host runs; a walk that measures more puts its own subclasses here.
    feeder_class = FifoFeeder
    host_class = Host
    # Seconds of audio the microphone feeds each second (FifoFeeder.rate); only at fast pace.
    feed_rate = 1.0

    def __init__(self, build, data, work, pace="fast"):
        self.build = build
        self.work = work
        self.pace = pace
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
        self.offer_task_package()
        self.texts = read_systrings(os.path.join(self.root, "Common", "Modules", "VoiceModule_en_US_6",
                                                 "systring.vtx"))
        self.words = task_words(os.path.join(data, "TaskSamples", TASK_NAME, "application.xml"))
        self.speaker = Speaker(self.scratch)
        os.mkfifo(fifo)
        self.feeder = self.feeder_class(fifo, self.speaker.bed)
        if pace == "fast":
            self.feeder.rate = self.feed_rate
        self.feeder.start()
        self.environment = dict(os.environ)
        self.environment.update({
            "BRONTHEIM_HOME": self.root + "/",
            "BRONTHEIM_REGISTRY": os.path.join(self.root, "registry.db"),
            "BRONTHEIM_IPC_NS": "bvsession-%d" % os.getpid(),
            "BRONTHEIM_WAVE_DEVICE": "file:in=%s,out=%s,pace=%s" % (fifo, self.audio, pace),
        })
        self.environment.pop("XDG_RUNTIME_DIR", None)
        self.runs = []
        # The number of words the operator must train, as the template load said it.
        self.to_train = None
        # WAVs left out of the comparison with espeak-ng.
        self.unspoken_wavs = set()

    def tune_configuration(self):
        """DEBUG log lines in one file, kept on by the terminal's logging switch (the dialogue turns the
        log off outside task loads unless serial logging is on), a free remote-control port (the
        log names it), and enrolment by ear: the walk's operator listens to the headset and does not
        look at the display, which would otherwise show the words to train."""
        path = os.path.join(self.root, "Common", "config.vrg")
        with open(path, "r", encoding="utf-8-sig") as handle:
            text = handle.read()
        text = re.sub(r'"LoggingThreshold"="[A-Z]+"', '"LoggingThreshold"="DEBUG"', text)
        text = re.sub(r'"LoggingMaxFileSize"=dword:[0-9a-fA-F]+', '"LoggingMaxFileSize"=dword:10000000', text)
        text = text.rstrip("\n") + '\n"GreyFalcon_CommandPort"=dword:00000000\n"EnableSerialLogging"=dword:00000001\n'
        text += '"TrainEnrollmentAudibleOnly"=dword:00000001\n'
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
            lines[at:at + 1] = [VOICE_CLIENT] + WALK_MODULES_AFTER
            with open(path, "w", encoding="utf-8") as handle:
                handle.write("\n".join(lines) + "\n")

    def offer_task_package(self):
        """The local management folder's task list offers the build's PickingDemo package."""
        folder = os.path.join(self.root, "Common", "MgmtFiles", "task")
        os.makedirs(folder, exist_ok=True)
        shutil.copy(os.path.join(self.root, "TaskSamples", TASK_PACKAGE), folder)

    def systring(self, number):
        return self.texts.get(number, "")

    def wait_idle(self, since, timeout=STEP_TIMEOUT):
        """Idle entered at or after since and the sleep prompt begun after since said to its end:
        the dialogue waits for the operator. The index of that end."""
        self.host.wait_state("Idle", since, timeout)
        return self.host.wait_spoken(self.systring(SLEEP_TEXT), since, timeout)

    @property
    def host(self):
        return self.runs[-1]

    def start_host(self, arguments=()):
        self.runs.append(self.host_class(os.path.join(self.build, "bin", "BrontheimVoice"), self.root,
                                         self.environment, arguments))
        return self.host

    def say(self, word, voice=WORKING_VOICE):
        """The operator says the word into the microphone; returns once it is all in the FIFO."""
        log("  answer %s" % word)
        if not self.feeder.say(self.speaker.clip(word, voice)).wait(STEP_TIMEOUT):
            raise StepFailed("the host did not take the answer %r from the microphone" % word)

    def close(self):
        for run in self.runs:
            run.close()
        self.feeder.stopping.set()
        self.feeder.join(5)

    def snapshots(self):
        # The log ring writes a snapshot as "<name>.SNP" followed by its file number.
        return sorted(glob.glob(os.path.join(self.root, "**", "*.SNP*"), recursive=True))

    def templates(self):
        """The files of the operator's folder in the local management folder."""
        return sorted(glob.glob(os.path.join(self.root, "Common", "MgmtFiles", "oper", "*", "*")))

    def records(self):
        path = os.path.join(self.root, RECORDS)
        if not os.path.exists(path):
            return []
        with open(path, "r", encoding="utf-8") as handle:
            return handle.read().splitlines()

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


def task_words(path):
    """The words of the task's vocabulary links, sorted."""
    tree = ElementTree.parse(path)
    return sorted({element.text.strip() for element in tree.iter("vocabulary") if element.text})


# ---- the walk ----------------------------------------------------------------------------------

def expect_in_order(seen, wanted):
    position = 0
    for name in seen:
        if position < len(wanted) and name == wanted[position]:
            position += 1
    if position < len(wanted):
        raise StepFailed("entered %s, not %s in this order" % (seen, wanted))


def choose(host, entry, limit=16):
    """Presses up until the menu says entry, then the operator button (the menu waits: what it
    said on entry was heard to its end); the index of that press."""
    for _ in range(limit):
        index, text = host.wait_prompt(host.press("up"))
        # Each entry is heard to its end, so the prompts' audio holds whole prompts.
        host.wait_said(text, index)
        if normalized(text) == normalized(entry):
            return host.press("operator")
    raise StepFailed("the menu never offered %r" % entry)


def step_start(session):
    host = session.start_host()
    host.wait_for("remote", lambda value: True, START_TIMEOUT, 0, "remote-control port")
    transition = host.wait_state("Startup Transition", 0, START_TIMEOUT)
    after = host.wait_for("state", lambda value: value in ("Change task menu", "Idle"), START_TIMEOUT, transition,
                          "after the start-up")
    if host.event(after)[1] == "Change task menu":
        # With no task loaded the start-up offers the task list; the operator hears it out and
        # cancels it.
        host.wait_spoken(session.systring(NO_TASK_TEXT), after)
        session.wait_idle(host.press("yellow"))
    else:
        session.wait_idle(transition)
    expect_in_order(host.values("state"), ["Startup", "Startup Transition", "Idle"])
    said = [text for text in host.values("said") if text.strip()]
    if not said or not session.wavs():
        raise StepFailed("no start-up prompt played: %s, WAVs %s" % (said, session.wavs()))


def step_task(session):
    host = session.host
    # With no task loaded the operator button leads to the task list.
    mark = host.press("operator")
    host.wait_spoken(session.systring(NO_TASK_TEXT), host.wait_state("Change task menu", mark))
    choose(host, TASK_NAME)
    loading = host.wait_state("Load task", mark)
    host.wait_for("task", lambda value: value == TASK_NAME, STEP_TIMEOUT, loading, TASK_NAME)
    session.wait_idle(loading)
    said = " ".join(host.values("prompt", loading))
    if not re.search(re.escape(session.systring(30)), said, re.IGNORECASE):
        raise StepFailed("the load did not end with %r: %r" % (session.systring(30), said))


def step_operator(session):
    host = session.host
    mark = host.press("yellow")
    host.wait_spoken(session.systring(TEAMS_TEXT), host.wait_state("Change operator menu", mark))
    host.wait_spoken(session.systring(OPERATORS_TEXT), choose(host, "All operators"))
    choose(host, OPERATOR)
    loading = host.wait_state("Load operator", mark)
    host.wait_state("Load templates", loading)
    session.wait_idle(loading)
    said = " ".join(host.values("prompt", loading))
    if OPERATOR.lower() not in said.lower():
        raise StepFailed("the loaded operator was not announced: %r" % said)
    found = re.search(r"(?P<count>[a-z ]+?) %s" % re.escape(normalized(session.systring(21))), normalized(said))
    count = spoken_number(found.group("count")) if found else None
    # The task's words and the dialogue's own the recognizer holds.
    if count is None or count < len(session.words):
        raise StepFailed("not the %d words or more of the task to train: %r" % (len(session.words), said))
    session.to_train = count


def answer_training(session, until):
    """Answers the operator preparation's prompts until a prompt that until takes: each number of
    the noise sample with that number, and each word prompted in the training (after "Please listen
    to the prompts.") with the next repetition of the word. The repetitions said of each word."""
    host = session.host
    said = collections.Counter()
    # The dialogue's own texts the training says between its word prompts.
    own_texts = {normalized(session.systring(number)) for number in (13, 72, 133, 166, 167)}
    training = False
    mark = host.mark()
    deadline = time.monotonic() + TRAINING_TIMEOUT
    while True:
        index, text = host.wait_prompt(mark, max(1, deadline - time.monotonic()))
        mark = index + 1
        if until(text):
            return said
        if same_text(text, session.systring(72)):
            training = True
            continue
        if re.fullmatch(r"\d+", text.strip()) and not training:
            # The noise sample's prompts are numbers: the operator says each one heard.
            host.wait_said(text, index)
            session.say(normalized(text))
            continue
        if not training or normalized(text) in own_texts or not normalized(text):
            continue
        word = normalized(text)
        if said[word] >= REPETITIONS + REPETITIONS_REJECTED:
            raise StepFailed("the training asked for %r a %dth time" % (word, said[word] + 1))
        host.wait_said(text, index)
        session.say(word, TRAINING_VOICES[said[word] % REPETITIONS])
        said[word] += 1


def go_on_air(session):
    """Yellow until the task runs. The operator's templates that are not yet current are loaded
    first, and the dialogue waits for the operator again after that load; a load refused while
    templates are still being sent up is tried again on the next yellow."""
    host = session.host
    for _ in range(TEMPLATE_LOADS_ON_THE_WAY + 1):
        mark = host.press("yellow")
        first = host.wait_for("state", lambda value: value in ("Load templates", "Network authentication check"),
                              STEP_TIMEOUT, mark, "on the way on air")
        if host.event(first)[1] == "Network authentication check":
            return host.wait_state("On air running task", first)
        session.wait_idle(first)
    raise StepFailed("yellow led to Load templates %d times, never on air" % (TEMPLATE_LOADS_ON_THE_WAY + 1))


def to_work(session):
    """Yellow to the running task, answering the operator preparation on the way, until the task
    asks its question; the repetitions said of each word. The task sleeps once a training is
    complete: yellow again then."""
    host = session.host
    on_air = go_on_air(session)
    done = session.systring(167)
    said = answer_training(session, lambda text: same_text(text, QUESTION) or same_text(text, done))
    if not any(same_text(text, QUESTION) for text in host.values("prompt", on_air)):
        session.wait_idle(on_air)
        on_air = go_on_air(session)
        expect_prompt(session, QUESTION, on_air)
    return said


def step_onair(session):
    before = session.templates()
    said = to_work(session)
    # The words trained on their repetitions; the phrases of the embedded training are said once.
    words = sorted(word for word, count in said.items() if count >= REPETITIONS)
    phrases = sorted(word for word, count in said.items() if count < REPETITIONS)
    missing = sorted(set(session.words) - set(words))
    if missing or len(words) != session.to_train:
        raise StepFailed("the training took %d words on %d repetitions, not %d; not %s" %
                         (len(words), REPETITIONS, session.to_train, missing))
    again = {word: said[word] - REPETITIONS for word in words if said[word] > REPETITIONS}
    log("  trained %d words on %d repetitions, %d phrases once%s" %
        (len(words), REPETITIONS, len(phrases), "; asked again: %s" % again if again else ""))
    made = [path for path in session.templates() if path not in before]
    if not made:
        raise StepFailed("no templates stored in the management folder")
    log("  %d templates stored in %s" % (len(made), os.path.relpath(os.path.dirname(made[0]), session.root)))


def answer(session, word, since):
    """Waits for the question's end, says the word; the index its recognition line comes after."""
    host = session.host
    index, text = host.wait_prompt(since)
    host.wait_said(text, index)
    mark = host.mark()
    session.say(word)
    return text, mark


def not_silence(value):
    """A recognition line of something heard: not the silence model's."""
    return value[0] != SILENCE


def expect_heard(session, word, since):
    """The task took the word (the first recognition line after since of something heard names it,
    accepted)."""
    index = session.host.wait_for("word", not_silence, STEP_TIMEOUT, since, "for %r" % word)
    heard, disposition = session.host.event(index)[1]
    if heard != word or disposition:
        raise StepFailed("said %r, the task heard %r %s" % (word, heard, disposition))
    return index


def expect_prompt(session, text, since):
    index, said = session.host.wait_prompt(since)
    if not same_text(said, text):
        raise StepFailed("expected the prompt %r, heard %r" % (text, said))
    return index


def work_pick(session, since, wrong_first):
    """One pick from the question (begun at or after since): optionally a wrong digit first, then
    the right one and "ready"; the index after the record line."""
    host = session.host
    question = expect_prompt(session, QUESTION, since)
    if wrong_first:
        _, mark = answer(session, OTHER_DIGIT, question)
        heard = expect_heard(session, OTHER_DIGIT, mark)
        question = expect_prompt(session, WRONG_DIGIT, heard)
        question = expect_prompt(session, QUESTION, question + 1)
    _, mark = answer(session, RIGHT_DIGIT, question)
    heard = expect_heard(session, RIGHT_DIGIT, mark)
    quantity = expect_prompt(session, QUANTITY, heard)
    _, mark = answer(session, READY, quantity)
    heard = expect_heard(session, READY, mark)
    record = host.wait_for("record", lambda value: True, STEP_TIMEOUT, heard, "of the pick")
    if not host.event(record)[1].startswith(RECORD + " "):
        raise StepFailed("the pick was recorded as %r" % host.event(record)[1])
    return record + 1


def next_question(session, since):
    """The task's next question after the pick recorded at or after since, heard to its end (the
    task waits for the operator then); the index of its end."""
    host = session.host
    record = host.wait_for("record", lambda value: True, STEP_TIMEOUT, since, "of the pick")
    return host.wait_spoken(QUESTION, record)


def last_question(host):
    """The index of the last prompt of the question."""
    index = host.mark() - 1
    while host.event(index)[0] != "prompt" or not same_text(host.event(index)[1], QUESTION):
        index -= 1
    return index


def step_work(session):
    host = session.host
    # The question was asked already on the way to work; the unknown word answers it first.
    mark = last_question(host)
    _, heard_at = answer(session, UNKNOWN_WORD, mark)
    rejected = host.wait_for("word", not_silence, STEP_TIMEOUT, heard_at, "for %r" % UNKNOWN_WORD)
    word, disposition = host.event(rejected)[1]
    if not disposition and not word.startswith("<"):
        raise StepFailed("the unknown word %r was taken as %r" % (UNKNOWN_WORD, word))
    log("  rejected as %s %s" % (word, disposition))
    records = len(session.records())
    done = work_pick(session, mark, wrong_first=True)
    links = host.values("link", heard_at, done)
    # The unknown word took no link: the first are the wrong digit's vocabulary link and the
    # condition's.
    if links[:2] != ["digit3", "wrong"]:
        raise StepFailed("the unknown word or the wrong digit led through %s" % links)
    done = work_pick(session, done, wrong_first=False)
    added = session.records()[records:]
    if len(added) != 2 or any(not line.startswith(RECORD + " ") for line in added):
        raise StepFailed("the task data holds %s after two picks" % added)


def step_report(session):
    host = session.host
    before = session.snapshots()
    # The task asks for the next location after the last pick: the operator hears the question
    # out before leaving for the main menu.
    records = [index for index in range(host.mark()) if host.event(index)[0] == "record"]
    if records:
        next_question(session, records[-1])
    mark = host.press("operator")
    host.wait_spoken(session.systring(MAIN_MENU_TEXT), host.wait_state("Main menu", mark))
    session.wait_idle(choose(host, session.systring(225)))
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
    records = len(session.records())
    host = session.start_host()
    session.wait_idle(0, START_TIMEOUT)
    said = " ".join(host.values("prompt"))
    if OPERATOR.lower() not in said.lower():
        raise StepFailed("the operator was not restored: %r" % said)
    if TASK_NAME not in host.values("task"):
        raise StepFailed("the task was not reloaded: %s" % host.values("task"))
    trained = {word: count for word, count in to_work(session).items() if count >= REPETITIONS}
    if trained:
        raise StepFailed("the restored operator was trained again: %s" % trained)
    # The walk ends once the task's next question was heard out: nothing is cut at the end.
    next_question(session, work_pick(session, last_question(host), wrong_first=False) - 1)
    if len(session.records()) != records + 1:
        raise StepFailed("the pick after the restart was not recorded: %s" % session.records())


STEPS = {"start": step_start, "task": step_task, "operator": step_operator, "onair": step_onair,
         "work": step_work, "report": step_report, "restart": step_restart}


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


def is_task_prompt(text):
    return any(same_text(text, prompt) for prompt in (QUESTION, WRONG_DIGIT, QUANTITY))


def check_prompt_audio(session):
    """The prompts' WAVs: as long as the prompts played by the log's times (the file backend writes
    one WAV per opening of the output, the prompts of a run back to back, so the log's begin and end
    of each prompt count them; at real pace only, since at fast pace a prompt ends as soon as it is
    made), and as long as espeak-ng's synthesis of the same texts, each within 30%; at real pace
    each of the task's prompts as well."""
    played = [entry for run in session.runs for entry in run.spoken_seconds if entry[0].strip()]
    wavs = session.speech_wavs()
    if not played or not wavs:
        raise StepFailed("%d prompts played, %d WAVs" % (len(played), len(wavs)))
    produced = sum(wav_seconds(path) for path in wavs)
    by_log = sum(seconds for _, seconds, _ in played)
    rendered = [espeak_seconds(text, session.scratch) for text, _, _ in played]
    expected = sum(rendered)
    log("prompt audio: %d prompts, %.1f s by the log; %d WAVs of %.1f s; espeak-ng %.1f s" %
        (len(played), by_log, len(wavs), produced, expected))
    if session.pace == "real":
        # Played in real time, each of the task's prompts lasts as long as espeak-ng says it,
        # unless a button the walk pressed cut it.
        for (text, seconds, whole), reference in zip(played, rendered):
            if whole and is_task_prompt(text) and abs(seconds - reference) > 0.3 * reference:
                raise StepFailed("%r played %.2f s, espeak-ng %.2f s" % (text, seconds, reference))
    # A prompt begun and never ended was cut; the task's prompts never may be.
    unended = [text for run in session.runs for text, begun in run.started.items() for _ in begun if text.strip()]
    if unended:
        log("prompts cut short: %s" % unended)
    task_prompts = [text for text in unended if is_task_prompt(text)]
    if task_prompts:
        raise StepFailed("the task's prompts %s were cut short" % task_prompts)
    # The walk presses a button once what the dialogue says has ended: a press logged while a task's
    # prompt played would cut it.
    pressed = [text for run in session.runs for text in run.pressed_in if is_task_prompt(text)]
    if pressed:
        raise StepFailed("buttons were pressed while the task's prompts %s played" % pressed)
    references = [("espeak-ng's synthesis", expected)]
    if session.pace == "real":
        references.append(("the log's prompt times", by_log))
    for what, reference in references:
        if abs(produced - reference) > 0.3 * reference:
            raise StepFailed("the WAVs' %.1f s differ from %s (%.1f s) by more than 30%%" % (produced, what, reference))


def project_version():
    """The version of this tree's project (its top CMakeLists.txt), as the built programs print it."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")
    with open(path, "r", encoding="utf-8") as handle:
        found = re.search(r"^project\(\s*\S+\s+VERSION\s+(\S+)", handle.read(), re.MULTILINE)
    if not found:
        raise OSError("%s names no project version" % os.path.normpath(path))
    return found.group(1)


def shown(text):
    """A word of the command line as a message shows it, as the programs' escapeControlCharacters
    does: CR and LF as \\r and \\n, a backslash doubled, every other control character (C0, DEL,
    C1) as \\xNN, a byte that was no UTF-8 as U+FFFD."""
    out = []
    for c in text:
        code = ord(c)
        if c == "\r":
            out.append("\\r")
        elif c == "\n":
            out.append("\\n")
        elif c == "\\":
            out.append("\\\\")
        elif code < 0x20 or 0x7F <= code < 0xA0:
            out.append("\\x%02X" % code)
        elif 0xDC80 <= code <= 0xDCFF:
            out.append("\uFFFD")
        else:
            out.append(c)
    return "".join(out)


class WalkArguments(argparse.ArgumentParser):
    """A walk's command line as the project's programs take theirs: --help and -h print the usage on
    standard output, --version "<program> <version>", both exit 0; a usage error is "<program>:
    <what is wrong>" and "Try '<program> --help'." on standard error, exit 2. An unknown option is
    named before a missing one."""

    def __init__(self, program, description):
        super().__init__(prog=program, description=description)
        self.needed = []
        self.add_argument("--version", action="store_true", help="print the program's version and exit")

    def add_argument(self, *names, **options):
        # Required options are checked after the unknown ones.
        needed = options.pop("required", False)
        if needed and "help" in options:
            options["help"] += " (needed)"
        action = super().add_argument(*names, **options)
        if needed:
            self.needed.append(action)
        return action

    def parse_args(self, args=None, namespace=None):
        arguments, extra = self.parse_known_args(args, namespace)
        if arguments.version:
            try:
                version = project_version()
            except OSError as error:
                print("%s: %s" % (self.prog, error), file=sys.stderr)
                self.exit(EXIT_FAILED)
            print("%s %s" % (self.prog, version))
            self.exit(EXIT_OK)
        for argument in extra:
            if argument.startswith("-") and argument != "-":
                self.error("unknown option %s" % shown(argument))
        if extra:
            self.error("unexpected argument %s" % shown(extra[0]))
        for action in self.needed:
            if getattr(arguments, action.dest) is None:
                self.error("%s is needed" % action.option_strings[0])
        return arguments

    def error(self, message):
        self.exit(EXIT_USAGE, "%s: %s\nTry '%s --help'.\n" % (self.prog, message, self.prog))


def add_common_arguments(parser, pace=True):
    """The options every walk takes."""
    parser.add_argument("--build", required=True, help="the build folder (bin/, data/)")
    parser.add_argument("--data", help="the embedded default data root (default: data/ of this tree)")
    parser.add_argument("--work", help="an absent or empty folder for the root and the WAVs (kept)")
    parser.add_argument("--replace", action="store_true", help="empty the --work folder first")
    if pace:
        parser.add_argument("--pace", choices=("fast", "real"), default="fast",
                            help="the audio backend's pace: fast for tests, real for a demonstration")


def prepare_walk(program, arguments):
    """(data root, build folder, work folder) of the parsed common options, the work folder made
    (emptied first with --replace, a new one under /tmp without --work); None after a usage error
    written to standard error."""
    here = os.path.dirname(os.path.abspath(__file__))
    data = os.path.abspath(arguments.data or os.path.join(here, "..", "..", "data"))
    build = os.path.abspath(arguments.build)
    for tool in ("espeak-ng", "sox"):
        if shutil.which(tool) is None:
            print("%s: %s is needed" % (program, tool), file=sys.stderr)
            return None
    if arguments.work:
        work = os.path.abspath(arguments.work)
        if arguments.replace:
            shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work, exist_ok=True)
        if os.listdir(work):
            print("%s: %s is not empty" % (program, work), file=sys.stderr)
            return None
    else:
        work = tempfile.mkdtemp(prefix=program.replace("_", "-") + "-")
    log("work folder %s" % work)
    return data, build, work


def chosen_steps(program, text, table):
    """The steps named in text (comma-separated), None after a usage error."""
    steps = [step for step in text.split(",") if step]
    if not steps or steps[0] != "start" or any(step not in table for step in steps):
        print("%s: the steps start with 'start' and are among %s" % (program, ",".join(table)), file=sys.stderr)
        return None
    return steps


def run_walk(program, make_session, walk):
    """Makes the session (a set-up error is a usage error), runs walk(session) and closes the
    session; the exit code."""
    try:
        session = make_session()
    except (OSError, subprocess.CalledProcessError, StepFailed) as error:
        print("%s: %s" % (program, error), file=sys.stderr)
        return EXIT_USAGE
    result = EXIT_OK
    try:
        walk(session)
    except StepFailed as error:
        print("%s: step failed: %s" % (program, error), file=sys.stderr)
        result = EXIT_FAILED
    finally:
        session.close()
    log("WAVs kept in %s" % session.audio)
    return result


def walk_steps(steps, table):
    """A walk of the steps of the table in order, then the prompts' audio checked."""
    def walk(session):
        for name in steps:
            log("[%s]" % name)
            table[name](session)
            log("[%s] passed" % name)
        check_prompt_audio(session)
    return walk


def main(argv):
    parser = WalkArguments("bvsession", "Walks a whole shift in the real host.")
    add_common_arguments(parser)
    parser.add_argument("--steps", default=",".join(STEPS), help="from: " + ",".join(STEPS))
    arguments = parser.parse_args(argv)
    steps = chosen_steps("bvsession", arguments.steps, STEPS)
    prepared = prepare_walk("bvsession", arguments) if steps else None
    if prepared is None:
        return EXIT_USAGE
    data, build, work = prepared
    return run_walk("bvsession", lambda: Session(build, data, work, arguments.pace), walk_steps(steps, STEPS))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
