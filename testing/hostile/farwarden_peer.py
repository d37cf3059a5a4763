#!/usr/bin/env python3
"""Hostile peers of the console tool's JSON-RPC port on 127.0.0.1, as another local user runs them.

hold: --peers connections that never authenticate: each sends --send (hexadecimal, may be empty)
    once after it connects, and is connected again at once whenever the tool drops it. Prints
    "READY" once every one has connected the first time, and after its standard input ends (or
    says STOP) "DONE <connections made> <drops>".
burst: --count short connections paced at --rate a second; each sends a request without the
    credential, random bytes or nothing, and closes, one in three with a reset. Prints
    "DONE <connections made> <refused>".
"""

import argparse
import random
import selectors
import socket
import struct
import sys
import time

REQUEST = b'{"id":1,"method":"farwarden.getVersion","params":[]}'


def connect(port):
    peer = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    peer.settimeout(5)
    peer.connect(("127.0.0.1", port))
    peer.setblocking(False)
    return peer


def hold(options):
    first = bytes.fromhex(options.send)
    chooser = selectors.DefaultSelector()
    made = drops = 0
    missing = options.peers  # connections to open (again)

    def open_missing():
        nonlocal made, missing
        while missing > 0:
            try:
                peer = connect(options.port)
            except OSError:
                return  # the listener is gone or full: tried again shortly
            missing -= 1
            made += 1
            if first:
                try:
                    peer.send(first)
                except OSError:
                    pass  # dropped already: seen as the end of its stream below
            chooser.register(peer, selectors.EVENT_READ, "peer")

    open_missing()
    while missing > 0:
        time.sleep(0.01)  # the listener is not up yet
        open_missing()
    chooser.register(sys.stdin, selectors.EVENT_READ, "stdin")
    print("READY", flush=True)
    while True:
        for key, _ in chooser.select(0.01 if missing > 0 else None):
            if key.data == "stdin":
                line = sys.stdin.readline()
                if not line or line.strip() == "STOP":
                    print("DONE %d %d" % (made, drops), flush=True)
                    return 0
                continue
            peer = key.fileobj
            try:
                if peer.recv(65536):
                    continue  # a refusal's text: the close follows
            except BlockingIOError:
                continue
            except OSError:
                pass
            chooser.unregister(peer)
            peer.close()
            drops += 1
            missing += 1
        open_missing()


def burst(options):
    chance = random.Random(options.seed)
    made = refused = 0
    start = time.monotonic()
    for i in range(options.count):
        delay = start + i / options.rate - time.monotonic()
        if delay > 0:
            time.sleep(delay)  # the peer's own pace
        try:
            peer = connect(options.port)
        except OSError:
            refused += 1
            continue
        made += 1
        kind = i % 3
        try:
            if kind == 0:
                peer.send(REQUEST)
            elif kind == 1:
                peer.send(bytes(chance.getrandbits(8) for _ in range(chance.randint(1, 200))))
            # A reset in place of a close for one in three.
            if (i // 3) % 3 == 0:
                peer.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
        peer.close()
    print("DONE %d %d" % (made, refused), flush=True)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    modes = parser.add_subparsers(dest="mode", required=True)
    holding = modes.add_parser("hold")
    holding.add_argument("--port", type=int, required=True)
    holding.add_argument("--peers", type=int, default=100)
    holding.add_argument("--send", default="")
    bursting = modes.add_parser("burst")
    bursting.add_argument("--port", type=int, required=True)
    bursting.add_argument("--count", type=int, default=3000)
    bursting.add_argument("--rate", type=float, default=250)
    bursting.add_argument("--seed", type=int, default=1)
    options = parser.parse_args()
    return hold(options) if options.mode == "hold" else burst(options)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (KeyboardInterrupt, BrokenPipeError):
        sys.exit(1)
