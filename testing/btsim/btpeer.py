#!/usr/bin/env python3
"""A device for the Bluetooth simulator, run by tests as a child process.

Listening roles (scanner, printer, echo, stall) serve a loopback TCP port named as a channel's
port in the device file and print "READY <port>"; each connection prints "CONNECTED <address>"
(the connecting side's preface, "-" without one) and "CLOSED". The inbound role connects to a
record the stack published (read from its state file) with a preface naming --address.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import btsim  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--role", required=True,
                        choices=["scanner", "printer", "echo", "stall", "inbound"])
    parser.add_argument("--port", type=int, default=0, help="TCP port to listen on (0: any)")
    parser.add_argument("--stdin-listener", action="store_true",
                        help="standard input is the listening socket")
    parser.add_argument("--port-file", help="write the listening port here")
    parser.add_argument("--connections", type=int, default=1,
                        help="connections to serve before ending (0: no end)")
    parser.add_argument("--line", action="append", default=[],
                        help="scanner/inbound: bytes to send (escapes \\r \\n \\xNN)")
    parser.add_argument("--line-delay-ms", type=int, default=0)
    parser.add_argument("--close-after", action="store_true",
                        help="close the connection after sending the lines")
    parser.add_argument("--record-file", help="printer: append the bytes received here")
    parser.add_argument("--state-file", help="inbound: the stack's state file")
    parser.add_argument("--address", default="", help="inbound: the preface's address")
    parser.add_argument("--channel", type=int, help="inbound: the record's channel")
    parser.add_argument("--service", help="inbound: the record's service class")
    parser.add_argument("--timeout", type=float, default=10.0)
    options = parser.parse_args()
    if options.role == "inbound":
        if not options.state_file:
            parser.error("--state-file is needed for --role inbound")
        return btsim.inbound(options)
    return btsim.serve(options.role, options)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (KeyboardInterrupt, BrokenPipeError):
        sys.exit(1)
