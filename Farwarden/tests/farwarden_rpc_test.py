"""JSON-RPC peers of the console tool over loopback TCP: dispatch, the JSON codec, operator
scripts on a temporary data root, the credential of a wider-open port, peers of another local
user, peers that do not read or that trickle, replies a strict reader takes and peer text in the
tool's output, a stop during a sleeping method, a stop by SIGHUP with more stop signals after it,
and phone-home."""
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing", "support"))
from free_port import free_loopback_port  # noqa: E402

FARWARDEN = sys.argv[1]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


class Tool:
    def __init__(self, root, lines):
        self.root = root
        self.conf = os.path.join(root, "fw.conf")
        with open(self.conf, "w") as f:
            f.write("\n".join(lines) + "\n")
        env = dict(os.environ, BRONTHEIM_HOME=os.path.join(root, "home"),
                   BRONTHEIM_REGISTRY=os.path.join(root, "registry.db"), BRONTHEIM_IPC_NS="fw%d" % os.getpid())
        self.env = env
        self.proc = subprocess.Popen([FARWARDEN, "-c", self.conf], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=env, cwd=root)

    def connect(self, port):
        deadline = time.time() + 5
        while True:
            try:
                return socket.create_connection(("127.0.0.1", port), timeout=5)
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.05)

    def stop(self):
        """Exit code and output after SIGTERM; None for the code when it did not end within 15 s."""
        self.proc.terminate()
        try:
            out, err = self.proc.communicate(timeout=15)
            code = self.proc.returncode
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
            code = None
        return code, out.decode(), err.decode()


def call(sock, obj, expect_reply=True):
    sock.sendall(json.dumps(obj).encode() if not isinstance(obj, bytes) else obj)
    return read_reply(sock) if expect_reply else None


def read_reply(sock, timeout=None):
    """The JSON reply on sock (within timeout seconds, when given), or None."""
    if timeout is not None:
        sock.settimeout(timeout)
    data = b""
    try:
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                return None
            data += chunk
            try:
                return json.loads(data)
            except ValueError:
                pass
    except OSError:
        return None


def run_tool(*args, **options):
    """The tool run to its end within 10 s; a run that did not end has the return code None."""
    try:
        return subprocess.run([FARWARDEN, *args], capture_output=True, text=True, timeout=10, **options)
    except subprocess.TimeoutExpired as e:
        text = lambda b: b.decode(errors="replace") if isinstance(b, bytes) else b or ""
        return subprocess.CompletedProcess(e.cmd, None, text(e.stdout), text(e.stderr))


