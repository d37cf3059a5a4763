#!/usr/bin/env python3
"""server_walk: the walk of bvsession.py a second time, the management client in its server form.

The fake management server (testing/mgmt-server/fake_mgmt_server.py) runs on a free loopback port
with a scenario this driver writes: a team list, the operator "Anna", her configuration, no
templates at first (those the terminal sends up are kept and served back to its later template
requests), the task list and the PickingDemo package served over HTTP, the two built-in voice
modules. The walk's copy of the data root names the server in Common/config.vrg (the lines
of the server's --write-config) and the host runs as in bvsession.py.

    server_walk.py --build BUILD [--data DATA] [--work DIR [--replace]] [--steps start,task,...]
                   [--loopback-only]

--loopback-only walks in a network namespace of its own whose only interface is loopback (as in a
container): the radio is disconnected there, and the management link must reach the server all
the same. It needs the right to make one (unshare -n); without it the walk is skipped (exit 77).

Steps, in this order, each bvsession.py's step with the server's side checked in its record:
start (the call-home set-up the server ordered first is reported completed), task (the task list,
the package request, the package's download, its load item reported completed), operator (the team
and operator lists, the operator's configuration, the template request), onair (the running task
reported; after the training a template for each word trained sent up), work, log (the server's
logging item switches the log upload on: log lines reach it), display (the server's display-dialog
item: the server follows the dialogue), report (the snapshot, counted on the terminal or at the
server, goes up to the server; the dialogue's display message and the report's log line reach
it), voice (two operator loads ordered through the server's action queue, whose
configurations name the Null voice and then English: Load voice twice, the Null voice's tone in a
WAV between, both items completed, the voice loads' reports), restart (the terminal contacts the
server again). Then the prompts' WAVs are measured. The server's later items reach the terminal by
a call to its call-home port.

Exit codes as bvsession.py's, and 77: skipped (--loopback-only without a namespace of its own).
"""

import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import time
import urllib.request
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
# No compiled copy of bvsession left in the source tree.
sys.dont_write_bytecode = True

import bvsession as bv  # noqa: E402
from bvsession import StepFailed, log  # noqa: E402

SERVER_SCRIPT = os.path.join(HERE, "..", "..", "testing", "mgmt-server", "fake_mgmt_server.py")
SERVER_TIMEOUT = 20

OPERATOR_PK = "101"
OPERATOR_NAME = "Anna"
TEAM_PK = "1"
TEAM_NAME = "All operators"
TASK_PK = "7"
# The server's task list names the package as the local walk's menu does.
TASK_SPOKEN = bv.TASK_NAME
TASK_FILE = bv.TASK_PACKAGE
# The id of the load item the server's task-package answer carries; the walk's own items count up
# from 1.
TASK_ITEM_ID = 900
# The text the dialogue speaks and shows on its way to Idle.
SYSTRING_IDLE = 13
# The voices the operator's configuration names in turn, and the Null voice's tone, which holds
# most of the power of its WAVs (speech spreads it).
VOICE_MODULES = ["VoiceModule_null_1", "VoiceModule_en_US_6"]
TONE_POWER_SHARE = 0.5
# The terminal messages of a voice load: in progress, completed.
VOICE_LOAD_CODES = (84, 85)
# Terminal status texts of the action items' reports.
COMPLETED = "completed"
FINAL_STATUSES = ("completed", "failed", "rejected", "canceled")

RESPONSE = '<terminalCommandResponse commandID="{commandID}">%s</terminalCommandResponse>'

EXIT_SKIPPED = 77
# Set in the walk's environment once it runs in its own network namespace.
LOOPBACK_ONLY_MARK = "BVSESSION_LOOPBACK_ONLY"


def task_name():
    """The name the task runner publishes for the walk's package."""
    return bv.TASK_NAME


# ---- the server ----------------------------------------------------------------------------------

