#!/usr/bin/env python3
"""task_keep_walk: task loads that fail, walked in the real host on a copy of the embedded default;
the terminal keeps the task it had.

    task_keep_walk.py --build BUILD --form local|server [--data DATA] [--work DIR [--replace]]

--form local (the local management folder, as shipped): the start-up's task list offers the shipped
"demo" package (the greeting voice application); with no other task runner in the module list the
task runner loads it (no restart, the configuration kept). Then a package the runner cannot build
("notask", no task in it) is chosen through the change-task menu: "Task load failed.", and "demo" is
the task again. After a restart "demo" comes back from the runner's storage.

--form server (server_walk.py's management server): PickingDemo is loaded as the server walk loads
it; then the server orders four loads that fail, each by an action item through its call-home port:
a download cut short, a package whose MD5 differs, a package with an entry outside its folder and a
package whose voice application does not build. Each is reported failed to the server, the
operator hears "Task load failed.", the server is told PickingDemo is the terminal's task again and
the runner holds PickingDemo. After a restart PickingDemo comes back from the runner's storage.

Exit codes as bvsession.py's.
"""

import argparse
import os
import re
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
# No compiled copy of the walks left in the source tree.
sys.dont_write_bytecode = True

import bvsession as bv  # noqa: E402
import server_walk as sw  # noqa: E402
from bvsession import StepFailed, log  # noqa: E402

SYSTRING_TASK_LOADED = 30
SYSTRING_TASK_LOAD_FAILED = 82
SYSTRING_CHANGE_TASK = 153
SHIPPED_TASK = "demo"
# A package without a voice application or any other task.
NO_TASK = "notask"
# The failing loads the server orders: (what, the served file's path, the item's MD5 field).
FAILING_LOADS = [
    ("a download cut short", "/task/cut.zip", "{md5:/task/cut.zip}"),
    ("a package whose MD5 differs", "/task/altered.zip", "{badmd5:/task/altered.zip}"),
    ("an entry outside the package's folder", "/task/unsafe.zip", "{md5:/task/unsafe.zip}"),
    ("a voice application that does not build", "/task/broken.zip", "{md5:/task/broken.zip}"),
]
ESCAPED_FILE = "escaped.txt"
FAILED = "failed"


def last_task(host):
    tasks = host.values("task")
    return tasks[-1] if tasks else None


def configuration(session):
    """Configuration.txt of the data root: {section: {name: value}}."""
    sections = {}
    path = os.path.join(session.root, "Common", "BrontheimVoice", "Configuration.txt")
    with open(path, encoding="utf-8-sig") as handle:
        current = None
        for line in handle.read().splitlines():
            match = re.fullmatch(r"\[(\w+)\]", line.strip())
            if match:
                current = sections.setdefault(match.group(1), {})
            elif current is not None and "=" in line:
                name, _, value = line.partition("=")
                current[name] = value
    return sections


def expect_said(session, host, number, since):
    said = " ".join(host.values("prompt", since))
    if not re.search(re.escape(session.systring(number)), said, re.IGNORECASE):
        raise StepFailed("the dialogue did not say %r: %r" % (session.systring(number), said))


def open_change_task_menu(session, host):
    """Operator button to the main menu, up to its "Change task" item, operator button."""
    mark = host.mark()
    host.press("operator")
    host.wait_state("Main menu", mark)
    host.rest()
    bv.choose(host, session.systring(SYSTRING_CHANGE_TASK))
    host.wait_state("Change task menu", mark)
    host.rest()
    return mark


def restart_keeps(session, task):
    """SIGTERM and a second start: the runner loads task from its storage."""
    code = session.host.terminate()
    if code != 0:
        raise StepFailed("the host exited with %d" % code)
    host = session.start_host()
    host.wait_for("task", lambda value: value == task, bv.START_TIMEOUT, 0, task)
    host.wait_state("Idle", 0, bv.START_TIMEOUT)
    host.rest()
    if last_task(host) != task:
        raise StepFailed("after the restart the task is %r, not %r" % (last_task(host), task))


# ---- the local form ------------------------------------------------------------------------------

class LocalSession(bv.Session):
    """bvsession's session with a package that holds no task beside the shipped one."""

    def offer_task_package(self):
        folder = os.path.join(self.root, "Common", "MgmtFiles", "task")
        if not os.path.exists(os.path.join(folder, SHIPPED_TASK + ".zip")):
            raise StepFailed("the shipped data root offers no %s package" % SHIPPED_TASK)
        with zipfile.ZipFile(os.path.join(folder, NO_TASK + ".zip"), "w") as archive:
            archive.writestr("readme.txt", "no task in here\n")


def local_start(session):
    """The start-up's task list (no task loaded yet) offers the shipped package; the runner loads it
    where the module list names no other runner: no restart, and the operator's configuration and
    the terminal's are still there."""
    host = session.start_host()
    host.wait_state("Change task menu", 0, bv.START_TIMEOUT)
    host.rest()
    before = configuration(session)
    bv.choose(host, SHIPPED_TASK)
    loading = host.wait_state("Load task", 0)
    host.wait_state("Idle", loading)
    host.rest()
    if host.process.poll() is not None:
        raise StepFailed("the host ended (%d) after the load" % host.process.returncode)
    if "Startup" in host.values("state", loading):
        raise StepFailed("the terminal started again after the load")
    expect_said(session, host, SYSTRING_TASK_LOADED, loading)
    if last_task(host) != SHIPPED_TASK:
        raise StepFailed("the task is %r, not %r" % (last_task(host), SHIPPED_TASK))
    after = configuration(session)
    if "RunAsMeridane" in after.get("DIAG_FILE", {}):
        raise StepFailed("the load switched the module variant: %s" % after["DIAG_FILE"])
    for section in ("OPER_CFG", "DCM_FILE"):
        lost = sorted(set(before.get(section, {})) - set(after.get(section, {})))
        if lost:
            raise StepFailed("the load deleted %s of %s" % (", ".join(lost), section))


