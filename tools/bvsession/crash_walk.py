#!/usr/bin/env python3
"""crash_walk: the host killed with SIGKILL at a fixed point of the shift, then started again.

The walk of bvsession.py (or of server_walk.py against the fake management server) runs up to one
of the kill points below; when the host's log or the server's record shows the point, the host is
killed with SIGKILL (nothing of it runs after that: no shutdown, no flush) and started again on the
same data root. The next start must resume with what the shift had made: the operator, the task,
the templates and the pick records, as each point's row says.

    crash_walk.py --build BUILD --point POINT [--data DATA] [--work DIR [--replace]] [--feed-rate N]

| point     | walk   | killed when                                         | after the start again                  |
| --------- | ------ | --------------------------------------------------- | -------------------------------------- |
| training  | local  | a word's training prompt, some of its repetitions   | operator and task back; no template of |
|           |        | given, other words given all of theirs              | the cut training stored (its models go |
|           |        |                                                     | in as one set at its end); every word  |
|           |        |                                                     | trained again; a pick                  |
| midpick   | local  | the check digit taken, the quantity asked (one pick | no training; the earlier picks kept,   |
|           |        | recorded before)                                    | whole lines only; the next pick        |
| upload    | server | the server holding its reply to the first template  | templates kept in flash; all sent up   |
|           |        | sent up after the training                          | again; no training; a pick             |
| voiceload | server | "Load voice": the old voice module's files going    | a voice that speaks (old or new); both |
|           |        | (the folder is watched; the log comes too late)     | voices load to their end after it      |
| shutdown  | local  | "Shutdown" entered after SIGTERM, a pick recorded   | as after a clean restart               |

Against the server, each start is ordered the call-home set-up again (no start brings it back by
itself). The processes the host started are killed with it.

Exit codes as bvsession.py's.
"""

import collections
import ctypes
import hashlib
import os
import re
import select
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import bvsession as bv  # noqa: E402
import server_walk as sw  # noqa: E402
from bvsession import StepFailed, log  # noqa: E402

# A pick record as PickingDemo appends it: one whole line.
RECORD_LINE = re.compile(r"^%s time=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$" % re.escape(bv.RECORD))
# The words whose training is finished before the kill in the training point.
WORDS_BEFORE_KILL = 2
# The server holds its reply to an upload, or a download halfway, this long: far past the kill.
UPLOAD_STALL_SECONDS = 3600
# The server's call-home set-up (as server_walk orders it at the first start).
CALL_HOME_ITEM = ("<actionItem id='{id}' type='notificationSetup'><status>new</status><notificationSetup><rate>15</rate>"
                  "<port type='tcp' number='{callHomePort}'/></notificationSetup></actionItem>")
# A template file: "<operator key>_<word>.<version>", in the operator's folder of the management
# folder or in the voice client's flash folder.
STORED_TEMPLATE = re.compile(r"^Common/MgmtFiles/oper/\d+/\d+_[^/]+\.\w+$")
FLASH_TEMPLATE = re.compile(r"^Common/Modules/NUVOM_VextrelIPM/Data/\d+_[^/]+\.\w+$")
# The RMS amplitude below which a WAV holds no sound.
SILENCE = 0.001
# The files of the terminal's persistent state that the checks compare, below the data root.
STATE_FILES = ("Common/MgmtFiles/oper", "Common/Modules/NUVOM_TaskRunner/Data",
               "Common/Modules/NUVOM_VextrelIPM/Data")


# ---- kill and start again -----------------------------------------------------------------------