def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def scenario(voice_modules):
    """The server's answers: lists, the operator's configuration, no templates, the task package."""
    commands = {
        "getTeamList": {"body": RESPONSE % ('<teamList><team pk="%s" spoken="%s"/></teamList>' %
                                            (TEAM_PK, TEAM_NAME))},
        "getOperatorList": {"body": RESPONSE % (
            '<operatorList teamPK="%s"><operator pk="%s" spoken="%s" pin=""/>'
            '<operator pk="102" spoken="Bernd" pin=""/></operatorList>' % (TEAM_PK, OPERATOR_PK, OPERATOR_NAME))},
        "getOperatorConfiguration": {"body": operator_configuration(None)},
        # No templates stored yet: a group without a file.
        "getTemplates": {"body": RESPONSE % ('<templateGroup operatorPK="%s"/>' % OPERATOR_PK)},
        "getTaskPackageList": {"body": RESPONSE % ('<taskList><task pk="%s" spoken="%s"/></taskList>' %
                                                   (TASK_PK, TASK_SPOKEN))},
        "getTaskPackage": {"body": RESPONSE % (
            '<actionQueue><actionItem id="%d" type="loadTaskPackage"><status>new</status>'
            '<loadTaskPackage pk="%s" name="%s" spoken="%s"><taskPackage url="{url:/task/%s}" '
            'size="{size:/task/%s}" md5="{md5:/task/%s}"/></loadTaskPackage></actionItem></actionQueue>' %
            (TASK_ITEM_ID, TASK_PK, task_name(), TASK_SPOKEN, TASK_FILE, TASK_FILE, TASK_FILE))},
        "requestTime": {"body": RESPONSE % '<setTime><date>{date}</date><time>{time}</time></setTime>'},
    }
    paths = {"/task/" + TASK_FILE: {"file": TASK_FILE}}
    for name in voice_modules:
        paths["/voice/%s.module" % name] = {"file": name + ".module"}
    return {"commands": commands, "paths": paths}


def operator_configuration(voice):
    """The operator's configuration; with voice, the voice module it is to be worked in."""
    text = ('<configParams operatorPK="%s" operatorSpokenName="%s" operatorId="anna">'
            '<param name="SpeechRate" value="Normal"/></configParams>' % (OPERATOR_PK, OPERATOR_NAME))
    if voice:
        path = "/voice/%s.module" % voice
        text += ('<VoiceModule fileName="%s.module" url="{url:%s}" size="{size:%s}" MD5="{md5:%s}"/>' %
                 (voice, path, path, path))
    return RESPONSE % text


