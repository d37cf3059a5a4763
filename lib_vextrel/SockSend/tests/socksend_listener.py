#!/usr/bin/env python3
"""Loopback listeners for the socket-send tests.

Listens on as many ephemeral loopback ports as asked, plus one port that is bound and closed
again (nothing listens there). Prints "ports <refused> <p1> <p2> ..." once, then one line per
event: "open <port> <n>", "data <port> <n> <hex>", "closed <port> <n>", where n counts the
connections of that port from 1. Ends when standard input closes.
"""
import selectors
import socket
import sys


def main():
    count = int(sys.argv[1])
    sel = selectors.DefaultSelector()
    closed_probe = socket.socket()
    closed_probe.bind(("127.0.0.1", 0))
    refused = closed_probe.getsockname()[1]
    closed_probe.close()
    ports = []
    for _ in range(count):
        server = socket.socket()
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind(("127.0.0.1", 0))
        server.listen(16)
        port = server.getsockname()[1]
        ports.append(port)
        sel.register(server, selectors.EVENT_READ, ("server", port))
    sel.register(sys.stdin, selectors.EVENT_READ, ("stdin", 0))
    print("ports", refused, *ports, flush=True)
    connections = {}
    while True:
        for key, _ in sel.select():
            kind, port = key.data[0], key.data[1]
            if kind == "stdin":
                if not sys.stdin.readline():
                    return
            elif kind == "server":
                conn, _ = key.fileobj.accept()
                connections[port] = connections.get(port, 0) + 1
                n = connections[port]
                print("open", port, n, flush=True)
                sel.register(conn, selectors.EVENT_READ, ("conn", port, n))
            else:
                n = key.data[2]
                data = key.fileobj.recv(65536)
                if data:
                    print("data", port, n, data.hex(), flush=True)
                else:
                    sel.unregister(key.fileobj)
                    key.fileobj.close()
                    print("closed", port, n, flush=True)


if __name__ == "__main__":
    main()