def descendants(pid):
    """The ids of the processes below pid (from /proc), nearest first."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry, encoding="utf-8", errors="replace") as handle:
                fields = handle.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    found, queue = [], [pid]
    while queue:
        for child in children.get(queue.pop(0), []):
            found.append(child)
            queue.append(child)
    return found


class ShutdownOutran(Exception):
    """The host finished a clean shutdown before the kill reached it."""


def kill(host, what, may_outrun=False, below=None):
    """SIGKILL to the host and to the processes it started (below: found beforehand, else now), as
    a power loss ends them all. With may_outrun, a host that ended cleanly (exit code 0) before the
    signal arrived raises ShutdownOutran instead of failing the step."""
    if host.process.poll() is not None:
        if may_outrun and host.process.returncode == 0:
            host.close()
            raise ShutdownOutran()
        raise StepFailed("the host ended (%d) before the kill %s" % (host.process.returncode, what))
    if below is None:
        below = descendants(host.process.pid)
    host.process.send_signal(signal.SIGKILL)
    for pid in below:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    log("  SIGKILL %s" % what)
    code = host.process.wait(bv.STEP_TIMEOUT)
    host.close()
    if may_outrun and code == 0:
        raise ShutdownOutran()
    if code != -signal.SIGKILL:
        raise StepFailed("the host ended with %d, not by the kill" % code)


class LogWatch:
    """The host log's lines from now on, each change of the file seen through inotify: a wait for
    a line blocks on the kernel's events and returns as soon as the line is written, which the
    log follower (it reads at pauses) cannot promise. The shutdown is over within milliseconds of
    its first line, so a kill in it must come that fast."""

    IN_MODIFY = 0x00000002
    IN_CLOEXEC = os.O_CLOEXEC
    IN_NONBLOCK = os.O_NONBLOCK

    def __init__(self, path):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(self.IN_CLOEXEC | self.IN_NONBLOCK)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if self.libc.inotify_add_watch(self.fd, os.fsencode(path), self.IN_MODIFY) < 0:
            os.close(self.fd)
            raise OSError(ctypes.get_errno(), "inotify_add_watch %s" % path)
        self.handle = open(path, "rb")
        self.handle.seek(0, os.SEEK_END)
        self.pending = b""

    def close(self):
        self.handle.close()
        os.close(self.fd)

    def wait_for(self, pattern, host, what, timeout=bv.STEP_TIMEOUT):
        """Returns once a line written from now on matches pattern; StepFailed on time-out or when
        the host ends first."""
        deadline = time.monotonic() + timeout
        poller = select.poll()
        poller.register(self.fd, select.POLLIN)
        while True:
            # Whether the host had ended before this read: then what it wrote last is read too.
            ended = host.process.poll() is not None
            chunk = self.handle.read()
            if chunk:
                *lines, self.pending = (self.pending + chunk).split(b"\n")
                if any(pattern.search(line.decode("utf-8", "replace")) for line in lines):
                    return
                continue
            if ended:
                raise StepFailed("the host ended (%d) before %s" % (host.process.returncode, what))
            left = deadline - time.monotonic()
            if left <= 0:
                raise StepFailed("not %s within %.0f s" % (what, timeout))
            # A slice only so that a host ending without another line is noticed.
            if poller.poll(min(left, 0.05) * 1000):
                os.read(self.fd, 4096)


def wait_until(condition, host, what, timeout=bv.STEP_TIMEOUT, interval=0.001):
    """Polls condition every interval until it holds; StepFailed on time-out or the host's end."""
    deadline = time.monotonic() + timeout
    pause = threading.Event()
    while not condition():
        if time.monotonic() > deadline:
            raise StepFailed("not %s within %.0f s" % (what, timeout))
        if host.process.poll() is not None:
            raise StepFailed("the host ended (%d) before %s" % (host.process.returncode, what))
        pause.wait(interval)


def state_files(session):
    """Every file of the persistent state below the data root, with its digest."""
    found = {}
    for top in STATE_FILES:
        for folder, _, names in os.walk(os.path.join(session.root, top)):
            for name in names:
                path = os.path.join(folder, name)
                try:
                    with open(path, "rb") as handle:
                        found[os.path.relpath(path, session.root)] = hashlib.md5(handle.read()).hexdigest()
                except FileNotFoundError:
                    # Replaced or removed by the running host meanwhile.
                    continue
    return found


def template_files(session, where=None):
    """The operator's templates with their digests: in the recognizer's flash folder ("flash"), in
    the management folder ("store"), or where the session keeps them (the store locally; the flash
    folder against the server, which keeps the store)."""
    if where is None:
        where = "flash" if getattr(session, "server", None) else "store"
    pattern = FLASH_TEMPLATE if where == "flash" else STORED_TEMPLATE
    return {path: digest for path, digest in state_files(session).items() if pattern.search(path)}


def leftovers(session):
    """Temporary files an interrupted replacement left beside its target."""
    found = []
    for top in STATE_FILES:
        for folder, _, names in os.walk(os.path.join(session.root, top)):
            found += [os.path.join(folder, name) for name in names if name.endswith(".tmp")]
    return found