class Server:
    """The fake management server: its process, its orders and its record of requests."""

    def __init__(self, work, files, voice_modules):
        self.record_path = os.path.join(work, "server-requests.jsonl")
        self.config_path = os.path.join(work, "server.vrg")
        self.call_home_port = free_port()
        scenario_path = os.path.join(work, "server-scenario.json")
        with open(scenario_path, "w", encoding="utf-8") as handle:
            json.dump(scenario(voice_modules), handle, indent=1)
        self.output_path = os.path.join(work, "server-output.txt")
        self.output = open(self.output_path, "w", encoding="utf-8")
        self.process = subprocess.Popen(
            [sys.executable, SERVER_SCRIPT, "--control", "--store-templates", "--record", self.record_path, "--scenario", scenario_path,
             "--files", files, "--write-config", self.config_path, "--call-home-port", str(self.call_home_port),
             "--step-timeout", "3600"], stdout=self.output, stderr=subprocess.STDOUT)
        self.port = self.read_port()

    def read_port(self):
        deadline = time.monotonic() + SERVER_TIMEOUT
        while time.monotonic() < deadline:
            with open(self.output_path, encoding="utf-8") as handle:
                first = handle.readline()
            if first.endswith("\n") and first.strip().isdigit():
                return int(first)
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        raise StepFailed("the management server did not start: %s" % open(self.output_path).read())

    def configuration_lines(self):
        """The value lines of the configuration that points the terminal at the server."""
        with open(self.config_path, encoding="utf-8") as handle:
            return [line.rstrip("\n") for line in handle if line.startswith('"')]

    def order(self, kind, request):
        data = json.dumps(request).encode("utf-8")
        url = "http://127.0.0.1:%d/control/%s" % (self.port, kind)
        with urllib.request.urlopen(urllib.request.Request(url, data=data, method="POST"),
                                    timeout=SERVER_TIMEOUT) as answer:
            return json.loads(answer.read().decode("utf-8"))

    def offer(self, name, item):
        """Offers an action item ("{id}" in it becomes its id) until the terminal reports on it."""
        number = self.order("offer", {"name": name, "item": item})["id"]
        log("  server offers %s (item %d)" % (name, number))
        return number

    def answer(self, command, body):
        self.order("reply", {"command": command, "reply": {"body": body}})

    def call_home(self):
        """The server's call: a connection to the terminal's call-home port, closed at once."""
        deadline = time.monotonic() + SERVER_TIMEOUT
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.call_home_port), timeout=5).close()
                return
            except OSError:
                if time.monotonic() > deadline:
                    raise StepFailed("the terminal does not listen for calls on %d" % self.call_home_port)
                time.sleep(0.1)

    def requests(self):
        entries = []
        try:
            with open(self.record_path, encoding="utf-8") as handle:
                for line in handle:
                    if line.endswith("\n"):
                        entries.append(json.loads(line))
        except FileNotFoundError:
            pass
        return entries

    def mark(self):
        return len(self.requests())

    def wait_request(self, accept, what, since=0, timeout=bv.STEP_TIMEOUT, host=None):
        """The first request from since that accept takes; StepFailed on time-out."""
        deadline = time.monotonic() + timeout
        while True:
            entries = self.requests()
            for entry in entries[since:]:
                if accept(entry):
                    return entry
            if time.monotonic() > deadline:
                raise StepFailed("the server received no %s within %.0f s" % (what, timeout))
            if host and host.process.poll() is not None:
                raise StepFailed("the host ended (%d) before the server received %s" %
                                 (host.process.returncode, what))
            time.sleep(0.1)

    def wait_command(self, command, what=None, since=0, accept=lambda body: True, timeout=bv.STEP_TIMEOUT,
                     host=None):
        return self.wait_request(lambda entry: entry.get("command") == command and accept(entry["body"]),
                                 what or command, since, timeout, host)

    def templates(self, since=0):
        """The words of the operator's templates the terminal sent up (with their data) from since."""
        words = []
        for entry in self.requests()[since:]:
            if entry.get("command") != "sendTemplates" or 'operatorPK="%s"' % OPERATOR_PK not in entry["body"]:
                continue
            for element in command_element(entry["body"]).iter("template"):
                if (element.findtext("templateData") or "").strip() and element.get("word") not in words:
                    words.append(element.get("word"))
        return words

    def snapshot_uploads(self, since=0):
        """The log uploads of snapshot files from since."""
        return [entry for entry in self.requests()[since:] if entry.get("command") == "sendLogMessages" and
                (command_element(entry["body"]).findtext("logType") or "") == "snapshot"]

    def wait_report(self, number, final=True, since=0, timeout=bv.STEP_TIMEOUT, host=None):
        """The status the terminal reported last for action item number: the first final one, or with
        final False the first one."""
        entry = self.wait_command("sendTerminalMessage", "a %sreport on item %d" % ("final " if final else "", number),
                                  since, lambda body: report_status(body, number) in
                                  (FINAL_STATUSES if final else FINAL_STATUSES + ("inProgress", "holding")),
                                  timeout, host)
        return report_status(entry["body"], number)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.output.close()


def report_status(body, number):
    """The action status a sendTerminalMessage body reports for item number, or None."""
    try:
        root = ET.fromstring(body)
    except ET.ParseError:
        return None
    status = root.find("command/sendTerminalMessage/actionStatus")
    if status is None or status.get("id") != str(number):
        return None
    return (status.text or "").strip()


def log_data(body):
    """The log lines of a sendLogMessages body."""
    element = command_element(body)
    return element.findtext("logData") or "" if element is not None else ""


def same_lines(text):
    """text with its line ends as XML reads them."""
    return (text or "").replace("\r\n", "\n").replace("\r", "\n")


def read_text(path):
    """The text of a file, or None once it is gone."""
    try:
        with open(path, encoding="utf-8", errors="replace") as handle:
            return handle.read()
    except FileNotFoundError:
        return None


def command_element(body):
    try:
        root = ET.fromstring(body)
    except ET.ParseError:
        return None
    command = root.find("command")
    return command[0] if command is not None and len(command) else None


