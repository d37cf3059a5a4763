#!/usr/bin/env python3
"""Bursts of short TCP connections carrying random bytes, as a hostile local peer sends them.

Each round opens --connections connections to 127.0.0.1 on each --port in turn, writes on each
one its bytes and closes them all. With --kind old the bytes start with one in 0x80-0xFE (libzmq
takes the peer for ZMTP 1.0) and are 1 to --max-bytes long in all; with --kind zmtp3 they are a
ZMTP 3.0 NULL greeting, sometimes a READY command, then random bytes. Prints
"DONE <connections made> <refused>" after --rounds rounds; --seed makes the bytes repeatable.
"""

import argparse
import random
import socket
import sys

SIGNATURE = b"\xff" + b"\0" * 8 + b"\x7f"
NULL_GREETING = SIGNATURE + b"\x03\x00" + b"NULL" + b"\0" * 16 + b"\0" + b"\0" * 31
READY_BODY = b"\x05READY\x0bSocket-Type\x00\x00\x00\x03REQ"
READY = b"\x04" + bytes([len(READY_BODY)]) + READY_BODY


def connection_bytes(chance, kind, max_bytes):
    noise = bytes(chance.getrandbits(8) for _ in range(chance.randint(1, max_bytes)))
    if kind == "old":
        return bytes([chance.randint(0x80, 0xFE)]) + noise[1:]
    return NULL_GREETING + (READY if chance.random() < 0.5 else b"") + noise


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, action="append", required=True)
    parser.add_argument("--kind", choices=("old", "zmtp3"), default="old")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--connections", type=int, default=100)
    parser.add_argument("--max-bytes", type=int, default=2000)
    parser.add_argument("--seed", type=int)
    options = parser.parse_args()
    chance = random.Random(options.seed)
    made = refused = 0
    for _ in range(options.rounds):
        for port in options.port:
            held = []
            for _ in range(options.connections):
                peer = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                peer.settimeout(5)
                try:
                    peer.connect(("127.0.0.1", port))
                    peer.sendall(connection_bytes(chance, options.kind, options.max_bytes))
                    made += 1
                except OSError:
                    refused += 1
                held.append(peer)
            for peer in held:
                peer.close()
    print("DONE %d %d" % (made, refused), flush=True)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (KeyboardInterrupt, BrokenPipeError):
        sys.exit(1)