def test_command_line(root):
    run = run_tool
    r = run("-v")
    check(r.returncode == 0 and r.stdout == "Far Warden v1.1, build 20110725160124\n", "-v prints the version")
    r = run("-h")
    check(r.returncode == 0 and r.stdout.startswith("Far Warden\n\nUSAGE:\n"), "-h prints the usage text")
    # Every parameter a built-in plug-in accepts is listed.
    for name in ("timeout", "memthreshold", "maxrequest", "authtimeout"):
        check("    service.<id>.param.%s = " % name in r.stdout, "-h lists the service parameter " + name)
    for name in ("comport", "baudrate", "device", "maxfilesize", "tcpport", "bindaddress", "credential"):
        check("    service.<id>.transport.param.%s = " % name in r.stdout, "-h lists the transport parameter " + name)
    check(max(len(line) for line in r.stdout.splitlines()) <= 80, "-h fits 80 columns")
    # Usage errors as every program of the terminal reports them (tools/support/CommandLine.h).
    usage_errors = [
        ([], "Error! No config file specified at the command line."),
        (["-c"], "Error processing command-line arguments: -c needs a value"),
        (["-c", "a", "b"], "Error processing command-line arguments: unexpected argument b"),
        (["-v", "a"], "Error processing command-line arguments: unexpected argument a"),
        (["-x"], "Error processing command-line arguments: unknown option -x"),
        (["file.conf"], "Error processing command-line arguments: unexpected argument file.conf"),
    ]
    for args, what in usage_errors:
        r = run(*args)
        check(r.returncode == 2 and r.stdout == "" and r.stderr == "Farwarden: %s\nTry 'Farwarden --help'.\n" % what,
              "bad arguments %s" % args)
    # A configuration that cannot be read is a failed start: its cause is named, nothing starts.
    forms = ("is none of service.<id>.type, service.<id>.param.<name>, service.<id>.transport.type, "
             "service.<id>.transport.param.<name>")
    refused = [
        ("\xef\xbb\xbfservice.a.type = JsonRpcSvc\n", "line 1: a byte-order mark before the text (save the file without one)"),
        ("# comment\nservice.a.type JsonRpcSvc\n", 'line 2: no "=" in "service.a.type JsonRpcSvc"'),
        ("service . a . type = JsonRpcSvc\n", 'line 1: the key "service . a . type" ' + forms),
        ("service.a.type = JsonRpcSvc\r\n\nservice.a.param = 1\n", 'line 3: the key "service.a.param" ' + forms),
        ("service.a.transport.bogus.x = 1\n", 'line 1: the key "service.a.transport.bogus.x" ' + forms),
        ("service.a.type = x\nservice.\x1b[2Jforged = 1\n", 'line 2: the key "service.\\x1B[2Jforged" ' + forms),
    ]
    path = os.path.join(root, "bad.conf")
    for text, why in refused:
        with open(path, "w", encoding="latin-1", newline="") as f:
            f.write(text)
        r = run("-c", path)
        check(r.returncode == 1 and r.stdout == "" and
              r.stderr == "Error reading configuration from %s: %s.\n" % (path, why),
              "refused content %r: %r %r %r" % (text, r.returncode, r.stdout, r.stderr))
    missing = os.path.join(root, "missing.conf")
    unreadable = [({}, missing, "No such file or directory"), ({}, root, "Is a directory"),
                  ({}, os.path.join(path, "x"), "Not a directory"), ({}, "/dev/null", "not a regular file")]
    if os.geteuid() != 0:
        print("skipped: an unreadable file needs root to act as another local user")
    elif subprocess.run(["/bin/test", "-x", FARWARDEN], user=NOBODY, group=NOBODY).returncode != 0:
        print("skipped: the other local user cannot reach %s (a folder above it is private)" % FARWARDEN)
    else:
        os.chmod(root, 0o755)
        os.chmod(path, 0o600)
        unreadable.append(({"user": NOBODY, "group": NOBODY}, path, "Permission denied"))
    for user, conf, why in unreadable:
        r = run_tool("-c", conf, **user)
        check(r.returncode == 1 and r.stdout == "" and
              r.stderr == "Error reading configuration from %s: %s.\n" % (conf, why),
              "unreadable %s %s: %r %r %r" % (conf, user, r.returncode, r.stdout, r.stderr))
    # A configuration read whole whose objects fail: started, unloaded, shut down.
    failing = [
        ("service.a.type = NoSuchPlugin\n", "Unable to load plugin:NoSuchPlugin.\n"),
        ("service.a.type = JsonRpcSvc\nservice.a.param.bogus = 1\n", "Unable to configure service object."),
    ]
    for text, why in failing:
        with open(path, "w", encoding="latin-1") as f:
            f.write(text)
        r = run("-c", path)
        check(r.returncode == 1 and r.stdout.startswith("Starting mainloop.\nLoading config.\n") and
              r.stdout.endswith("Shutting down.\n") and why in r.stderr,
              "failing objects %r: %r %r %r" % (text, r.returncode, r.stdout, r.stderr))


