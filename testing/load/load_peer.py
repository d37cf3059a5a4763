#!/usr/bin/env python3
"""A paced load on every remote surface of a running host, with a subscriber to its notifications.

Surfaces and paces (each a thread of its own, paced by the clock, never waiting for another):
  RPC reads        --rpc-rate a second over --rpc-sockets REQ sockets, read-only methods in turn
  scripting        --scripting-rate requests a second, each on a fresh connection
  remote control   a connection every --remote-period-ms, the commands of REMOTE_COMMANDS in turn
  speak_phrase     an RPC speech_out.speak_phrase every --speak-period-ms on a REQ socket of its own
  notifications    one SUB socket subscribed to everything
Every request must be answered within --bound-ms, every speak_phrase phrase must be reported
started and completed by the notifications within --speech-bound-ms of its request, and the
notifications' sequence numbers must follow on one another. The remote-control prompts are
counted ("remote_prompt": the number of the last one taken) for the caller to find in the log.

Lines on standard output: "READY" once the subscriber sees the host's notifications; then
"STAT <json>" every second with the counters so far (see Load.stats); "FAIL <surface> <what>" for
each failure (the first --fail-lines of them; the counters hold them all). Standard input:
"STOP" ends the pacing, lets the requests in flight end within their bound, prints a last
"STAT" and "DONE"; the end of standard input does the same.
"""

import argparse
import json
import os
import socket
import sys
import threading
import time

import zmq

# The read-only RPC methods the load cycles through, with their parameters. get_current_state and
# Operator.Name go through the voice client's state machine.
RPC_READS = [
    ("time.get_time", []),
    ("app_running.get_current_state", []),
    ("env.get_value", ["Operator.Name"]),
    ("maintenance_mode.is_enabled", []),
    ("config_param.is_config_param_set", ["LoggingThreshold"]),
    ("bluetooth.is_enabled", []),
    ("env.get_value", ["Device.Hostname"]),
    ("dravo.is_connected", []),
]
# Scripting requests with the result each must bring (None: any text). getVCState and
# Operator.Name go through the state machine.
SCRIPTING_REQUESTS = [
    ({"method": "addNumbers", "params": [2, 3]}, 5),
    ({"method": "getVCState", "params": []}, None),
    ({"method": "GetEnvironmentValue", "params": ["Operator.Name"]}, None),
]
STAT_PERIOD_S = 1.0
# The remote-control commands in turn: a press of the yellow button (which moves the dialogue
# between two states, each with its prompts), a command that only logs, a prompt handed to the
# dialogue (numbered by its connection; the dialogue may drop it for a press that follows, so it is
# looked for in the log, not in the speech), and again one that only logs. A press every fourth
# connection leaves the speech time for the phrases.
REMOTE_COMMANDS = ["y", "^", "short:SP:", "^"]
REMOTE_PROMPT = "load remote %d"


def now():
    return time.monotonic()


