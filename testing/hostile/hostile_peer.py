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
                                <refused>"
  FLOOD <target> <count> <rate> <seconds> <texts> <end>
                                count short connections, one after the other, at most rate a
                                second and none begun past seconds; connection i sends the
                                (i mod n)-th of the n comma-separated texts, each hexadecimal, "-"
                                (nothing) or "junk" (1 to 64 random bytes, the first in 0x80-0xFE:
                                no command byte of any surface), then closes; with end "resets"
                                one in three closes with a reset (across the texts), with "close"
                                none; prints "DONE <made> <refused>"
  CHURN <target> <count> <hex>  keep count connections open, each sent the bytes (none: idle) and
                                opened again at once whenever the server closes it (or refuses
                                it), for as long as the peer runs; prints "CHURN <opened>
                                <refused>" once the first count have been tried
  CHURNED <drops> <ms>          waits until the servers have closed at least that many of the
                                CHURN connections, at most ms; prints "CHURNED <opened> <closed>"
                                (totals over every CHURN so far)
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
MAX_JUNK_BYTES = 64
SLOW_PERIOD_S = 1.0
STUCK_S = 1.0
SMALL_BUFFER = 4096
# A churning connection that could not be opened is tried again after this.
REOPEN_PAUSE_S = 0.01
# How often a churning thread looks at the end of the peer.
CHURN_TICK_S = 0.1


def error_name(error):
    return errno.errorcode.get(error.errno or 0, str(error))


def data_of(text):
    return b"" if text == "-" else bytes.fromhex(text)


class Peer:
    def __init__(self, timeout_ms):
        self.timeout = timeout_ms / 1000.0
        self.held = []
        self.stop = threading.Event()
        self.churned = threading.Condition()
        self.churn_opened = 0
        self.churn_closed = 0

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

    def flood(self, target, count, rate, seconds, texts, end):
        if end not in ("close", "resets"):
            raise ValueError("end " + end)
        # None: junk, made anew for each connection.
        fixed = [None if text == "junk" else data_of(text) for text in texts]
        made = refused = 0
        start = time.monotonic()
        for index in range(count):
            now = time.monotonic()
            if now >= start + seconds:
                break  # a loaded machine's listeners may not keep up
            # The peer's own pace: connection i is opened no earlier than i / rate seconds in.
            pause = start + index / rate - now
            if pause > 0:
                time.sleep(pause)
            data = fixed[index % len(fixed)]
            if data is None:
                data = bytes([random.randint(0x80, 0xFE)]) + os.urandom(random.randint(1, MAX_JUNK_BYTES) - 1)
            try:
                connection = self.open(target)
            except OSError:
                refused += 1
                continue
            made += 1
            try:
                if data:
                    connection.sendall(data)
                if end == "resets" and (index // len(fixed)) % 3 == 0:
                    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            except OSError:
                pass  # dropped by the server already: it was made all the same
            finally:
                connection.close()
        return "DONE %d %d" % (made, refused)

    def churn(self, target, count, data):
        def reopen():
            try:
                connection = self.open(target)
            except OSError:
                return None
            try:
                if data:
                    connection.sendall(data)
            except OSError:
                connection.close()  # closed already: counted as a drop
                with self.churned:
                    self.churn_opened += 1
                    self.churn_closed += 1
                    self.churned.notify_all()
                return None
            with self.churned:
                self.churn_opened += 1
            return connection

        slots = [reopen() for _ in range(count)]
        opened = sum(1 for connection in slots if connection is not None)

        def dropped(connection):
            connection.close()
            with self.churned:
                self.churn_closed += 1
                self.churned.notify_all()

        def keep():
            while not self.stop.is_set():
                for index, connection in enumerate(slots):
                    if connection is None:
                        slots[index] = reopen()
                live = [connection for connection in slots if connection is not None]
                pause = CHURN_TICK_S if len(live) == len(slots) else REOPEN_PAUSE_S
                if not live:
                    self.stop.wait(pause)
                    continue
                for connection in select.select(live, [], [], pause)[0]:
                    try:
                        closed = not connection.recv(65536)
                    except OSError:
                        closed = True
                    if closed:
                        slots[slots.index(connection)] = None
                        dropped(connection)
            for connection in slots:
                if connection is not None:
                    connection.close()

        threading.Thread(target=keep, daemon=True).start()
        return "CHURN %d %d" % (opened, count - opened)

    def wait_churned(self, drops, timeout_ms):
        with self.churned:
            self.churned.wait_for(lambda: self.churn_closed >= drops, timeout_ms / 1000.0)
            return "CHURNED %d %d" % (self.churn_opened, self.churn_closed)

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
            elif command == "FLOOD":
                answer = peer.flood(arguments[0], int(arguments[1]), float(arguments[2]), float(arguments[3]),
                                    arguments[4].split(","), arguments[5])
            elif command == "CHURN":
                answer = peer.churn(arguments[0], int(arguments[1]), data_of(arguments[2]))
            elif command == "CHURNED":
                answer = peer.wait_churned(int(arguments[0]), int(arguments[1]))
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
