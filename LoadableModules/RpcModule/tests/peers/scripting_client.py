#!/usr/bin/env python3
"""A client of the scripting interface (a plain TCP socket), driven by lines on standard input.

Commands (bytes as hexadecimal):
  CONNECT         connect; prints "CONNECTED" or "REFUSED <errno name>"
  SEND <hex>      send the bytes; prints "SENT"
  BIG <count>     send the start of a request with a string of that many bytes that never ends;
                  prints "SENT" (or "ERROR <errno name>" when the server closed meanwhile)
  RECV            read one response (a JSON object whose braces balance outside strings); prints
                  "REPLY <hex>", "CLOSED <hex of what came>" when the server closed first, or
                  "TIMEOUT <hex of what came>"
  CLOSE           close the connection; prints "CLOSED"
  QUIT            end
"""

import argparse
import errno
import socket
import sys
import time


class Framer:
    """Counts braces outside strings, as the server frames requests."""

    def __init__(self):
        self.depth = 0
        self.seen = False
        self.in_string = False
        self.escape = False

    def feed(self, byte):
        if self.in_string:
            if self.escape:
                self.escape = False
            elif byte == 0x5C:
                self.escape = True
            elif byte == 0x22:
                self.in_string = False
        elif byte == 0x22:
            self.in_string = True
        elif byte == 0x7B:
            self.depth += 1
            self.seen = True
        elif byte == 0x7D:
            self.depth -= 1
        return self.seen and self.depth == 0


class Client:
    def __init__(self, options):
        self.options = options
        self.socket = None
        self.pending = b""

    def connect(self):
        self.close()
        connection = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        connection.settimeout(self.options.timeout_ms / 1000.0)
        try:
            connection.connect((self.options.host, self.options.port))
        except OSError as error:
            connection.close()
            return "REFUSED " + errno.errorcode.get(error.errno, str(error.errno))
        self.socket = connection
        return "CONNECTED"

    def send(self, data):
        self.socket.sendall(data)
        return "SENT"

    def receive(self):
        framer = Framer()
        got = b""
        data = self.pending
        self.pending = b""
        deadline = time.monotonic() + self.options.timeout_ms / 1000.0
        while True:
            for index, byte in enumerate(data):
                got += bytes([byte])
                if framer.feed(byte):
                    self.pending = data[index + 1:]
                    return "REPLY " + got.hex()
            left = deadline - time.monotonic()
            if left <= 0:
                return "TIMEOUT " + got.hex()
            self.socket.settimeout(left)
            try:
                data = self.socket.recv(65536)
            except socket.timeout:
                return "TIMEOUT " + got.hex()
            except ConnectionResetError:
                data = b""
            if not data:
                return "CLOSED " + got.hex()

    def close(self):
        if self.socket is not None:
            self.socket.close()
            self.socket = None
        return "CLOSED"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--timeout-ms", type=int, default=5000)
    options = parser.parse_args()
    client = Client(options)
    for line in sys.stdin:
        command, _, argument = line.strip().partition(" ")
        if command == "QUIT":
            break
        try:
            if command == "CONNECT":
                answer = client.connect()
            elif command == "SEND":
                answer = client.send(bytes.fromhex(argument))
            elif command == "BIG":
                answer = client.send(b'{"method":"reverseString","id":1,"params":["' + b"a" * int(argument))
            elif command == "RECV":
                answer = client.receive()
            elif command == "CLOSE":
                answer = client.close()
            else:
                answer = "UNKNOWN " + command
        except OSError as error:
            answer = "ERROR " + errno.errorcode.get(error.errno or 0, str(error))
        print(answer, flush=True)
    client.close()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (KeyboardInterrupt, BrokenPipeError):
        sys.exit(1)