def test_rpc(root):
    port = free_loopback_port()
    tool = Tool(root, ["# comment", "service..rpc.type = JsonRpcSvc", "service.rpc.param.timeout = '3000'",
                       "service.rpc.transport.type = TcpServerTransport",
                       "service.rpc.transport.param.tcpport = %d" % port])
    s = tool.connect(port)
    r = call(s, {"id": 1, "method": "farwarden.getVersion", "params": []})
    check(r == {"id": 1, "result": "1.1.20110725160124", "error": None}, "getVersion: %r" % r)
    r = call(s, {"id": 2, "method": "getGlobal", "params": ["x"]})
    check(r == {"id": 2, "result": None, "error": None}, "getGlobal unset: %r" % r)
    call(s, {"method": "setGlobal", "params": ["quiet", 1]}, expect_reply=False)  # no id: no reply
    r = call(s, {"id": 3, "method": "no.such.thing", "params": []})
    check(r["error"] == "Function does not exist.", "missing function: %r" % r)
    # Split request with braces and escaped quotes inside strings.
    text = json.dumps({"id": 4, "method": "setGlobal", "params": ["x", ["a{\"}", None, "b"]]}).encode()
    s.sendall(text[:10])
    time.sleep(0.05)
    r = call(s, text[10:])
    check(r == {"id": 4, "result": None, "error": None}, "split request: %r" % r)
    r = call(s, {"id": 5, "method": "getGlobal", "params": ["x"]})
    check(r["result"] == ["a{\"}", None, "b"], "nulls keep array positions: %r" % r)
    check(call(s, {"id": 6, "method": "getGlobal", "params": ["quiet"]})["result"] == 1, "notification ran")
    r = call(s, {"id": 7, "method": "runLua", "params": ["return false, 'one', 'two'"]})
    check(r["error"] == ["one", "two"] and r["result"] is None, "false and two texts: %r" % r)
    # The codec: control characters, escapes and \u sequences.
    raw = '{"id":8,"method":"runLua","params":["return true, \\"\\u0001\\u4e2d\\ud83d\\ude00/\\\\t\\""]}'
    s.sendall(raw.encode())
    reply = s.recv(65536).decode("utf-8")
    check('"\\u0001' in reply and "\u4e2d\U0001F600" in reply and "\\/" in reply and "\\t" in reply,
          "codec escapes: %r" % reply)
    check(json.loads(reply)["result"] == "\x01\u4e2d\U0001F600/\t", "codec round trip: %r" % reply)
    r = call(s, {"id": 9, "method": "runLua", "params": ["return true, Json.Encode(Json.Decode('[ ]'))"]})
    check(r["result"] is None and r["error"] is not None, "blank inside empty array is rejected: %r" % r)
    r = call(s, {"id": 10, "method": "runLua", "params": ["local a, b = base64.encode(string.rep('x', 55)) return a, #b, b:sub(73, 73)"]})
    check(r["result"] == [78, "\n"], "base64 line breaks: %r" % r)
    r = call(s, {"id": 11, "method": "runLua", "params": ["return win32.findFirstFile('/nonexistent-dir/*.none')"]})
    check(r["error"] is not None and r["error"].endswith(": 3") or r["error"].endswith(": 2"), "findFirstFile no match: %r" % r)
    r = call(s, {"id": 12, "method": "runLua", "params": ["return true, win32.WAIT_FAILED, win32.GENERIC_READ"]})
    check(r["result"] == [4294967295, 2147483648], "win32 constants: %r" % r)
    r = call(s, {"id": 13, "method": "runLua", "params": [
        "assert(win32.regWriteString('Software\\\\FwTest', 'S', 'text'))\n"
        "assert(win32.regWriteDWord('Software\\\\FwTest', 'D', 7))\n"
        "local _, e1 = win32.regReadDWord('Software\\\\FwTest', 'S')\n"
        "local _, e2 = win32.regReadString('Software\\\\FwTest', 'D')\n"
        "local _, v = win32.regReadString('Software\\\\FwTest', 'S')\n"
        "return true, e1, e2, v"]})
    check(r["result"] == ["Invalid registry type or size.", "Invalid registry value type.", "text"], "registry: %r" % r)

    # Operators on the temporary data root.
    mgmt = os.path.join(root, "home", "Common", "MgmtFiles")
    os.makedirs(os.path.join(mgmt, "team"), exist_ok=True)
    with open(os.path.join(mgmt, "team", "teams.txt"), "wb") as f:
        f.write("\ufeffred,ann:1,ben:2\nblue,ben:2,cat:3\n".encode())
    r = call(s, {"id": 20, "method": "voiceclient.createOperator", "params": [[{"name": "dan", "properties": {"k": "v"}}, {"teams": []}]]})
    check(r["error"] is None and len(r["result"]) == 2 and "Missing fields" in r["result"][1], "createOperator: %r" % r)
    r = call(s, {"id": 21, "method": "voiceclient.listOperators", "params": []})
    ops = r["result"]
    dan = [o for o in ops.values() if o["name"] == "dan"]
    check(len(ops) == 4 and dan and str(dan[0]["number"]) == "4" and dan[0]["properties"] == {"k": "v"},
          "dan is operator 4: %r" % r)
    r = call(s, {"id": 22, "method": "voiceclient.removeOperator", "params": ["ben"]})
    teams = open(os.path.join(mgmt, "team", "teams.txt"), encoding="utf-8-sig").read()
    check("ben" not in teams and "ann:1" in teams and "cat:3" in teams, "removeOperator rewrites teams: %r" % teams)
    check(not any(n.endswith(".tmp") for n in os.listdir(os.path.join(mgmt, "team"))), "no temporary file left")
    blob = os.urandom(3000)
    import base64
    encoded = base64.encodebytes(blob).decode()
    r = call(s, {"id": 23, "method": "voiceclient.importTemplates", "params": ["ann", {"yes please$": encoded}]})
    check(r["error"] is None, "importTemplates: %r" % r)
    r = call(s, {"id": 24, "method": "voiceclient.exportTemplates", "params": ["ann", ["yes please$"]]})
    check(base64.b64decode(r["result"]["yes please$"]) == blob, "template round trip")
    r = call(s, {"id": 25, "method": "voiceclient.listOperatorTemplates", "params": ["ann", 0]})
    import hashlib
    entry = r["result"].get("yes please$", {})
    check(entry.get("md5") == hashlib.md5(blob).hexdigest().upper() and entry.get("size") == 3000, "template listing: %r" % r)
    r = call(s, {"id": 26, "method": "voiceclient.exportTemplates", "params": ["nobody", ["x"]]})
    check(r["error"] is not None and "Operator does not exist" in r["error"], "unknown operator: %r" % r)
    r = call(s, {"id": 27, "method": "voiceclient.getDefaultVoice", "params": []})
    check(r["result"] == "en_US_1", "default voice: %r" % r)
    # Operator keys as the management service makes them: h * 53 + unit over UTF-16, mod 2^32.
    for name in ("abc", "Zoë", "x" * 40):
        key = 0
        units = name.encode("utf-16-le")
        for i in range(0, len(units), 2):
            key = (key * 53 + int.from_bytes(units[i:i + 2], "little")) % 2**32
        r = call(s, {"id": 27, "method": "voiceclient.hashVCOperatorName", "params": [name]})
        check(r["result"] == key, "operator key of %r: %r, expected %d" % (name, r, key))
    for bad in ("../x", "a/b", ".."):
        r = call(s, {"id": 28, "method": "voiceclient.deleteLogFile", "params": [bad]})
        check(r["result"] is None and r["error"] is not None, "deleteLogFile refuses %r" % bad)
    r = call(s, {"id": 29, "method": "fts.requestIncomingFileTransfer", "params": ["/etc/passwd-copy", 3]})
    check(r["error"] is not None and "outside" in r["error"], "fts stays inside the data root: %r" % r)
    # Task upload over the side channel, confirmed with the digest in capitals.
    task = os.urandom(10000)
    r = call(s, {"id": 30, "method": "voiceclient.uploadTask", "params": ["C:\\tasks\\pick.tsk", len(task)]})
    with socket.create_connection(("127.0.0.1", r["result"])) as up:
        up.sendall(task)
    r = call(s, {"id": 31, "method": "voiceclient.confirmUploadedTask", "params": [hashlib.md5(task).hexdigest().upper()]})
    check(r == {"id": 31, "result": None, "error": None}, "upload confirmed: %r" % r)
    check(open(os.path.join(mgmt, "task", "pick.tsk"), "rb").read() == task, "uploaded task on disk")
    # Remote-control bytes.
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    s.close()
    code, out, err = tool.stop()
    check(code == 0, "clean stop: %r %s" % (code, err))

    env_port = listener.getsockname()[1]
    os.environ["BRONTHEIM_REMOTE_PORT"] = str(env_port)
    port = free_loopback_port()
    tool = Tool(root, ["service.rpc.type = JsonRpcSvc", "service.rpc.transport.type = TcpServerTransport",
                       "service.rpc.transport.param.tcpport = %d" % port])
    s = tool.connect(port)
    listener.settimeout(10)
    for method, params, expected in (("voiceclient.sendRemoteControlCommand", ["x", "ab", "xyz"], b"xab4xyz"),
                                     ("voiceclient.pressButtonYellow", [], b"Y")):
        s.sendall(json.dumps({"id": 40, "method": method, "params": params}).encode())
        conn, _ = listener.accept()
        got = b""
        while True:
            chunk = conn.recv(100)
            if not chunk:
                break
            got += chunk
        conn.close()
        s.recv(65536)
        check(got == expected, "%s sent %r" % (method, got))
    s.close()
    tool.stop()
    del os.environ["BRONTHEIM_REMOTE_PORT"]


