#!/usr/bin/env python3
"""A misbehaving client of the scripting interface (a plain TCP socket).

Modes:
  idle             connect and send nothing
  blanks           connect and send one blank every --every-ms milliseconds
  unread           connect with a small receive buffer and send --count "reverseString" requests
                   of --size bytes each, never reading a reply

Prints "CONNECTED" once connected (or "REFUSED <errno name>"). In the modes idle and blanks it
then prints "CLOSED <milliseconds since the connect>" when the server closes the connection, or
"TIMEOUT" when --bound-ms passes first, and ends. In the mode unread it prints "SENT" once every
request is sent (it may never be, as the server stops reading) and ends when its standard input
closes.
"""

import argparse
import errno
import select
import socket
import sys
import threading
import time

SMALL_RECEIVE_BUFFER = 4096


def connect(options, receive_buffer=0):
    connection = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if receive_buffer:
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    try:
        connection.connect((options.host, options.port))
    except OSError as error:
        connection.close()
        print("REFUSED " + errno.errorcode.get(error.errno, str(error.errno)), flush=True)
        return None
    print("CONNECTED", flush=True)
    return connection


def hold(connection, options):
    """Idle or trickling until the server closes the connection or the bound passes."""
    start = time.monotonic()
    deadline = start + options.bound_ms / 1000.0
    every = options.every_ms / 1000.0 if options.mode == "blanks" else None
    next_blank = start + every if every else None
    while True:
        now = time.monotonic()
        if now >= deadline:
            print("TIMEOUT", flush=True)
            return
        wait = deadline - now
        if next_blank is not None:
            wait = max(0.0, min(wait, next_blank - now))
        readable, _, _ = select.select([connection], [], [], wait)
        if readable:
            try:
                data = connection.recv(65536)
            except ConnectionResetError:
                data = b""
            if not data:
                print("CLOSED %d" % ((time.monotonic() - start) * 1000), flush=True)
                return
            continue
        if next_blank is not None and time.monotonic() >= next_blank:
            try:
                connection.sendall(b" ")
            except OSError:
                pass  # closed meanwhile: the next read says so
            next_blank += every


def flood(connection, options):
    text = b"a" * options.size
    request = b'{"method":"reverseString","id":1,"params":["' + text + b'"]}'

    def send_all():
        try:
            for _ in range(options.count):
                connection.sendall(request)
            print("SENT", flush=True)
        except OSError:
            pass  # the server dropped the connection, or the host ended

    threading.Thread(target=send_all, daemon=True).start()
    sys.stdin.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("mode", choices=["idle", "blanks", "unread"])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--bound-ms", type=int, default=10000)
    parser.add_argument("--every-ms", type=int, default=1000)
    parser.add_argument("--count", type=int, default=8)
    parser.add_argument("--size", type=int, default=1000000)
    options = parser.parse_args()
    connection = connect(options, SMALL_RECEIVE_BUFFER if options.mode == "unread" else 0)
    if connection is None:
        return 1
    try:
        if options.mode == "unread":
            flood(connection, options)
        else:
            hold(connection, options)
    finally:
        connection.close()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (KeyboardInterrupt, BrokenPipeError):
        sys.exit(1)
