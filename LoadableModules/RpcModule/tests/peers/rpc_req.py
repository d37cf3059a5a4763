#!/usr/bin/env python3
"""A JSON-RPC client of the RPC server (a ZeroMQ REQ socket), driven by lines on standard input.

Commands (bytes as hexadecimal):
  SEND <hex> [ms] send one request; prints "REPLY <hex>" or, when no reply comes within the
                  time-out (ms, else --timeout-ms), "TIMEOUT" (the socket is then made afresh)
  BIG <count> [ms] send a request of that many bytes; answers as SEND
  LEAVE <hex>     send one request and close the socket without waiting for its reply (the
                  request still goes out); "LEFT"
  QUIT            end
It prints "READY" once connected. With --server-key the socket is a CURVE client; its own key
pair comes from --public and --secret (Z85 texts). --make-keys DIR writes key pairs instead:
DIR/<name>.public and DIR/<name>.secret for the names server, client and stranger, the secret
keys readable by their owner only (the server refuses a secret key file others may read).
"""

import argparse
import os
import sys

import zmq


def read_key(path):
    with open(path, "rb") as stream:
        return stream.read().strip()


def make_keys(folder):
    for name in ("server", "client", "stranger"):
        public, secret = zmq.curve_keypair()
        for suffix, key, mode in (("public", public, 0o644), ("secret", secret, 0o600)):
            path = os.path.join(folder, name + "." + suffix)
            with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode), "wb") as stream:
                os.fchmod(stream.fileno(), mode)
                stream.write(key)
    return 0


class Client:
    def __init__(self, context, options):
        self.context = context
        self.options = options
        self.socket = None
        self.connect()

    def connect(self):
        socket = self.context.socket(zmq.REQ)
        socket.setsockopt(zmq.LINGER, 0)
        if self.options.server_key:
            socket.curve_serverkey = read_key(self.options.server_key)
            socket.curve_publickey = read_key(self.options.public)
            socket.curve_secretkey = read_key(self.options.secret)
        socket.connect(self.options.endpoint)
        self.socket = socket

    def renew(self, linger_ms=0):
        self.socket.close(linger_ms)
        self.connect()

    def request(self, data, timeout_ms):
        self.socket.send(data)
        if self.socket.poll(timeout_ms or self.options.timeout_ms, zmq.POLLIN):
            return "REPLY " + self.socket.recv().hex()
        self.renew()
        return "TIMEOUT"

    def leave(self, data):
        # The request still goes out (linger), the reply finds the socket gone.
        self.socket.send(data)
        self.renew(linger_ms=5000)
        return "LEFT"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--endpoint")
    parser.add_argument("--server-key")
    parser.add_argument("--public")
    parser.add_argument("--secret")
    parser.add_argument("--timeout-ms", type=int, default=5000)
    parser.add_argument("--make-keys")
    options = parser.parse_args()
    if options.make_keys:
        return make_keys(options.make_keys)
    if not options.endpoint:
        parser.error("--endpoint is needed")

    context = zmq.Context()
    client = Client(context, options)
    print("READY", flush=True)
    for line in sys.stdin:
        command, _, rest = line.strip().partition(" ")
        argument, _, timeout = rest.partition(" ")
        timeout_ms = int(timeout) if timeout else 0
        if command == "QUIT":
            break
        if command == "SEND":
            answer = client.request(bytes.fromhex(argument), timeout_ms)
        elif command == "BIG":
            answer = client.request(b"x" * int(argument), timeout_ms)
        elif command == "LEAVE":
            answer = client.leave(bytes.fromhex(argument))
        else:
            answer = "UNKNOWN " + command
        print(answer, flush=True)
    client.socket.close(0)
    context.term()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (KeyboardInterrupt, BrokenPipeError):
        sys.exit(1)
