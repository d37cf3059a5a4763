#!/usr/bin/env python3
"""A PC diagnostics tool on loopback for the link's tests.

Prints "port N", accepts one terminal connection at a time and reports every terminal message as a
line on stdout:
  versionbytes <hex>          TX_VERSION, the whole message
  version <serial>            TX_VERSION (after its bytes)
  reqconfig                   TX_REQ_CONFIG
  reqack                      TX_REQ_ACK
  rxack <type hex>            TX_RX_ACK
  packet <type> <seq> <hex>   TX_DATA.. packets (type a2..a5), payload in hex
  file <name> <tag> <chunks> <reported crc> <computed crc> <size> <bytes>   after a file's last chunk
  closed                      the terminal closed the connection
Commands on stdin, one a line: "send <hex>" writes the bytes to the terminal, "ack" acknowledges
every packet so far, "autoack on|off", "close" drops the connection.
"""
import binascii
import select
import socket
import struct
import sys


def crc16(data):
    # CRC-16, polynomial 0x8005, most significant bit first, from 0: its own table, independent
    # of the terminal's code.
    table = []
    for byte in range(256):
        crc = byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) if crc & 0x8000 else (crc << 1)
        table.append(crc & 0xFFFF)
    crc = 0
    for b in data:
        crc = ((crc << 8) & 0xFFFF) ^ table[((crc >> 8) ^ b) & 0xFF]
    return crc


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    say("port %d" % listener.getsockname()[1])
    conn = None
    buf = b""
    autoack = False
    last_seq = None
    files = {}
    stdin = sys.stdin
    while True:
        watched = [listener, stdin] + ([conn] if conn else [])
        ready, _, _ = select.select(watched, [], [], 30)
        if not ready:
            continue
        if listener in ready:
            if conn:
                conn.close()
            conn, _ = listener.accept()
            buf = b""
        if stdin in ready:
            line = stdin.readline()
            if not line:
                return
            words = line.split()
            if not words:
                continue
            if words[0] == "send" and conn:
                conn.sendall(binascii.unhexlify(words[1]))
            elif words[0] == "ack" and conn and last_seq is not None:
                conn.sendall(bytes([0xD0, 0xA2, last_seq]))
            elif words[0] == "autoack":
                autoack = words[1] == "on"
            elif words[0] == "close" and conn:
                conn.close()
                conn = None
        if conn and conn in ready:
            data = conn.recv(65536)
            if not data:
                say("closed")
                conn.close()
                conn = None
                continue
            buf += data
            while buf:
                kind = buf[0]
                if kind == 0xA1:
                    end = buf.find(b"\0", 4)
                    if end < 0 or len(buf) < end + 5:
                        break
                    tend = buf.find(b"\0", end + 5)
                    if tend < 0:
                        break
                    say("versionbytes %s" % binascii.hexlify(buf[:tend + 1]).decode())
                    say("version %s" % buf[4:end].decode("utf-8", "replace"))
                    buf = buf[tend + 1:]
                elif kind in (0xAA, 0xAF):
                    say("reqconfig" if kind == 0xAA else "reqack")
                    buf = buf[1:]
                elif kind == 0xA0:
                    if len(buf) < 2:
                        break
                    say("rxack %02x" % buf[1])
                    buf = buf[2:]
                elif 0xA2 <= kind <= 0xA5:
                    if len(buf) < 4:
                        break
                    seq = buf[1]
                    (length,) = struct.unpack("<H", buf[2:4])
                    if len(buf) < 4 + length:
                        break
                    payload = buf[4:4 + length]
                    buf = buf[4 + length:]
                    last_seq = seq
                    say("packet %02x %d %s" % (kind, seq, binascii.hexlify(payload).decode()))
                    if kind == 0xA5:
                        name = payload[:128].split(b"\0")[0].decode()
                        crc, size, count, number = struct.unpack("<IIII", payload[128:144])
                        tag = payload[144]
                        chunk = payload[149:149 + count]
                        got = files.setdefault(name, [])
                        got.append(chunk)
                        if sum(len(c) for c in got) >= size:
                            whole = b"".join(got)
                            say("file %s %d %d %04x %04x %d %s" % (name, tag, len(got), crc & 0xFFFF,
                                                                 crc16(whole), size,
                                                                 binascii.hexlify(whole).decode()))
                            del files[name]
                    if autoack:
                        conn.sendall(bytes([0xD0, kind, seq]))
                else:
                    say("unknown %02x" % kind)
                    buf = buf[1:]


if __name__ == "__main__":
    main()