# ---- the session ---------------------------------------------------------------------------------

class ServerSession(bv.Session):
    """bvsession's session with the management server started and named in the data root."""

    def __init__(self, build, data, work, pace="fast"):
        self.server = None
        try:
            super().__init__(build, data, work, pace)
        except BaseException:
            if self.server:
                self.server.close()
            raise

    def tune_configuration(self):
        super().tune_configuration()
        served = os.path.join(self.work, "served")
        os.makedirs(served)
        shutil.copy(os.path.join(self.root, "TaskSamples", TASK_FILE), served)
        for name in VOICE_MODULES:
            shutil.copy(os.path.join(self.root, "Common", "Modules", name, name + ".module"), served)
        self.server = Server(self.work, served, VOICE_MODULES)
        log("management server on 127.0.0.1:%d" % self.server.port)
        path = os.path.join(self.root, "Common", "config.vrg")
        with open(path, "a", encoding="utf-8") as handle:
            handle.write("\n".join(self.server.configuration_lines()) + "\n")
        # The call-home listener, ordered before the first contact: the walk's later items reach
        # the terminal by a call.
        self.server.offer("notification setup", (
            "<actionItem id='{id}' type='notificationSetup'><status>new</status><notificationSetup><rate>15</rate>"
            "<port type='tcp' number='{callHomePort}'/></notificationSetup></actionItem>"))

    def templates(self):
        """The operator's templates where the server form keeps them: one name for each word whose
        template the terminal sent up to the server."""
        words = self.server.templates() if self.server else []
        return sorted(os.path.join(self.work, "server", "%s_%s" % (OPERATOR_PK, word)) for word in words)

    def snapshots(self):
        """The report's snapshot files: those on the terminal and, one name each, those it sent up to
        the server. A snapshot sent is deleted on the terminal once the server has taken it: one
        still there with the text of an upload is that upload."""
        uploads = self.server.snapshot_uploads() if self.server else []
        sent = [os.path.join(self.work, "server", "snapshot-%s" % entry["commandID"]) for entry in uploads]
        texts = {same_lines(log_data(entry["body"])) for entry in uploads}
        kept = [path for path in super().snapshots()
                if read_text(path) is not None and same_lines(read_text(path)) not in texts]
        return sorted(kept + sent)

    def close(self):
        try:
            super().close()
        finally:
            if self.server:
                self.server.close()

    def order_item(self, name, item):
        """Offers an item and calls the terminal so that it fetches it; the item's number."""
        number = self.server.offer(name, item)
        self.server.call_home()
        return number


# ---- the steps -----------------------------------------------------------------------------------

def step_start(session):
    """bvsession's start; the call-home set-up the server ordered first is reported completed."""
    bv.step_start(session)
    status = session.server.wait_report(1, host=session.host)
    if status != COMPLETED:
        raise StepFailed("the call-home set-up was reported %s" % status)


def step_task(session):
    """bvsession's change of task, the list, the package and its download from the server."""
    server = session.server
    since = server.mark()
    bv.step_task(session)
    host = session.host
    server.wait_command("getTaskPackageList", since=since, host=host)
    server.wait_command("getTaskPackage", since=since, host=host,
                        accept=lambda body: 'taskPackagePK="%s"' % TASK_PK in body)
    server.wait_request(lambda entry: entry["method"] == "GET" and entry["path"] == "/task/" + TASK_FILE,
                        "download of " + TASK_FILE, since, host=host)
    status = server.wait_report(TASK_ITEM_ID, since=since, host=host)
    if status != COMPLETED:
        raise StepFailed("the task load was reported %s" % status)


def step_operator(session):
    """bvsession's operator load; lists, configuration and templates asked of the server."""
    server = session.server
    since = server.mark()
    bv.step_operator(session)
    host = session.host
    for command in ("getTeamList", "getOperatorList"):
        server.wait_command(command, since=since, host=host)
    for command in ("getOperatorConfiguration", "getTemplates"):
        server.wait_command(command, since=since, host=host,
                            accept=lambda body: 'operatorPK="%s"' % OPERATOR_PK in body)


