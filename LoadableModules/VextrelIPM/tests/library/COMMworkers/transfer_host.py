"""Loopback host computers for the socket transfer tests. The listening socket comes as standard
input; every byte received is appended to the log file (argv[2]).

  odr LOG LENGTH CONFIRM      read LENGTH bytes per connection, answer the byte CONFIRM (hex, or
                              "-" for none), then read to the end
  lut LOG ANSWER              read a request up to its LF, send the bytes of the file ANSWER
  drop LOG                    read a request, send a line without the empty line, close
  part LOG                    read a request, send PART_ANSWER (no empty line), then hold the
                              connection until the terminal closes it
  csocket LOG NEGOTIATE       one kept connection (after "PORT-n" negotiation when NEGOTIATE is 1,
                              or the 9-byte answer "PORT-1\\n\\n\\n" when it is "short"); per request
                              line: "ODR..." answers 0xAA, "LUT..." a two-line answer, "SPLIT..." the
                              same with its CR LF CR LF ending split over two sends, "DROP..." half an
                              answer and a close, "PART..." PART_ANSWER and nothing more, "HOLD..."
                              nothing
"""
import os
import socket
import sys
import time

# The first 4 KiB of an answer: more than a receive buffers before it writes, no ending.
PART_ANSWER = b"PART OF AN ANSWER\r\n" * 216


def log(data):
    with open(sys.argv[2], "ab") as out:
        out.write(data)


def receive(conn, size):
    try:
        return conn.recv(size)
    except ConnectionResetError:  # the terminal's abortive close
        return b""


def read_line(conn):
    data = b""
    while not data.endswith(b"\n"):
        chunk = receive(conn, 65536)
        if not chunk:
            return data, False
        data += chunk
    return data, True


def read_to_end(conn):
    while True:
        chunk = receive(conn, 65536)
        if not chunk:
            return
        log(chunk)


def serve_odr(listener, length, confirm):
    while True:
        conn, _ = listener.accept()
        got = b""
        while len(got) < length:
            chunk = conn.recv(65536)
            if not chunk:
                break
            got += chunk
        log(got)
        if confirm != "-":
            conn.sendall(bytes([int(confirm, 16)]))
        read_to_end(conn)
        conn.close()


def serve_lut(listener, answer):
    while True:
        conn, _ = listener.accept()
        request, _ = read_line(conn)
        log(request)
        conn.sendall(answer)
        read_to_end(conn)
        conn.close()


def serve_unfinished(listener, answer, hold):
    """Per connection: the request, then the answer without its empty line; then the close, or
    with hold whatever the terminal still sends until it closes."""
    while True:
        conn, _ = listener.accept()
        request, _ = read_line(conn)
        log(request)
        conn.sendall(answer)
        if hold:
            read_to_end(conn)
        conn.close()


def serve_csocket(listener, negotiate):
    conn, _ = listener.accept()
    if negotiate in ("1", "short"):
        serial = b""
        while not serial.endswith(b"\n\n"):
            chunk = conn.recv(100)
            if not chunk:
                break
            serial += chunk
        log(b"SERIAL " + serial)
        if negotiate == "short":
            conn.sendall(b"PORT-1\n\n\n")
            conn.close()
            time.sleep(30)
            return
        second = socket.socket()
        second.bind(("127.0.0.1", 0))
        second.listen(1)
        conn.sendall(b"PORT-%d\n\n" % second.getsockname()[1])
        conn.close()
        conn, _ = second.accept()
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    while True:
        request, complete = read_line(conn)
        log(request)
        if not complete:
            log(b"<closed>")
            return
        if request.startswith(b"ODR"):
            conn.sendall(b"\xaa")
        elif request.startswith(b"LUT"):
            conn.sendall(b"ONE\r\nTWO\r\n\r\n")
        elif request.startswith(b"SPLIT"):
            conn.sendall(b"ONE\r\nTWO\r\n\r")
            time.sleep(0.3)
            conn.sendall(b"\n")
        elif request.startswith(b"PART"):
            conn.sendall(PART_ANSWER)
        elif request.startswith(b"DROP"):
            conn.sendall(b"ONE\r\n")
            conn.close()
            log(b"<dropped>")
            return


def main():
    listener = socket.socket(fileno=os.dup(sys.stdin.fileno()))
    os.close(sys.stdin.fileno())
    mode = sys.argv[1]
    if mode == "odr":
        serve_odr(listener, int(sys.argv[3]), sys.argv[4])
    elif mode == "lut":
        with open(sys.argv[3], "rb") as answer:
            serve_lut(listener, answer.read())
    elif mode == "drop":
        serve_unfinished(listener, b"HALF AN ANSWER\r\n", False)
    elif mode == "part":
        serve_unfinished(listener, PART_ANSWER, True)
    elif mode == "csocket":
        serve_csocket(listener, sys.argv[3])


if __name__ == "__main__":
    main()
