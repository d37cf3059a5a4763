"""A loopback FTP server for the FTP tests: serves a folder on the listening socket it gets as
standard input. Users: "writer" (password "pw", may store) and "reader" (password "pw", may not)."""
import logging
import os
import socket
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    home = sys.argv[1]
    authorizer = DummyAuthorizer()
    authorizer.add_user("writer", "pw", home, perm="elradfmw")
    authorizer.add_user("reader", "pw", home, perm="elr")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.auth_failed_timeout = 0  # a refused login answers at once
    logging.basicConfig(level=logging.INFO, stream=sys.stderr)
    # A descriptor of its own: the server loop takes descriptor 0 for none.
    listener = socket.socket(fileno=os.dup(sys.stdin.fileno()))
    os.close(sys.stdin.fileno())
    server = FTPServer(listener, handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