def test_credential(root):
    port = free_loopback_port()
    bad = Tool(root, ["service.rpc.type = JsonRpcSvc", "service.rpc.transport.type = TcpServerTransport",
                      "service.rpc.transport.param.bindaddress = 0.0.0.0",
                      "service.rpc.transport.param.tcpport = %d" % port])
    out, err = bad.proc.communicate(timeout=15)
    code, err = bad.proc.returncode, err.decode()
    check(code != 0 and "credential is required" in err, "wide bind without credential refused")
    tool = Tool(root, ["service.rpc.type = JsonRpcSvc", "service.rpc.transport.type = TcpServerTransport",
                       "service.rpc.transport.param.bindaddress = 0.0.0.0",
                       "service.rpc.transport.param.credential = s3cret",
                       "service.rpc.transport.param.tcpport = %d" % port])
    s = tool.connect(port)
    r = call(s, {"id": 1, "method": "runLua", "params": ["return true, 1"]})
    check(r is not None and r["error"] == "Authentication required." and r["result"] is None, "refused: %r" % r)
    check(s.recv(10) == b"", "refused peer is disconnected")
    s.close()
    s = tool.connect(port)
    r = call(s, {"id": 2, "method": "authenticate", "params": ["wrong"]})
    check(r["error"] == "Authentication required.", "wrong credential refused")
    s.close()
    s = tool.connect(port)
    r = call(s, {"id": 3, "method": "authenticate", "params": ["s3cret"]})
    check(r["result"] is True, "credential accepted: %r" % r)
    r = call(s, {"id": 4, "method": "runLua", "params": ["return true, 41 + 1"]})
    check(r["result"] == 42, "request after authentication: %r" % r)
    s.close()
    tool.stop()


