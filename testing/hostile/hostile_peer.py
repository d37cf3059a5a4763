#!/usr/bin/env python3
"""A hostile local peer of the host's stream endpoints, driven by lines on standard input.

A target is "tcp:PORT" (on 127.0.0.1) or "unix:PATH". Bytes travel as hexadecimal; "-" is none.
Commands:
  HOLD <target> <count> <hex>   open count connections, send the bytes on each (none: idle) and
                                keep them open; prints "HELD <opened> <refused>"
  SLOW <target> <hex>           one connection fed one byte of the bytes a second, over and over,
                                until the peer ends; prints "SLOW" or "REFUSED <errno name>"
  FILL <target> <prefix> <count> <byte> <suffix> <end>
                                one connection: the prefix, count times the byte and the suffix,
                                then what comes back until the server closes (end "close") or a
                                line has come (end "line"), at most --timeout-ms; prints "GOT
                                <hex>", "TIMEOUT <hex>" or "REFUSED <errno name>"
  NOREAD <target> <hex>         one connection on which the bytes are sent again and again, for
                                as long as the peer runs, and nothing is read; prints "STUCK
                                <bytes sent>" once the sends have been stuck for a second (or
                                "CLOSED <bytes sent>" when the server closed first)
  BURST <target> <connections> <rounds> <seed>
                                rounds of short connections, each with a first byte in 0x80-0xFE
                                and then random bytes, 1 to 2000 in all; prints "DONE <made>
                                <refused>" (the unix counterpart of the RPC tests' tcp_burst.py)
  QUIT                          end (so does the end of standard input), closing everything
"""

import argparse
import errno
import os
import random
import select
import socket
import struct
import sys
import threading
import time

MAX_BURST_BYTES = 2000
SLOW_PERIOD_S = 1.0
STUCK_S = 1.0
SMALL_BUFFER = 4096


def error_name(error):
    return errno.errorcode.get(error.errno or 0, str(error))


def data_of(text):
    return b"" if text == "-" else bytes.fromhex(text)


class Peer:
    def __init__(self, timeout_ms):
        self.timeout = timeout_ms / 1000.0
        self.held = []
        self.stop = threading.Event()

    def open(self, target, small_buffers=False):
        kind, _, where = target.partition(":")
        if kind == "unix":
            connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            address = where
        else:
            connection = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            address = ("127.0.0.1", int(where))
        if small_buffers:
            # Small buffers on this side fill at once, so the server's own sends are what stalls.
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, SMALL_BUFFER)
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, SMALL_BUFFER)
        if kind == "unix":
            # A blocking connect waits for room in a full backlog, as a client would; the send
            # time-out bounds that wait.
            seconds = int(self.timeout)
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_SNDTIMEO,
                                  struct.pack("ll", seconds, int((self.timeout - seconds) * 1e6)))
        else:
            connection.settimeout(self.timeout)
        try:
            connection.connect(address)
        except OSError:
            connection.close()
            raise
        connection.settimeout(self.timeout)
        return connection

    def hold(self, target, count, data):
        opened = refused = 0
        for _ in range(count):
            try:
                connection = self.open(target)
                if data:
                    connection.sendall(data)
            except OSError:
                refused += 1
                continue
            self.held.append(connection)
            opened += 1
        return "HELD %d %d" % (opened, refused)

    def slow(self, target, data):
        try:
            connection = self.open(target)
        except OSError as error:
            return "REFUSED " + error_name(error)
        self.held.append(connection)

        def trickle():
            index = 0
            # The peer's own pace: one byte a second is what it is to send.
            while not self.stop.wait(SLOW_PERIOD_S):
                try:
                    connection.send(data[index:index + 1])
                except OSError:
                    return
                index = (index + 1) % len(data)

        threading.Thread(target=trickle, daemon=True).start()
        return "SLOW"

    def send(self, target, data, end):
        try:
            connection = self.open(target)
        except OSError as error:
            return "REFUSED " + error_name(error)
        got = b""
        deadline = time.monotonic() + self.timeout
        try:
            try:
                connection.sendall(data)
            except OSError:
                pass  # refused mid-way: what the server answered is still read
            while not (end == "line" and b"\n" in got):
                left = deadline - time.monotonic()
                if left <= 0:
                    return "TIMEOUT " + got.hex()
                connection.settimeout(left)
                try:
                    chunk = connection.recv(65536)
                except socket.timeout:
                    return "TIMEOUT " + got.hex()
                except OSError:
                    chunk = b""
                if not chunk:
                    break
                got += chunk
        finally:
            connection.close()
        return "GOT " + got.hex()

    def noread(self, target, data):
        try:
            connection = self.open(target, small_buffers=True)
        except OSError as error:
            return "REFUSED " + error_name(error)
        self.held.append(connection)
        connection.setblocking(False)
        stuck = threading.Event()
        progress = {"sent": 0, "closed": False}

        def flood():
            pending = data
            try:
                while not self.stop.is_set():
                    _, writable, _ = select.select([], [connection], [], STUCK_S)
                    if not writable:
                        stuck.set()
                        continue
                    try:
                        count = connection.send(pending)
                    except BlockingIOError:
                        continue
                    progress["sent"] += count
                    pending = pending[count:] or data
            except (OSError, ValueError):
                progress["closed"] = True  # dropped by the server, or closed at the end
                stuck.set()

        # Sent on for the peer's life: a server that takes the connection later still finds
        # requests coming and its replies unread.
        threading.Thread(target=flood, daemon=True).start()
        stuck.wait(self.timeout)
        return "%s %d" % ("CLOSED" if progress["closed"] else "STUCK", progress["sent"])

    def burst(self, target, connections, rounds, seed):
        chance = random.Random(seed)
        made = refused = 0
        for _ in range(rounds):
            opened = []
            for _ in range(connections):
                try:
                    connection = self.open(target)
                    size = chance.randint(1, MAX_BURST_BYTES)
                    connection.sendall(bytes([chance.randint(0x80, 0xFE)]) + os.urandom(size - 1))
                    made += 1
                    opened.append(connection)
                except OSError:
                    refused += 1
            for connection in opened:
                connection.close()
        return "DONE %d %d" % (made, refused)

    def close(self):
        self.stop.set()
        for connection in self.held:
            connection.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--timeout-ms", type=int, default=10000)
    options = parser.parse_args()
    peer = Peer(options.timeout_ms)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        command, arguments = words[0], words[1:]
        if command == "QUIT":
            break
        try:
            if command == "HOLD":
                answer = peer.hold(arguments[0], int(arguments[1]), data_of(arguments[2]))
            elif command == "SLOW":
                answer = peer.slow(arguments[0], data_of(arguments[1]))
            elif command == "FILL":
                data = data_of(arguments[1]) + data_of(arguments[3]) * int(arguments[2]) + data_of(arguments[4])
                answer = peer.send(arguments[0], data, arguments[5])
            elif command == "NOREAD":
                answer = peer.noread(arguments[0], data_of(arguments[1]))
            elif command == "BURST":
                answer = peer.burst(arguments[0], int(arguments[1]), int(arguments[2]), int(arguments[3]))
            else:
                answer = "UNKNOWN " + command
        except (IndexError, ValueError) as error:
            answer = "BAD " + str(error)
        print(answer, flush=True)
    peer.close()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (KeyboardInterrupt, BrokenPipeError):
        sys.exit(1)