def start_again(session, uploading=False):
    """The next start: Idle with the operator and the task restored (the task from the runner's
    storage, no task list offered). Against the server, the call-home listener, which no start
    brings back by itself, is ordered again first. While templates are still being sent up
    (uploading), the start may refuse the operator's load (text 87); the operator is kept and
    its templates load on a later yellow."""
    server = getattr(session, "server", None)
    if server:
        since = server.mark()
        number = server.offer("notification setup", CALL_HOME_ITEM)
    host = session.start_host()
    entered = host.wait_for("state", lambda value: value in ("Idle", "Change task menu"), bv.START_TIMEOUT, 0,
                            "Idle after the start again")
    if host.event(entered)[1] != "Idle":
        raise StepFailed("the task was lost: the start offered the task list")
    session.wait_idle(0)
    said = " ".join(host.values("prompt"))
    refused = session.systring(87)
    if uploading and refused and refused.lower() in said.lower():
        log("  the operator's load waits for the templates being sent")
    elif bv.OPERATOR.lower() not in said.lower():
        raise StepFailed("the operator was not restored: %r" % said)
    if bv.TASK_NAME not in host.values("task"):
        raise StepFailed("the task was not reloaded: %s" % host.values("task"))
    log("  restored: operator %s, task %s" % (bv.OPERATOR, bv.TASK_NAME))
    if server:
        status = server.wait_report(number, since=since, host=host)
        if status != sw.COMPLETED:
            raise StepFailed("the call-home set-up was reported %s" % status)
    return host


def expect_records(session, earlier, added):
    """The pick records: the earlier lines kept as they were, then added whole new lines."""
    path = os.path.join(session.root, bv.RECORDS)
    with open(path, "rb") as handle:
        data = handle.read()
    if data and not data.endswith(b"\n"):
        raise StepFailed("the pick records end in a partial line: %r" % data[-80:])
    lines = data.decode("utf-8").splitlines()
    if lines[:len(earlier)] != earlier:
        raise StepFailed("the earlier pick records changed: %s, now %s" % (earlier, lines))
    bad = [line for line in lines if not RECORD_LINE.match(line)]
    if bad or len(lines) != len(earlier) + added:
        raise StepFailed("the pick records hold %s; %d earlier, %d added expected" % (lines, len(earlier), added))


def expect_templates_kept(session, before):
    """The templates stored before the kill are there, unchanged; a file an interrupted
    replacement left beside its target is named."""
    after = template_files(session)
    lost = sorted(path for path in before if path not in after)
    changed = sorted(path for path in before if path in after and after[path] != before[path])
    if lost or changed:
        raise StepFailed("templates lost %s or changed %s" % (lost, changed))
    if leftovers(session):
        log("  left beside their targets: %s" % ", ".join(os.path.relpath(path, session.root)
                                                        for path in leftovers(session)))


class KillNow(Exception):
    """The kill point is reached, before the utterance about to be said."""


class SayHook:
    """A session whose operator can be stopped before an utterance: before_say(word, voice) raises
    KillNow there."""

    before_say = None

    def say(self, word, voice=bv.WORKING_VOICE):
        if self.before_say:
            self.before_say(word, voice)
        super().say(word, voice)


class LocalSession(SayHook, bv.Session):
    pass


class ServerSession(SayHook, sw.ServerSession):
    pass


def no_training(session):
    """On air with the templates restored: the task asks its question, no word is trained; the
    question's index."""
    trained = {word: count for word, count in bv.to_work(session).items() if count >= bv.REPETITIONS}
    if trained:
        raise StepFailed("the restored operator was trained again: %s" % dict(trained))
    return bv.last_question(session.host)


# ---- the kill points ----------------------------------------------------------------------------

def point_training(session):
    """Killed at a training prompt of a word given some of its repetitions, once some words have all
    of theirs. A training's models go into place as one set when it ends, so the cut one leaves no
    template behind, and the start again trains every word."""
    for step in (bv.step_start, bv.step_task, bv.step_operator):
        step(session)
    host = session.host
    given = collections.Counter()

    def before_say(word, voice):
        if voice not in bv.TRAINING_VOICES:
            return
        finished = [name for name, count in given.items() if count >= bv.REPETITIONS]
        if len(finished) >= WORDS_BEFORE_KILL and 0 < given[word] < bv.REPETITIONS:
            raise KillNow(word)
        given[word] += 1

    session.before_say = before_say
    try:
        bv.to_work(session)
        raise StepFailed("the training ended before the kill point: %s" % dict(given))
    except KillNow as point:
        word = point.args[0]
    session.before_say = None
    finished = sorted(name for name, count in given.items() if count >= bv.REPETITIONS)
    log("  %d words trained before the kill; %r given %d repetitions" % (len(finished), word, given[word]))
    kill(host, "at a training prompt of %r" % word)

    start_again(session)
    partial = sorted(path for where in ("flash", "store")
                     for path in template_files(session, where))
    if partial:
        raise StepFailed("templates of the training cut by the kill were stored: %s" % partial)
    again = bv.to_work(session)
    words = {name for name, count in again.items() if count >= bv.REPETITIONS}
    if not set(session.words) <= words:
        raise StepFailed("words not trained again after the kill: %s" % sorted(set(session.words) - words))
    log("  trained after the start again: %d words" % len(words))
    bv.work_pick(session, bv.last_question(session.host), wrong_first=False)