def step_onair(session):
    """bvsession's on air and training; the templates go up to the server, one for each word."""
    server = session.server
    since = server.mark()
    bv.step_onair(session)
    host = session.host
    server.wait_command("sendOperatorRunningTaskPackage", "the running task", since, host=host,
                        accept=lambda body: 'operatorPK="%s"' % OPERATOR_PK in body and
                        'taskPackagePK="%s"' % TASK_PK in body)
    # A template for each word trained, the task's among them; the file names code a space as "$_".
    trained = getattr(session, "to_train", None) or len(session.words)
    wanted = {word.replace(" ", "$_") for word in session.words}
    deadline = time.monotonic() + bv.STEP_TIMEOUT
    while len(server.templates(since)) < trained or not wanted <= set(server.templates(since)):
        if time.monotonic() > deadline:
            sent = server.templates(since)
            raise StepFailed("the server received %d templates, not %d; none of %s" %
                             (len(sent), trained, sorted(wanted - set(sent))))
        time.sleep(0.2)
    sent = server.templates(since)
    log("  %d templates sent to the server: %s" % (len(sent), ", ".join(sent)))


def step_work(session):
    bv.step_work(session)


def step_log(session):
    """The server switches the log upload on: log lines reach it."""
    server = session.server
    since = server.mark()
    number = session.order_item("log upload", "<actionItem id='{id}' type='logging'><status>new</status>"
                                "<loggingSetup logPK='1' timeInterval='1'/></actionItem>")
    server.wait_report(number, final=False, since=since, host=session.host)
    entry = server.wait_command("sendLogMessages", "log lines", since, host=session.host,
                                accept=lambda body: log_data(body) and 'logPK="1"' in body)
    log("  log lines uploaded: %d bytes" % len(log_data(entry["body"])))
    session.log_since = server.requests().index(entry) + 1


def step_display(session):
    """The server follows the dialogue; the next step's menu texts are checked to reach it."""
    server = session.server
    since = server.mark()
    number = session.order_item("display dialog", "<actionItem id='{id}' type='displayDialog'><status>new</status>"
                                "<displayDialog/></actionItem>")
    server.wait_report(number, final=False, since=since, host=session.host)
    session.display_since = server.mark()


def step_report(session):
    """bvsession's report (its snapshot counted on the terminal or at the server); the snapshot goes
    up to the server; with the server following the dialogue, the text the dialogue shows on its way
    back to Idle reaches it, and with the log upload on, the report's log lines."""
    server = session.server
    since = server.mark()
    bv.step_report(session)
    deadline = time.monotonic() + bv.STEP_TIMEOUT
    while len(server.snapshot_uploads(since)) != 1:
        if time.monotonic() > deadline:
            raise StepFailed("the server received %d snapshots of the report" % len(server.snapshot_uploads(since)))
        time.sleep(0.2)
    log("  snapshot sent to the server: %d characters" % len(log_data(server.snapshot_uploads(since)[0]["body"])))
    since = getattr(session, "log_since", None)
    if since is not None:
        line = "Entering VC state: <Report Problem menu>"
        session.server.wait_command("sendLogMessages", "the log line %r" % line, since, host=session.host,
                                    accept=lambda body: line in log_data(body))
    since = getattr(session, "display_since", None)
    if since is None:
        return
    entry = session.server.wait_command(
        "sendDeviceDisplayMessage", "the display message %r" % session.systring(SYSTRING_IDLE), since,
        host=session.host, accept=lambda body: bv.same_text(
            command_element(body).findtext("displayMessageData") or "", session.systring(SYSTRING_IDLE)))
    log("  display message at the server: %r" % command_element(entry["body"]).findtext("displayMessageData"))


def load_operator_item():
    return ("<actionItem id='{id}' type='loadOperator' loadUncradled='true'><status>new</status>"
            "<loadOperator pk='%s' name='%s' spoken='%s'/></actionItem>" % (OPERATOR_PK, OPERATOR_NAME, OPERATOR_NAME))


