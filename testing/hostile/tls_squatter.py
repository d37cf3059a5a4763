#!/usr/bin/env python3
"""A TLS server that takes a port on 127.0.0.1 in place of the one a client means to reach, with a
certificate of its own for 127.0.0.1 (made with openssl in a private temporary folder).

Arguments: the port. Prints "PORT <n>" once it listens, then for each connection "ACCEPT", and
"REFUSED <reason>" when the handshake fails or "DATA <hex>" for each piece of application data
received. Ends with its standard input.
"""

import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading


def certificate(folder):
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


LOCK = threading.Lock()


def say(line):
    with LOCK:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def serve(context, connection):
    connection.settimeout(30)
    try:
        tls = context.wrap_socket(connection, server_side=True)
    except (ssl.SSLError, OSError) as error:
        say("REFUSED " + (getattr(error, "reason", None) or str(error)).replace("\n", " "))
        connection.close()
        return
    with tls:
        while True:
            try:
                data = tls.recv(4096)
            except (ssl.SSLError, OSError):
                return
            if not data:
                return
            say("DATA " + data.hex())


def main():
    port = int(sys.argv[1])
    # /tmp: the test's own temporary folder may be closed to this user.
    with tempfile.TemporaryDirectory(dir="/tmp") as folder:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*certificate(folder))
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)

    def accept():
        while True:
            connection, _ = listener.accept()
            say("ACCEPT")
            threading.Thread(target=serve, args=(context, connection), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    say("PORT %d" % listener.getsockname()[1])
    sys.stdin.read()


if __name__ == "__main__":
    main()