def point_midpick(session):
    """Killed after the check digit was taken, while the quantity is asked, one pick recorded."""
    for step in (bv.step_start, bv.step_task, bv.step_operator, bv.step_onair):
        step(session)
    host = session.host
    done = bv.work_pick(session, bv.last_question(host), wrong_first=False)
    question = bv.expect_prompt(session, bv.QUESTION, done)
    _, heard_at = bv.answer(session, bv.RIGHT_DIGIT, question)
    heard = bv.expect_heard(session, bv.RIGHT_DIGIT, heard_at)
    bv.expect_prompt(session, bv.QUANTITY, heard)
    earlier = session.records()
    templates = template_files(session)
    kill(host, "with the quantity asked")

    start_again(session)
    expect_templates_kept(session, templates)
    expect_records(session, earlier, 0)
    bv.work_pick(session, no_training(session), wrong_first=False)
    expect_records(session, earlier, 1)


def point_upload(session):
    """Killed while the server holds its reply to the first template sent up after the training."""
    server = session.server
    for step in (sw.step_start, sw.step_task, sw.step_operator):
        step(session)
    order_reply(server, "sendTemplates", {"delay": UPLOAD_STALL_SECONDS})
    host = session.host
    since = server.mark()
    said = bv.to_work(session)
    words = {word for word, count in said.items() if count >= bv.REPETITIONS}
    server.wait_command("sendTemplates", "templates' upload", since, host=host)
    waiting = server.templates(since)
    templates = template_files(session)
    log("  the upload of %s waits for the server; %d template files" % (", ".join(waiting), len(templates)))
    kill(host, "during the templates' upload")

    # The server answers as it does by default again.
    order_reply(server, "sendTemplates", {"walk": True})
    since = server.mark()
    start_again(session, uploading=True)
    # Every template goes up again; the operator is loaded once they are all sent.
    wait_until(lambda: len(server.templates(since)) >= len(words) and set(waiting) <= set(server.templates(since)),
               session.host, "every template sent up again", interval=0.2)
    log("  uploaded again after the start: %d templates" % len(server.templates(since)))
    expect_templates_kept(session, templates)
    bv.work_pick(session, no_training(session), wrong_first=False)


def order_reply(server, command, reply):
    """The server's reply to command from now on (a reply object of the fake server)."""
    server.order("reply", {"command": command, "reply": reply})


def order_path_reply(server, path, reply):
    """The server's reply to requests of path from now on."""
    server.order("reply", {"path": path, "reply": reply})


def uploaded_words(entry):
    element = sw.command_element(entry["body"])
    if element is None:
        return set()
    return {template.get("word") for template in element.iter("template")
            if (template.findtext("templateData") or "").strip()}


def point_voiceload(session):
    """Killed in "Load voice" of the server's operator load, as the old voice module is replaced by
    the new one."""
    server = session.server
    for step in (sw.step_start, sw.step_task, sw.step_operator):
        step(session)
    host = session.host
    voice = sw.VOICE_MODULES[0]
    server.answer("getOperatorConfiguration", sw.operator_configuration(voice))
    old = os.path.join(session.root, "Common", "Modules", sw.VOICE_MODULES[1])
    files = [os.path.join(old, name) for name in os.listdir(old)]
    session.order_item("operator load in %s" % voice, sw.load_operator_item())
    # The log comes too late for the moment the old voice's files go: the folder is watched.
    wait_until(lambda: not all(os.path.exists(path) for path in files), host,
               "the files of %s removed" % sw.VOICE_MODULES[1])
    kill(host, "in Load voice, the voice module being replaced")
    log("  left of %s: %s" % (sw.VOICE_MODULES[1], ", ".join(sorted(os.listdir(old)))))
    if "Load voice" not in host.values("state"):
        raise StepFailed("the voice module was replaced outside Load voice")

    wavs = set(session.wavs())
    start_again(session)
    made = [name for name in session.wavs() if name not in wavs]
    if not made or not any(sound_level(name) > SILENCE for name in made):
        raise StepFailed("no sound played after the start again: %s" % made)
    # The voice the start took, old or new, and then the other one and back, each to its end.
    voices = list(sw.VOICE_MODULES)
    if not any(toned(name) for name in made):
        voices.reverse()
    log("  started again in %s" % voices[0])
    for voice in voices[1:] + voices[:1]:
        wavs = set(session.wavs())
        load_voice(session, voice)
        made = [name for name in session.wavs() if name not in wavs]
        if not made or any(toned(name) for name in made) != (voice == sw.VOICE_MODULES[0]):
            raise StepFailed("the prompts' WAVs %s after the load of %s: the Null voice's tone in %s" %
                             (made, voice, [name for name in made if toned(name)]))
        log("  %s loaded and speaking: %d WAVs" % (voice, len(made)))
    session.unspoken_wavs.update(session.wavs())


