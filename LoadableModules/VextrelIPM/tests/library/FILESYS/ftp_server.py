"""A loopback FTP server for the FTP tests: serves a folder on the listening socket it gets as
standard input. Users: "writer" (password "pw", may store), "reader" (password "pw", may not) and
"other" (password "s3cret-Word", may store). With "stall" after the folder, every download stops
sending after its first block and keeps the data connection open; with "cut", every download
closes its data connection after its first block ("426"); with "shorten", every stored file loses
the last byte of each block written."""
import logging
import os
import socket
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


class StallingDTPHandler(DTPHandler):
    """Sends the first block of a download, then nothing more."""

    stalled = False

    def initiate_send(self):
        if self.stalled:
            return
        if self.tot_bytes_sent > 0:
            self.stalled = True
            return
        super().initiate_send()

    def writable(self):
        return not self.stalled and super().writable()


class CuttingDTPHandler(DTPHandler):
    """Sends the first block of a download, then breaks the data connection off."""

    def initiate_send(self):
        if self.tot_bytes_sent > 0:
            self.handle_close()
            return
        super().initiate_send()


class ShorteningFile:
    """A stored file that drops the last byte of every block written to it."""

    def __init__(self, file):
        self._file = file

    def write(self, data):
        self._file.write(data[:-1])
        return len(data)

    def __getattr__(self, name):
        return getattr(self._file, name)


class ShorteningFS(AbstractedFS):
    def open(self, filename, mode):
        file = super().open(filename, mode)
        return ShorteningFile(file) if "w" in mode or "a" in mode else file


def main():
    home = sys.argv[1]
    authorizer = DummyAuthorizer()
    authorizer.add_user("writer", "pw", home, perm="elradfmw")
    authorizer.add_user("reader", "pw", home, perm="elr")
    authorizer.add_user("other", "s3cret-Word", home, perm="elradfmw")
    handler = FTPHandler
    if len(sys.argv) > 2 and sys.argv[2] == "stall":
        handler.dtp_handler = StallingDTPHandler
    if len(sys.argv) > 2 and sys.argv[2] == "cut":
        handler.dtp_handler = CuttingDTPHandler
    if len(sys.argv) > 2 and sys.argv[2] == "shorten":
        handler.abstracted_fs = ShorteningFS
    handler.authorizer = authorizer
    handler.auth_failed_timeout = 0  # a refused login answers at once
    handler.use_sendfile = False  # downloads go block by block
    logging.basicConfig(level=logging.INFO, stream=sys.stderr)
    # A descriptor of its own: the server loop takes descriptor 0 for none.
    listener = socket.socket(fileno=os.dup(sys.stdin.fileno()))
    os.close(sys.stdin.fileno())
    server = FTPServer(listener, handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