def load_voice_by_operator(session, voice):
    """The server's operator load whose configuration names voice: Load operator, Load voice."""
    host = session.host
    server = session.server
    server.answer("getOperatorConfiguration", operator_configuration(voice))
    mark = host.mark()
    since = server.mark()
    number = session.order_item("operator load in %s" % voice, load_operator_item())
    loading = host.wait_state("Load operator", mark)
    host.wait_state("Load voice", loading)
    host.wait_state("Idle", loading)
    host.rest()
    status = server.wait_report(number, since=since, host=host)
    if status != COMPLETED:
        raise StepFailed("the operator load in %s was reported %s" % (voice, status))
    # The voice load's progress goes to the server as terminal messages of its own.
    for code in VOICE_LOAD_CODES:
        server.wait_command("sendTerminalMessage", "voice load report %d" % code, since, host=host,
                            accept=lambda body: 'number="%d"' % code in body)


def step_voice(session):
    """Two operator loads ordered by the server, whose configurations name the Null voice and then
    English: two voice loads, the Null voice's tone between."""
    host = session.host
    before = set(session.wavs())
    first = len(host.spoken_seconds)
    load_voice_by_operator(session, VOICE_MODULES[0])
    load_voice_by_operator(session, VOICE_MODULES[1])
    made = [path for path in session.wavs() if path not in before]
    toned = [path for path in made if bv.power_share_near(path, bv.NULL_VOICE_HZ) > TONE_POWER_SHARE]
    if not toned:
        raise StepFailed("no %d Hz tone of the Null voice between the two voice loads" % bv.NULL_VOICE_HZ)
    log("  Null voice tone in %s" % ", ".join(os.path.basename(path) for path in toned))
    # Prompts of the voice loads are partly the Null voice's tones: they are no espeak-ng speech.
    session.unspoken_wavs.update(made)
    del host.spoken_seconds[first:]


def step_restart(session):
    since = session.server.mark()
    bv.step_restart(session)
    # The restarted terminal reports to the server again.
    session.server.wait_request(lambda entry: entry["method"] == "POST", "contact after the restart", since,
                                host=session.host)


STEPS = {"start": step_start, "task": step_task, "operator": step_operator, "onair": step_onair,
         "work": step_work, "log": step_log, "display": step_display, "report": step_report,
         "voice": step_voice, "restart": step_restart}


def in_loopback_only_namespace(argv):
    """Runs this walk again in a network namespace of its own with loopback up; its exit code, or
    EXIT_SKIPPED when no namespace can be made here."""
    probe = subprocess.run(["unshare", "-n", "true"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if probe.returncode != 0:
        print("server_walk: skipped: no network namespace of its own can be made here (unshare -n: %s)" %
              probe.stderr.strip(), file=sys.stderr)
        return EXIT_SKIPPED
    command = ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$0" "$@"', sys.executable,
               os.path.abspath(__file__)] + argv
    return subprocess.run(command, env=dict(os.environ, **{LOOPBACK_ONLY_MARK: "1"})).returncode


def main(argv):
    parser = argparse.ArgumentParser(description="Walks the dialogue in the real host against the management server.")
    bv.add_common_arguments(parser)
    parser.add_argument("--steps", default=",".join(STEPS), help="from: " + ",".join(STEPS))
    parser.add_argument("--loopback-only", action="store_true",
                        help="walk in a network namespace whose only interface is loopback")
    arguments = parser.parse_args(argv)
    if arguments.loopback_only and LOOPBACK_ONLY_MARK not in os.environ:
        return in_loopback_only_namespace(argv)
    if arguments.loopback_only:
        names = [name for _, name in socket.if_nameindex()]
        if names != ["lo"]:
            print("server_walk: the namespace has interfaces besides loopback: %s" % ", ".join(names),
                  file=sys.stderr)
            return bv.EXIT_FAILED
        log("a network namespace of its own: loopback only")
    steps = bv.chosen_steps("server_walk", arguments.steps, STEPS)
    prepared = bv.prepare_walk("server_walk", arguments) if steps else None
    if prepared is None:
        return bv.EXIT_USAGE
    data, build, work = prepared
    sessions = []

    def make_session():
        sessions.append(ServerSession(build, data, work, arguments.pace))
        return sessions[-1]

    result = bv.run_walk("server_walk", make_session, bv.walk_steps(steps, STEPS))
    if sessions:
        log("the server's record in %s" % sessions[-1].server.record_path)
    return result


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
