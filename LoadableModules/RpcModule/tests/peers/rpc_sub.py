#!/usr/bin/env python3
"""A subscriber to the RPC server's notifications (a ZeroMQ SUB socket).

Subscribes to each --prefix, prints "READY", then "MSG <hex>" for every message it receives,
until its standard input closes.
"""

import argparse
import sys

import zmq


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--endpoint", required=True)
    parser.add_argument("--prefix", action="append", default=[])
    options = parser.parse_args()

    context = zmq.Context()
    socket = context.socket(zmq.SUB)
    socket.setsockopt(zmq.LINGER, 0)
    for prefix in options.prefix:
        socket.setsockopt(zmq.SUBSCRIBE, prefix.encode())
    socket.connect(options.endpoint)
    poller = zmq.Poller()
    poller.register(socket, zmq.POLLIN)
    poller.register(sys.stdin, zmq.POLLIN)
    print("READY", flush=True)
    while True:
        ready = dict(poller.poll())
        if socket in ready:
            print("MSG " + socket.recv().hex(), flush=True)
        elif ready:
            if not sys.stdin.readline():
                break
    socket.close(0)
    context.term()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (KeyboardInterrupt, BrokenPipeError):
        sys.exit(1)