NOBODY = 65534
# Run as the unprivileged user: connects to the port in argv[1], sends each request of argv[2] (a
# JSON list) and prints the replies, null for a closed connection.
NOBODY_CLIENT = r"""
import json, socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10)
replies = []
for request in json.loads(sys.argv[2]):
    s.sendall(json.dumps(request).encode())
    data = b""
    reply = None
    while reply is None:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
        try:
            reply = json.loads(data)
        except ValueError:
            pass
    replies.append(reply)
    # A refusal ends the connection: nothing more is sent on it.
    if reply is None or reply.get("error") == "Authentication required.":
        break
refused = bool(replies) and replies[-1] is not None and replies[-1]["error"] is not None
try:
    closed = refused and s.recv(10) == b""
except ConnectionResetError:
    closed = refused
print(json.dumps({"replies": replies, "closed": closed}))
"""


def as_nobody(port, requests):
    r = subprocess.run([sys.executable, "-c", NOBODY_CLIENT, str(port), json.dumps(requests)], user=NOBODY,
                       group=NOBODY, capture_output=True, text=True, timeout=30)
    return json.loads(r.stdout) if r.returncode == 0 else {"error": r.stderr}


def test_local_users(root):
    if os.geteuid() != 0:
        print("skipped: needs root to act as another local user")
        return
    os.chmod(root, 0o755)
    version = {"id": 1, "method": "farwarden.getVersion", "params": []}
    port = free_loopback_port()
    tool = Tool(root, ["service.rpc.type = JsonRpcSvc", "service.rpc.transport.type = TcpServerTransport",
                       "service.rpc.transport.param.tcpport = %d" % port])
    s = tool.connect(port)
    r = call(s, version)
    check(r is not None and r["result"] == "1.1.20110725160124", "the tool's own user is served: %r" % r)
    s.close()
    got = as_nobody(port, [{"id": 2, "method": "runLua", "params": ["return true, 1"]}])
    reply = got.get("replies", [None])[0]
    check(reply is not None and reply["error"] == "Authentication required." and reply["result"] is None,
          "another user is refused: %r" % got)
    got = as_nobody(port, [{"id": 3, "method": "authenticate", "params": [""]}, version])
    reply = got.get("replies", [None])[0]
    check(reply is not None and reply["error"] == "Authentication required.",
          "without a configured credential nothing authenticates: %r" % got)
    tool.stop()

    port = free_loopback_port()
    tool = Tool(root, ["service.rpc.type = JsonRpcSvc", "service.rpc.transport.type = TcpServerTransport",
                       "service.rpc.transport.param.credential = s3cret",
                       "service.rpc.transport.param.tcpport = %d" % port])
    tool.connect(port).close()
    got = as_nobody(port, [version])
    check(got.get("replies") == [{"id": 1, "result": None, "error": "Authentication required."}] and got["closed"],
          "another user without the credential is refused and disconnected: %r" % got)
    got = as_nobody(port, [{"id": 4, "method": "authenticate", "params": ["s3cret"]},
                           {"id": 5, "method": "runLua", "params": ["return true, 41 + 1"]}])
    replies = got.get("replies", [])
    check(len(replies) == 2 and replies[0]["result"] is True and replies[1]["result"] == 42,
          "another user with the credential is served: %r" % got)
    tool.stop()


