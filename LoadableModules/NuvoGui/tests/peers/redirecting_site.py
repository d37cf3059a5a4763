#!/usr/bin/env python3
"""A local web site whose pages try to take the browser elsewhere, for the display's tests.

It serves on the listening socket it is given as standard input (on 127.0.0.1), and runs a second
server, the "outside" one, at a port of its own on the address given as its argument: one of this
machine's addresses off loopback, which the display's browser must never reach. An address this
machine does not have (a documentation address, where loopback is all there is) gets no server:
the browser must still refuse it. It prints "OUTSIDE <port>" first, then one line per request it
answers: "<server address> <path>" (for example "127.0.0.1 /redirect"), flushed at once.

Pages of the local server (every other path answers 404):
  /index.html      a green page
  /landing         a page reached by /local-redirect
  /local-redirect  HTTP 302 to /landing on the same server
  /redirect        HTTP 302 to the outside server
  /meta            a meta refresh to the outside server
  /script          a script setting the location to the outside server
  /link            a script clicking a link to the outside server
  /popup           a script opening the outside server in a new window
  /frame           an inline frame of the outside server
The outside server answers every path with a small page.
"""

import http.server
import socket
import sys
import threading

LOCK = threading.Lock()


def say(line):
    with LOCK:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def page(body, head=""):
    return ("<!DOCTYPE html><html><head>" + head + "</head><body style='margin:0'>" + body +
            "</body></html>").encode()


class Handler(http.server.BaseHTTPRequestHandler):
    outside = ""  # the outside server's base address, set once it listens

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        say(self.server.server_address[0] + " " + self.path)
        if self.server.server_address[0] != "127.0.0.1":
            self.answer(200, page("outside"))
            return
        target = Handler.outside + self.path
        pages = {
            "/index.html": lambda: self.answer(200, page("", "<style>body{background:#00ff00}</style>")),
            "/landing": lambda: self.answer(200, page("landing")),
            "/local-redirect": lambda: self.answer(302, headers=[("Location", "/landing")]),
            "/redirect": lambda: self.answer(302, headers=[("Location", target)]),
            "/meta": lambda: self.answer(
                200, page("", "<meta http-equiv='refresh' content='0;url=" + target + "'>")),
            "/script": lambda: self.answer(200, page("<script>location.href='" + target + "';</script>")),
            "/link": lambda: self.answer(
                200, page("<a id='away' href='" + target + "'>away</a>"
                          "<script>document.getElementById('away').click();</script>")),
            "/popup": lambda: self.answer(200, page("<script>window.open('" + target + "');</script>")),
            "/frame": lambda: self.answer(200, page("<iframe src='" + target + "'></iframe>")),
        }
        pages.get(self.path, lambda: self.answer(404, page("not found")))()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    local = Server(("127.0.0.1", 0), Handler, bind_and_activate=False)
    local.socket.close()
    local.socket = socket.socket(fileno=sys.stdin.fileno())
    local.server_address = local.socket.getsockname()[:2]
    address = sys.argv[1]
    try:
        outside = Server((address, 0), Handler)
    except OSError:
        outside = None
    port = outside.server_address[1] if outside else 8080
    Handler.outside = "http://%s:%d" % (address, port)
    say("OUTSIDE %d" % port)
    if outside:
        threading.Thread(target=outside.serve_forever, daemon=True).start()
    local.serve_forever()


if __name__ == "__main__":
    main()