def local_notask(session):
    """A package the runner cannot build: a failed task load, and the task the terminal had."""
    host = session.host
    mark = open_change_task_menu(session, host)
    bv.choose(host, NO_TASK)
    loading = host.wait_state("Load task", mark)
    host.wait_state("Idle", loading)
    host.rest()
    expect_said(session, host, SYSTRING_TASK_LOAD_FAILED, loading)
    if last_task(host) != SHIPPED_TASK:
        raise StepFailed("after the failed load the task is %r, not %r" % (last_task(host), SHIPPED_TASK))


def local_restart(session):
    restart_keeps(session, SHIPPED_TASK)


LOCAL_STEPS = {"start": local_start, "notask": local_notask, "restart": local_restart}


# ---- the server form -----------------------------------------------------------------------------

class FailingServerSession(sw.ServerSession):
    """server_walk's session; the server also serves the failing loads' packages."""

    def tune_configuration(self):
        failing_paths = {
            "/task/cut.zip": {"file": sw.TASK_FILE, "truncate": 500},
            "/task/altered.zip": {"file": sw.TASK_FILE},
            "/task/unsafe.zip": {"file": "unsafe.zip"},
            "/task/broken.zip": {"file": "broken.zip"},
        }
        scenario = sw.scenario

        def with_failing_paths(voice_modules):
            answers = scenario(voice_modules)
            answers["paths"].update(failing_paths)
            return answers

        sw.scenario = with_failing_paths
        try:
            super().tune_configuration()
        finally:
            sw.scenario = scenario
        # The server reads its files when they are asked for.
        served = os.path.join(self.work, "served")
        with zipfile.ZipFile(os.path.join(served, sw.TASK_FILE)) as source:
            entries = [(info.filename, source.read(info)) for info in source.infolist()]
        with zipfile.ZipFile(os.path.join(served, "unsafe.zip"), "w") as archive:
            for name, data in entries:
                archive.writestr(name, data)
            archive.writestr("../" + ESCAPED_FILE, "outside\n")
        with zipfile.ZipFile(os.path.join(served, "broken.zip"), "w") as archive:
            archive.writestr("Broken.vad", b"no voice application\n")


def failing_item(path, md5):
    return ("<actionItem id='{id}' type='loadTaskPackage' loadUncradled='true'><status>new</status>"
            "<loadTaskPackage pk='8' name='Putaway' spoken='putaway'><taskPackage url='{url:%s}' "
            "size='{size:%s}' md5='%s'/></loadTaskPackage></actionItem>" % (path, path, md5))


def reports_task(body, task_pk):
    return 'name="TaskPkgPk" value="%s"' % task_pk in body


def server_failing(session):
    """Each failing load: reported failed, "Task load failed." heard, the server told of the task
    kept, PickingDemo the runner's task."""
    host = session.host
    server = session.server
    for what, path, md5 in FAILING_LOADS:
        log("  %s" % what)
        mark = host.mark()
        since = server.mark()
        number = session.order_item(what, failing_item(path, md5))
        loading = host.wait_state("Load task", mark)
        host.wait_state("Idle", loading)
        host.rest()
        status = server.wait_report(number, since=since, host=host)
        if status != FAILED:
            raise StepFailed("the load of %s was reported %s" % (what, status))
        expect_said(session, host, SYSTRING_TASK_LOAD_FAILED, loading)
        server.wait_command("sendTerminalProperties", "properties naming the task kept after %s" % what, since,
                            host=host,
                            accept=lambda body: reports_task(body, sw.TASK_PK))
        if last_task(host) != sw.TASK_SPOKEN and last_task(host) != sw.task_name():
            raise StepFailed("after %s the task is %r" % (what, last_task(host)))
    escaped = [root for root, _, files in os.walk(session.work) if ESCAPED_FILE in files]
    if escaped:
        raise StepFailed("the unsafe package wrote %s into %s" % (ESCAPED_FILE, escaped))


def server_restart(session):
    restart_keeps(session, sw.task_name())


SERVER_STEPS = {"start": sw.step_start, "task": sw.step_task, "failing": server_failing,
                "restart": server_restart}

FORMS = {"local": (LocalSession, LOCAL_STEPS), "server": (FailingServerSession, SERVER_STEPS)}


def main(argv):
    parser = argparse.ArgumentParser(description="Walks task loads that fail in the real host.")
    bv.add_common_arguments(parser)
    parser.add_argument("--form", choices=sorted(FORMS), required=True)
    arguments = parser.parse_args(argv)
    prepared = bv.prepare_walk("task_keep_walk", arguments)
    if prepared is None:
        return bv.EXIT_USAGE
    data, build, work = prepared
    session_class, steps = FORMS[arguments.form]
    return bv.run_walk("task_keep_walk", lambda: session_class(build, data, work, arguments.pace),
                       bv.walk_steps(list(steps), steps))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