def test_slow_peers(root):
    version = {"id": 1, "method": "farwarden.getVersion", "params": []}
    # A peer that never reads its large reply holds only its own connection; the send time-out
    # (the service's timeout) is far longer than the other peer's wait.
    port = free_loopback_port()
    tool = Tool(root, ["service.rpc.type = JsonRpcSvc", "service.rpc.param.timeout = 60000",
                       "service.rpc.transport.type = TcpServerTransport",
                       "service.rpc.transport.param.tcpport = %d" % port])
    tool.connect(port).close()
    stuck = socket.socket()
    stuck.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    stuck.connect(("127.0.0.1", port))
    stuck.sendall(json.dumps({"id": 9, "method": "runLua", "params": ["return true, string.rep('x', 16000000)"]}).encode())
    stuck.settimeout(30)
    check(len(stuck.recv(10)) > 0, "the large reply is on its way")
    other = tool.connect(port)
    other.sendall(json.dumps(version).encode())
    r = read_reply(other, 10)
    check(r is not None and r["result"] == "1.1.20110725160124", "a second peer is answered meanwhile: %r" % r)
    other.close()
    code, out, err = tool.stop()
    check(code == 0, "a stop ends the blocked send: %r %s" % (code, err))
    stuck.close()

    # A peer that trickles a request, one byte a millisecond, is cut off once the message window
    # is over, and others are served while it trickles; so is a request larger than the cap.
    port = free_loopback_port()
    tool = Tool(root, ["service.rpc.type = JsonRpcSvc", "service.rpc.param.timeout = 1500",
                       "service.rpc.transport.type = TcpServerTransport",
                       "service.rpc.transport.param.tcpport = %d" % port])
    trickler = tool.connect(port)
    outcome = {}

    def trickle():
        start = time.time()
        try:
            trickler.send(b"{")
            while time.time() - start < 30:
                trickler.send(b" ")
                time.sleep(0.001)
        except OSError:
            outcome["cut after"] = time.time() - start

    thread = threading.Thread(target=trickle)
    thread.start()
    other = tool.connect(port)
    other.sendall(json.dumps(version).encode())
    r = read_reply(other, 10)
    check(r is not None and r["result"] == "1.1.20110725160124", "answered while another peer trickles: %r" % r)
    other.close()
    thread.join(40)
    check("cut after" in outcome, "the trickling peer is cut off: %r" % outcome)
    trickler.close()

    big = tool.connect(port)
    padding = "x" * 1100000  # past the default cap of 1 MiB
    big.sendall(json.dumps({"id": 2, "method": "runLua", "params": ["return true, 1", padding]}).encode())
    r = read_reply(big, 10)
    check(r is None, "a request past the cap is not run: %r" % r)
    big.close()
    code, out, err = tool.stop()
    check("Request larger than 1048576 bytes" in err and "Request incomplete after 1500 ms" in err,
          "cut-offs are reported: %r" % err)


def strict_json(data):
    """The value of a reply as a strict reader takes it (UTF-8, no NaN or infinities); a reply it
    refuses is a failure, and gives {}."""
    def refuse(name):
        raise ValueError("not JSON: " + name)
    try:
        return json.loads(data.decode("utf-8"), parse_constant=refuse)
    except ValueError as e:
        check(False, "a strict reader refuses %r: %s" % (data[:200], e))
        return {}


