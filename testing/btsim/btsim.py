"""Helpers for tests on the Bluetooth simulator: device files, state files and the peers that
stand in for devices (a listening device on a loopback TCP port, or an inbound device that
connects to a record the stack published)."""

import json
import os
import signal
import socket
import time

SERIAL_PORT_UUID = "00001101-0000-1000-8000-00805F9B34FB"
HEADSET_UUID = "8560CA18-623F-4A77-9F5E-3C526668051A"
LOCAL_ADDRESS = "0017E9000001"


def device(address, name=None, port=None, channel=1, uuid=SERIAL_PORT_UUID, pin=None,
           encryption=False, delay_ms=0, **extra):
    """One device entry: a service on the channel, the channel on the TCP port (if any)."""
    entry = {"address": address, "name": name, "inquiryDelayMs": delay_ms}
    if uuid is not None:
        entry["services"] = [{"uuid": uuid, "channel": channel}]
    if port is not None:
        entry["channels"] = [{"channel": channel, "port": int(port)}]
    if pin is not None:
        entry["pin"] = pin
    if encryption:
        entry["encryption"] = True
    entry.update(extra)
    return entry


def write_device_file(path, devices, local_address=LOCAL_ADDRESS, state_file=None, **extra):
    """Writes a device file; returns the state file's path the stack will use."""
    content = {"localAddress": local_address, "devices": list(devices)}
    if state_file is not None:
        content["stateFile"] = state_file
    content.update(extra)
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as out:
        json.dump(content, out, indent=2)
    os.replace(temporary, path)
    return state_path_for(path, state_file)


def state_path_for(device_file, state_file=None):
    folder = os.path.dirname(os.path.abspath(device_file))
    if state_file:
        return os.path.join(folder, state_file)
    stem = os.path.splitext(os.path.basename(device_file))[0]
    return os.path.join(folder, stem + ".state.json")


def read_state(path):
    """The state file as a dict; {"records": []} while it is missing or half written."""
    try:
        with open(path, encoding="utf-8") as source:
            return json.load(source)
    except (OSError, ValueError):
        return {"records": []}


def wait_for_record(path, timeout=10.0, channel=None, service=None):
    """The first published record (matching channel/service class when given), or None."""
    deadline = time.monotonic() + timeout
    while True:
        for record in read_state(path).get("records", []):
            if channel is not None and record.get("channel") != channel:
                continue
            if service is not None and record.get("serviceClass", "").upper() != service.upper():
                continue
            return record
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.02)


def decode_text(text):
    """A line given on the command line, with \\r, \\n, \\t, \\\\ and \\xNN escapes."""
    return text.encode("latin-1").decode("unicode_escape").encode("latin-1")


def say(*words):
    print(*words, flush=True)


def read_preface(connection, timeout=1.0):
    """The connecting side's address line, read byte by byte so no data after it is taken."""
    connection.settimeout(timeout)
    line = b""
    try:
        while len(line) < 13:
            byte = connection.recv(1)
            if not byte:
                break
            line += byte
            if byte == b"\n":
                break
    except socket.timeout:
        pass
    finally:
        connection.settimeout(None)
    text = line.decode("latin-1").strip()
    return text if len(text) == 12 else None, line


def listener_from(options):
    if options.stdin_listener:
        listener = socket.socket(fileno=os.dup(0))
    else:
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", options.port))
        listener.listen(8)
    port = listener.getsockname()[1]
    if options.port_file:
        temporary = options.port_file + ".tmp"
        with open(temporary, "w", encoding="utf-8") as out:
            out.write("%d\n" % port)
        os.replace(temporary, options.port_file)
    say("READY", port)
    return listener


def pump(connection, on_data):
    """Reads until the peer closes; on_data gets each chunk."""
    while True:
        try:
            chunk = connection.recv(65536)
        except ConnectionError:
            return
        if not chunk:
            return
        on_data(chunk)


def serve_connection(role, connection, options, totals):
    address, raw = read_preface(connection)
    say("CONNECTED", address or "-")
    if address is None and raw:
        # Not a preface: the bytes belong to the data.
        totals["pending"] = raw
    if role == "scanner":
        for line in options.line:
            connection.sendall(decode_text(line))
            say("SENT", len(decode_text(line)))
            if options.line_delay_ms:
                time.sleep(options.line_delay_ms / 1000.0)
        if options.close_after:
            return
        pump(connection, lambda chunk: None)
    elif role == "printer":
        def record(chunk):
            totals["count"] += len(chunk)
            if options.record_file:
                with open(options.record_file, "ab") as out:
                    out.write(chunk)
            say("COUNT", totals["count"])
        if totals.get("pending"):
            record(totals.pop("pending"))
        pump(connection, record)
    elif role == "echo":
        if totals.get("pending"):
            connection.sendall(totals.pop("pending"))
        pump(connection, connection.sendall)
    elif role == "stall":
        # Never reads again: the sender's buffers fill up.
        say("STALLED")
        while True:
            signal.pause()


def serve(role, options):
    listener = listener_from(options)
    if role == "stall":
        # Small buffers, set before the connection is made, fill up soon.
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    served = 0
    totals = {"count": 0}
    while options.connections == 0 or served < options.connections:
        connection, _ = listener.accept()
        served += 1
        try:
            serve_connection(role, connection, options, totals)
        except ConnectionError:
            pass
        finally:
            connection.close()
            say("CLOSED")
    return 0


def inbound(options):
    """Connects to the stack's published record, names itself, sends lines, prints what comes."""
    record = wait_for_record(options.state_file, options.timeout, options.channel, options.service)
    if record is None:
        say("NORECORD")
        return 2
    try:
        connection = socket.create_connection(("127.0.0.1", record["port"]), timeout=options.timeout)
    except OSError:
        say("REFUSED")
        return 3
    connection.settimeout(None)
    if options.address:
        connection.sendall((options.address + "\n").encode("ascii"))
    say("CONNECTED", record["port"], record["channel"])
    try:
        for line in options.line:
            connection.sendall(decode_text(line))
            say("SENT", len(decode_text(line)))
    except ConnectionError:
        say("CLOSED")
        return 0
    if options.close_after:
        connection.close()
        say("CLOSED")
        return 0
    pump(connection, lambda chunk: say("DATA", chunk.hex().upper()))
    say("CLOSED")
    return 0