def toned(path):
    """The WAV holds the Null voice's tone rather than speech."""
    return bv.power_share_near(path, bv.NULL_VOICE_HZ) > sw.TONE_POWER_SHARE


def load_voice(session, voice):
    """The server's operator load whose configuration names voice, through Load voice to its final
    report."""
    host = session.host
    server = session.server
    server.answer("getOperatorConfiguration", sw.operator_configuration(voice))
    mark = host.mark()
    since = server.mark()
    number = session.order_item("operator load in %s" % voice, sw.load_operator_item())
    loading = host.wait_state("Load voice", host.wait_state("Load operator", mark))
    session.wait_idle(loading)
    status = server.wait_report(number, since=since, host=host)
    if status != sw.COMPLETED:
        raise StepFailed("the operator load in %s was reported %s" % (voice, status))


def sound_level(path):
    """The WAV's RMS amplitude (sox), 0 to 1."""
    result = subprocess.run(["sox", path, "-n", "stat"], capture_output=True, text=True, check=True)
    found = re.search(r"RMS\s+amplitude:\s+(\S+)", result.stderr)
    return float(found.group(1)) if found else 0.0


SHUTDOWN_KILL_ATTEMPTS = 5
SHUTDOWN_LINE = re.compile(r"Entering VC state: <Shutdown>")


def point_shutdown(session):
    """Killed once "Shutdown" was entered after SIGTERM, a pick recorded."""
    for step in (bv.step_start, bv.step_task, bv.step_operator, bv.step_onair):
        step(session)
    bv.work_pick(session, bv.last_question(session.host), wrong_first=False)
    templates = template_files(session)
    # A headless host may finish its shutdown between the state's log line and the kill: that
    # run was a clean stop, so the host is started again and the kill tried anew.
    for attempt in range(1, SHUTDOWN_KILL_ATTEMPTS + 1):
        earlier = session.records()
        host = session.host
        mark = host.mark()
        below = descendants(host.process.pid)
        watch = LogWatch(host.follower.path)
        try:
            host.process.send_signal(signal.SIGTERM)
            watch.wait_for(SHUTDOWN_LINE, host, "Shutdown after SIGTERM")
            kill(host, "in Shutdown", may_outrun=True, below=below)
            if "Shutdown" not in host.values("state", mark):
                raise StepFailed("the log follower saw no Shutdown before the kill: %s" % host.values("state", mark))
            break
        except ShutdownOutran:
            log("  the shutdown ended before the kill (attempt %d); starting again" % attempt)
            start_again(session)
            bv.work_pick(session, no_training(session), wrong_first=False)
        finally:
            watch.close()
    else:
        raise StepFailed("the shutdown ended before the kill %d times" % SHUTDOWN_KILL_ATTEMPTS)

    start_again(session)
    expect_templates_kept(session, templates)
    expect_records(session, earlier, 0)
    bv.work_pick(session, no_training(session), wrong_first=False)
    expect_records(session, earlier, 1)


POINTS = {"training": (point_training, False), "midpick": (point_midpick, False),
          "upload": (point_upload, True), "voiceload": (point_voiceload, True),
          "shutdown": (point_shutdown, False)}


def main(argv):
    parser = bv.WalkArguments("crash_walk", "Kills the host at a point of the shift and starts it again.")
    bv.add_common_arguments(parser, pace=False)
    parser.add_argument("--point", required=True, choices=sorted(POINTS), help="where the host is killed")
    parser.add_argument("--feed-rate", type=float, default=1.0,
                        help="seconds of audio the microphone feeds each second (default 1: the capture clock)")
    arguments = parser.parse_args(argv)
    if arguments.feed_rate <= 0:
        parser.error("--feed-rate must be above 0")
    prepared = bv.prepare_walk("crash_walk", arguments)
    if prepared is None:
        return bv.EXIT_USAGE
    data, build, work = prepared
    run, served = POINTS[arguments.point]

    def walk(session):
        log("[%s]" % arguments.point)
        run(session)
        log("[%s] passed" % arguments.point)

    session_class = ServerSession if served else LocalSession
    session_class.feed_rate = arguments.feed_rate
    return bv.run_walk("crash_walk", lambda: session_class(build, data, work), walk)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