def raw_reply(sock, timeout=10):
    """The bytes of one reply, cut where its braces balance (no braces inside its strings here)."""
    sock.settimeout(timeout)
    data = b""
    while data.count(b"{") == 0 or data.count(b"{") != data.count(b"}"):
        chunk = sock.recv(65536)
        if not chunk:
            break
        data += chunk
    return data


def test_peer_text(root):
    port = free_loopback_port()
    tool = Tool(root, ["service.rpc.type = JsonRpcSvc", "service.rpc.transport.type = TcpServerTransport",
                       "service.rpc.transport.param.tcpport = %d" % port])
    s = tool.connect(port)
    # Lua strings of any bytes, numbers of any value: the reply holds U+FFFD for each maximal
    # ill-formed part (as Python's "replace" decodes) and null for what JSON cannot write.
    texts = [b"\xff", b"a\xe2\x82", b"\xc3\xa9\xa9", b"\xe0\x80\x80", b"\xed\xa0\x80", b"\xf0\x90\x80",
             b"\xf4\x90\x80\x80", b"\xc0\xaf", b"\x80\xbf x \xfe", b"ok \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"]
    for i, raw in enumerate(texts):
        lua = "return true, '%s'" % "".join("\\%d" % b for b in raw)
        data = call_raw(s, {"id": i, "method": "runLua", "params": [lua]})
        check(strict_json(data).get("result") == raw.decode("utf-8", "replace"), "text %r: %r" % (raw, data))
    data = call_raw(s, {"id": 20, "method": "runLua", "params": ["return true, 'ok \\195\\169\\226\\130\\172'"]})
    check(b'"result":"ok \xc3\xa9\xe2\x82\xac"' in data, "well-formed UTF-8 is written unchanged: %r" % data)
    lua = "return true, {1/0, -1/0, 0/0, 0.5, 1e20}, {['k\\255'] = 1/0}, '\\255'"
    data = call_raw(s, {"id": 21, "method": "runLua", "params": [lua]})
    check(strict_json(data).get("result") == [[None, None, None, 0.5, 1e20], {"k\ufffd": None}, "\ufffd"],
          "non-finite numbers are null: %r" % data)
    check(b"[null,null,null,0.5,1e+20]" in data, "finite numbers as before: %r" % data)
    # Raw ill-formed bytes in a request come back well-formed, and in an error too.
    s.sendall(b'{"id":22,"method":"setGlobal","params":["x","\xff\xfe\xc3"]}')
    raw_reply(s)
    data = call_raw(s, {"id": 23, "method": "getGlobal", "params": ["x"]})
    check(strict_json(data).get("result") == "\ufffd\ufffd\ufffd", "raw bytes echoed: %r" % data)
    data = call_raw(s, {"id": 24, "method": "runLua", "params": ["error('bad \\200', 0)"]})
    check(strict_json(data).get("error") == "bad \ufffd", "error text: %r" % data)

    # A request the decoder refuses is quoted in the tool's error output: one line, bounded. The
    # tool ends the connection after the peer's end only once the request has run.
    bad = tool.connect(port)
    bad.sendall(b'{"id":25,"method":"x","params":[\r\nFORGED line\r\n' + b"y" * 200000 + b"}")
    bad.shutdown(socket.SHUT_WR)
    bad.settimeout(10)
    try:
        ended = bad.recv(100) == b""
    except OSError:
        ended = False  # a tool that blocks on writing an unbounded line ends nothing
    check(ended, "no reply to a request that cannot be read, then the end")
    bad.close()
    check(call(s, {"id": 26, "method": "farwarden.getVersion", "params": []}) is not None, "the tool still answers")
    s.close()
    code, out, err = tool.stop()
    lines = (out + err).splitlines()
    check(not any(line.startswith("FORGED") for line in lines), "no forged line: %r" % [l[:80] for l in lines])
    quoted = [line for line in lines if "Error running function 'callJsonRpcFunc'" in line]
    check(len(quoted) == 1 and "\\r\\nFORGED" in quoted[0] and len(quoted[0]) < 4096,
          "the refused request is quoted escaped and bounded: %r" % [l[:200] for l in quoted])


def call_raw(sock, obj):
    sock.sendall(json.dumps(obj).encode())
    return raw_reply(sock)


