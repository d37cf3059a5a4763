#!/usr/bin/env python3
"""A test PC for the remote-control port: each argument is one command, sent on a connection of
its own; the terminal's reply (if any) is printed as "reply <n>: <hex>" once it closes the
connection.

Commands:
  y | o | ...            a single-character command (the first character)
  byte:NN                a single command byte given in decimal
  short:CODE[:TEXT]      "_" CODE, length, TEXT as Windows-1252 bytes
  shorthex:CODE:HEX      "_" CODE, length, the bytes given in hex
  long:CODE[:TEXT]       "-" CODE, 16-bit little-endian length, TEXT as UTF-8
  openiv:TEXT            "-IV" with the two-space length, TEXT, then a pause (no close) until the reply
  sm:DEST:SRC:TYPE[:HEX] "_SM" with the PMS injection layout
  ss:NAME:VALUE          "_SS" NAME NUL VALUE NUL
  idle                   connect and send nothing
  raw:HEX                the bytes as they are
  held:COMMAND           connect, print "connected <n>", and send COMMAND once a line arrives on the
                         standard input
Options: --host H (default 127.0.0.1), --secret S (sent before every command).
"""
import socket
import struct
import sys


def short(code, params):
    if len(params) > 255:
        raise ValueError("short parameters hold at most 255 bytes")
    return b"_" + code.encode("ascii") + bytes([len(params)]) + params


def long_(code, params):
    return b"-" + code.encode("ascii") + struct.pack("<H", len(params)) + params


def pms(dest, src, msg_type, data):
    return dest.encode("cp1252") + b"\0" + src.encode("cp1252") + b"\0" + struct.pack("<H", msg_type) + \
        bytes([len(data)]) + data


def encode(spec):
    kind, _, rest = spec.partition(":")
    if kind == "byte":
        return bytes([int(rest)]), False
    if kind == "short":
        code, _, text = rest.partition(":")
        return short(code, text.encode("cp1252")), False
    if kind == "shorthex":
        code, _, hexed = rest.partition(":")
        return short(code, bytes.fromhex(hexed)), False
    if kind == "long":
        code, _, text = rest.partition(":")
        return long_(code, text.encode("utf-8")), False
    if kind == "openiv":
        return b"-IV  " + rest.encode("utf-8"), True
    if kind == "sm":
        fields = rest.split(":")
        data = bytes.fromhex(fields[3]) if len(fields) > 3 else b""
        return short("SM", pms(fields[0], fields[1], int(fields[2]), data)), False
    if kind == "ss":
        name, _, value = rest.partition(":")
        return short("SS", name.encode("cp1252") + b"\0" + value.encode("cp1252") + b"\0"), False
    if kind == "idle":
        return b"", True
    if kind == "raw":
        return bytes.fromhex(rest), False
    if len(spec) == 1:
        return spec.encode("ascii"), False
    raise ValueError("unknown command " + spec)


def main(argv):
    host = "127.0.0.1"
    secret = None
    port = None
    commands = []
    i = 0
    while i < len(argv):
        if argv[i] == "--host":
            host = argv[i + 1]
            i += 2
        elif argv[i] == "--secret":
            secret = argv[i + 1].encode("utf-8")
            i += 2
        elif port is None:
            port = int(argv[i])
            i += 1
        else:
            commands.append(argv[i])
            i += 1
    for n, spec in enumerate(commands):
        held = spec.startswith("held:")
        payload, keep_open = encode(spec[len("held:"):] if held else spec)
        if secret is not None:
            payload = b"!" + bytes([len(secret)]) + secret + payload
        reply = b""
        with socket.create_connection((host, port), timeout=60) as s:
            if held:
                print("connected %d" % n, flush=True)
                sys.stdin.readline()
            try:
                if payload:
                    s.sendall(payload)
                if not keep_open:
                    s.shutdown(socket.SHUT_WR)
                while True:
                    chunk = s.recv(4096)
                    if not chunk:
                        break
                    reply += chunk
            except TimeoutError:
                raise
            except OSError:
                pass  # the terminal closed (reset) a connection it refused or cut short
        print("reply %d: %s" % (n, reply.hex()), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