class Load:
    def __init__(self, options, framer):
        self.options = options
        self.framer = framer
        self.bound = options.bound_ms / 1000.0
        self.speech_bound = options.speech_bound_ms / 1000.0
        self.context = zmq.Context()
        self.stopping = threading.Event()
        # Guards the counters and the speech table; waited on for the table's changes.
        self.lock = threading.Condition()
        self.print_lock = threading.Lock()
        self.counters = {}
        self.slowest = {}
        self.failures = 0
        self.speeches = {}  # word -> [requested at, started]
        self.notifications_seen = threading.Event()
        self.listening = threading.Event()  # cleared when nothing more is to be heard

    # --- Reports ------------------------------------------------------------------------------

    def say(self, line):
        with self.print_lock:
            print(line, flush=True)

    def count(self, name):
        with self.lock:
            self.counters[name] = self.counters.get(name, 0) + 1

    def answered(self, surface, seconds):
        with self.lock:
            self.counters[surface] = self.counters.get(surface, 0) + 1
            self.slowest[surface] = max(self.slowest.get(surface, 0.0), seconds)

    def fail(self, surface, what):
        with self.lock:
            self.failures += 1
            shown = self.failures <= self.options.fail_lines
        if shown:
            self.say("FAIL %s %s" % (surface, what.replace("\n", " ")[:400]))

    def stats(self):
        """Counters: answers per surface ("rpc", "scripting", "remote", "speak"), notifications
        by subtype ("note:<subtype>"), "spoken" (phrases reported completed), "remote_prompt";
        "failures"; the slowest answer per surface in ms; "pending_speech" (phrases asked for and
        not yet heard) and the age of the oldest in ms."""
        with self.lock:
            oldest = min((entry[0] for entry in self.speeches.values()), default=None)
            return {
                "counters": dict(self.counters),
                "slowest_ms": {name: int(seconds * 1000) for name, seconds in self.slowest.items()},
                "failures": self.failures,
                "pending_speech": len(self.speeches),
                "oldest_speech_ms": 0 if oldest is None else int((now() - oldest) * 1000),
            }

    # --- Speech followed through the notifications -------------------------------------------

    def expect_speech(self, word):
        with self.lock:
            self.speeches[word] = [now(), False]

    def forget_speech(self, word):
        with self.lock:
            self.speeches.pop(word, None)
            self.lock.notify_all()

    def heard(self, subtype, body):
        word = body.get("word")
        with self.lock:
            entry = self.speeches.get(word)
            if entry is None:
                return
            if subtype == "speech_out_start":
                entry[1] = True
                return
            if subtype != "speech_out_complete":
                return
            del self.speeches[word]
            self.lock.notify_all()
        if not entry[1]:
            self.fail("speech", "%r completed without a start" % word)
        elif body.get("successful") is not True:
            self.fail("speech", "%r did not complete successfully" % word)
        else:
            self.count("spoken")

    def overdue_speech(self):
        limit = now() - self.speech_bound
        with self.lock:
            overdue = [word for word, entry in self.speeches.items() if entry[0] < limit]
            for word in overdue:
                del self.speeches[word]
            self.lock.notify_all()
        for word in overdue:
            self.fail("speech", "%r not spoken within %d ms" % (word, self.options.speech_bound_ms))

    # --- Surfaces -----------------------------------------------------------------------------

    def rpc_socket(self):
        socket_ = self.context.socket(zmq.REQ)
        socket_.setsockopt(zmq.LINGER, 0)
        socket_.connect("tcp://127.0.0.1:%d" % self.options.rpc_port)
        return socket_

    def check_rpc_reply(self, surface, request_id, data):
        try:
            reply = json.loads(data.decode("utf-8"))
        except ValueError as error:
            self.fail(surface, "reply is no JSON (%s): %r" % (error, data[:200]))
            return None
        if not isinstance(reply, dict) or reply.get("id") != request_id or reply.get("error") is not None \
                or "result" not in reply:
            self.fail(surface, "request %d answered %r" % (request_id, data[:200]))
            return None
        return reply["result"]

    def run_rpc(self):
        """Requests go out on the schedule over whichever socket is free; one that waits past the
        bound is a failure and its socket is made afresh (a REQ socket cannot send again)."""
        sockets = [self.rpc_socket() for _ in range(self.options.rpc_sockets)]
        waiting = {}  # socket -> (request id, sent at)
        period = 1.0 / self.options.rpc_rate
        due = now()
        number = 0
        while not (self.stopping.is_set() and not waiting):
            moment = now()
            if not self.stopping.is_set() and moment >= due:
                free = [s for s in sockets if s not in waiting]
                if free:
                    number += 1
                    method, params = RPC_READS[number % len(RPC_READS)]
                    free[0].send(json.dumps({"id": number, "method": method, "params": params}).encode())
                    waiting[free[0]] = (number, moment)
                    due += period
                    continue
            poller = zmq.Poller()
            for s in waiting:
                poller.register(s, zmq.POLLIN)
            deadlines = [sent + self.bound for _, sent in waiting.values()]
            wake = min(deadlines + ([] if self.stopping.is_set() else [due]))
            ready = dict(poller.poll(max(0, int((wake - now()) * 1000)) + 1)) if waiting else {}
            if not waiting:
                self.stopping.wait(max(0.0, wake - now()))
            for s in list(ready):
                request_id, sent = waiting.pop(s)
                if self.check_rpc_reply("rpc", request_id, s.recv()) is not None:
                    self.answered("rpc", now() - sent)
            for s, (request_id, sent) in list(waiting.items()):
                if now() - sent > self.bound:
                    del waiting[s]
                    self.fail("rpc", "request %d (%s) unanswered after %d ms"
                              % (request_id, RPC_READS[request_id % len(RPC_READS)][0], self.options.bound_ms))
                    s.close(0)
                    sockets[sockets.index(s)] = self.rpc_socket()
        for s in sockets:
            s.close(0)

    def paced(self, period, step):
        """Calls step(n) at n * period from now until stopping; a late step runs at once."""
        start = now()
        number = 0
        while not self.stopping.is_set():
            number += 1
            step(number)
            self.stopping.wait(max(0.0, start + number * period - now()))

    def stream_exchange(self, port, payload, reply_complete):
        """One fresh connection: the payload, then what comes until reply_complete says so or the
        server closes; raises socket.timeout when the bound passes first."""
        deadline = now() + self.bound
        with socket.create_connection(("127.0.0.1", port), timeout=self.bound) as connection:
            connection.sendall(payload)
            got = b""
            while not reply_complete(got):
                left = deadline - now()
                if left <= 0:
                    raise socket.timeout("no whole reply within the bound")
                connection.settimeout(left)
                chunk = connection.recv(65536)
                if not chunk:
                    return got, True
                got += chunk
            return got, False

    def scripting_step(self, number):
        request, expected = SCRIPTING_REQUESTS[number % len(SCRIPTING_REQUESTS)]
        request = dict(request, id=number)
        framer = self.framer()
        fed = [0]

        def whole(data):
            fresh = data[fed[0]:]
            fed[0] = len(data)
            return any(framer.feed(byte) for byte in fresh)

        started = now()
        try:
            data, closed = self.stream_exchange(self.options.scripting_port, json.dumps(request).encode(), whole)
        except OSError as error:
            self.fail("scripting", "%s: %s" % (request["method"], error))
            return
        if closed:
            self.fail("scripting", "%s: closed after %r" % (request["method"], data[:200]))
            return
        try:
            reply = json.loads(data.decode("utf-8"))
        except ValueError:
            self.fail("scripting", "%s answered no JSON: %r" % (request["method"], data[:200]))
            return
        result = reply.get("result") if isinstance(reply, dict) else None
        if not isinstance(reply, dict) or reply.get("error") is not None or reply.get("id") != number or \
                (expected is not None and result != expected) or (expected is None and not isinstance(result, str)):
            self.fail("scripting", "%s answered %r" % (request["method"], data[:200]))
            return
        self.answered("scripting", now() - started)

    def remote_step(self, number):
        spec = REMOTE_COMMANDS[number % len(REMOTE_COMMANDS)]
        if spec == "short:SP:":
            spec += REMOTE_PROMPT % number
        payload, _ = self.options.encode(spec)
        started = now()
        try:
            # The terminal closes the connection once it has taken the command.
            with socket.create_connection(("127.0.0.1", self.options.remote_port), timeout=self.bound) as c:
                c.sendall(payload)
                c.shutdown(socket.SHUT_WR)
                while True:
                    left = started + self.bound - now()
                    if left <= 0:
                        raise socket.timeout("not closed within the bound")
                    c.settimeout(left)
                    if not c.recv(4096):
                        break
        except OSError as error:
            self.fail("remote", "%s: %s" % (spec, error))
            return
        self.answered("remote", now() - started)
        if spec.startswith("short:SP:"):
            with self.lock:
                self.counters["remote_prompt"] = number

    def run_speak(self):
        speaker = [self.rpc_socket()]

        def step(number):
            word = "phrase %d" % number
            self.expect_speech(word)
            started = now()
            speaker[0].send(json.dumps({"id": number, "method": "speech_out.speak_phrase",
                                        "params": [word]}).encode())
            if not speaker[0].poll(self.options.bound_ms, zmq.POLLIN):
                # Still followed: a phrase taken late is heard late.
                self.fail("speak", "%r unanswered after %d ms" % (word, self.options.bound_ms))
                speaker[0].close(0)
                speaker[0] = self.rpc_socket()
                return
            result = self.check_rpc_reply("speak", number, speaker[0].recv())
            if result is True:
                self.answered("speak", now() - started)
                return
            if result is not None:
                self.fail("speak", "%r not accepted: %r" % (word, result))
            self.forget_speech(word)

        self.paced(self.options.speak_period_ms / 1000.0, step)
        speaker[0].close(0)

    def run_subscriber(self):
        subscriber = self.context.socket(zmq.SUB)
        subscriber.setsockopt(zmq.LINGER, 0)
        subscriber.setsockopt(zmq.SUBSCRIBE, b"")
        subscriber.connect("tcp://127.0.0.1:%d" % self.options.notification_port)
        last = None
        while self.listening.is_set():
            if not subscriber.poll(100, zmq.POLLIN):
                continue
            message = subscriber.recv()
            topic, _, text = message.partition(b",")
            try:
                body = json.loads(text.decode("utf-8"))
                sequence = body["sequence_number"]
                subtype = body["subtype"]
            except (ValueError, KeyError, TypeError) as error:
                self.fail("notification", "not a notification (%s): %r" % (error, message[:200]))
                continue
            self.notifications_seen.set()
            if last is not None and sequence != last + 1:
                self.fail("notification", "sequence number %s after %s" % (sequence, last))
            last = sequence
            self.count("note:" + subtype)
            if topic == b"speech_out":
                self.heard(subtype, body)
        subscriber.close(0)

    # --- The run ------------------------------------------------------------------------------

    def run(self):
        self.listening.set()
        subscriber = threading.Thread(target=self.run_subscriber, name="subscriber", daemon=True)
        subscriber.start()
        # The host's heartbeats say that the subscription reached it.
        if not self.notifications_seen.wait(self.bound):
            self.say("NOTIFICATIONS NONE")
            self.listening.clear()
            subscriber.join()
            return 1
        self.say("READY")
        options = self.options
        loads = [
            threading.Thread(target=self.run_rpc, name="rpc"),
            threading.Thread(target=self.paced, name="scripting",
                             args=(1.0 / options.scripting_rate, self.scripting_step)),
            threading.Thread(target=self.paced, name="remote",
                             args=(options.remote_period_ms / 1000.0, self.remote_step)),
            threading.Thread(target=self.run_speak, name="speak"),
        ]
        for thread in loads:
            thread.start()
        stop = threading.Event()

        def read_commands():
            for line in sys.stdin:
                if line.strip() == "STOP":
                    break
            stop.set()

        threading.Thread(target=read_commands, name="commands", daemon=True).start()
        while not stop.wait(STAT_PERIOD_S):
            self.overdue_speech()
            self.say("STAT " + json.dumps(self.stats(), sort_keys=True))
        self.stopping.set()
        for thread in loads:
            thread.join()
        # What was asked to be spoken is still followed, each phrase within its bound.
        self.drain_speech()
        self.listening.clear()
        subscriber.join()
        self.say("STAT " + json.dumps(self.stats(), sort_keys=True))
        self.say("DONE")
        self.context.term()
        return 0

    def drain_speech(self):
        while True:
            with self.lock:
                if not self.speeches:
                    return
                oldest = min(entry[0] for entry in self.speeches.values())
                self.lock.wait(max(0.0, oldest + self.speech_bound - now()) + 0.01)
            self.overdue_speech()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rpc-port", type=int, required=True)
    parser.add_argument("--notification-port", type=int, required=True)
    parser.add_argument("--scripting-port", type=int, required=True)
    parser.add_argument("--remote-port", type=int, required=True)
    parser.add_argument("--peers-dir", required=True, help="the RPC tests' peers (scripting_client.py)")
    parser.add_argument("--remote-client", required=True, help="the remote-control test client")
    parser.add_argument("--rpc-rate", type=float, default=50.0)
    parser.add_argument("--rpc-sockets", type=int, default=4)
    parser.add_argument("--scripting-rate", type=float, default=10.0)
    parser.add_argument("--remote-period-ms", type=int, default=2000)
    parser.add_argument("--speak-period-ms", type=int, default=4000)
    parser.add_argument("--bound-ms", type=int, default=5000)
    parser.add_argument("--speech-bound-ms", type=int, default=30000)
    parser.add_argument("--fail-lines", type=int, default=20)
    options = parser.parse_args()

    # The framing of the scripting client and the command encoding of the remote-control client.
    sys.path.insert(0, options.peers_dir)
    sys.path.insert(0, os.path.dirname(options.remote_client))
    from scripting_client import Framer
    from remote_client import encode
    options.encode = encode
    return Load(options, Framer).run()


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (KeyboardInterrupt, BrokenPipeError):
        sys.exit(1)