def test_stop_during_sleep(root):
    port = free_loopback_port()
    tool = Tool(root, ["service.rpc.type = JsonRpcSvc", "service.rpc.transport.type = TcpServerTransport",
                       "service.rpc.transport.param.tcpport = %d" % port])
    fifo = os.path.join(root, "asleep")
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    s = tool.connect(port)
    code = "local f = io.open('%s', 'w') f:write('x') f:close() win32.sleep(-1) return true, 1" % fifo
    s.sendall(json.dumps({"id": 1, "method": "runLua", "params": [code]}).encode())
    ready, _, _ = select.select([reader], [], [], 10)
    check(ready and os.read(reader, 1) == b"x", "the method is asleep")
    os.close(reader)
    tool.proc.terminate()
    try:
        tool.proc.wait(timeout=10)
        check(tool.proc.returncode == 0, "SIGTERM ends the tool cleanly: %d" % tool.proc.returncode)
    except subprocess.TimeoutExpired:
        check(False, "SIGTERM during win32.sleep(-1) ends the tool")
        tool.proc.kill()
        tool.proc.wait()
    s.settimeout(5)
    try:
        tail = s.recv(100)
    except OSError:
        tail = b""
    check(tail == b"", "the sleeping method's connection is ended: %r" % tail)
    s.close()

    # SIGHUP (the terminal closed) stops it as SIGTERM does; the stop signals after it are the
    # same stop.
    port = free_loopback_port()
    tool = Tool(root, ["service.rpc.type = JsonRpcSvc", "service.rpc.transport.type = TcpServerTransport",
                       "service.rpc.transport.param.tcpport = %d" % port])
    tool.connect(port).close()
    for number in (signal.SIGHUP, signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        tool.proc.send_signal(number)
    try:
        tool.proc.wait(timeout=10)
        check(tool.proc.returncode == 0, "SIGHUP ends the tool cleanly: %d" % tool.proc.returncode)
    except subprocess.TimeoutExpired:
        check(False, "SIGHUP ends the tool")
        tool.proc.kill()
        tool.proc.wait()


def test_phone_home(root):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(10)
    port = listener.getsockname()[1]
    tool = Tool(root, ["service.home.type = PhoneHomeSvc"])
    # The port comes from the registry the host's configuration manager writes.
    subprocess.run([sys.executable, "-c", "pass"])
    tool.stop()
    reg_lua = "return win32.regWriteString('Software\\\\BrontheimVoice\\\\CONFIG_PARAMS\\\\UNIT_TMGR', 'TonewrightPort', '%d')" % port
    rpc_port = free_loopback_port()
    writer = Tool(root, ["service.rpc.type = JsonRpcSvc", "service.rpc.transport.type = TcpServerTransport",
                         "service.rpc.transport.param.tcpport = %d" % rpc_port])
    s = writer.connect(rpc_port)
    call(s, {"id": 1, "method": "runLua", "params": [reg_lua]})
    s.close()
    writer.stop()
    tool = Tool(root, ["service.home.type = PhoneHomeSvc"])
    conn, _ = listener.accept()
    conn.settimeout(10)
    line = b""
    while True:
        chunk = conn.recv(4096)
        if not chunk:
            break
        line += chunk
    conn.close()
    code, out, err = tool.stop()
    text = line.decode()
    check(text.endswith("\r\n") and text.count("\n") == 1, "one line: %r" % text)
    check("] INFO  FWPhoneHomeSvc - Address: " in text and " Name: " + socket.gethostname() in text, "layout: %r" % text)
    check("Unable to read the value of the Tonewright IP Address parameter" in err and
          "Tonewright Port parameter" not in err, "registry search messages: %r" % err)


root = tempfile.mkdtemp(prefix="farwarden-test-")
try:
    group = sys.argv[2]
    {"cmdline": test_command_line, "rpc": test_rpc, "credential": test_credential, "phonehome": test_phone_home,
     "localusers": test_local_users, "slowpeers": test_slow_peers, "stop": test_stop_during_sleep,
     "peertext": test_peer_text}[group](root)
finally:
    shutil.rmtree(root, ignore_errors=True)
print("farwarden %s: %s" % (sys.argv[2], "FAILED (%d)" % len(failures) if failures else "all checks passed"))
sys.exit(1 if failures else 0)
