#!/usr/bin/env python3
"""Runs the whole-shift walk (tools/bvsession) in real time and measures its speed.

For each spoken answer at work (and after the restart): the time from the end of the word in the
capture stream (the feeder's write of the chunk holding the word's last loud sample) to the host's
recognition line for it (the task's "^^word" line, by the log's time stamp), beside
`bvrecog recognize --realtime` of the same clip. Over the walk: the host's CPU (user and system
time of the host processes and of the children they waited for, from wait4) per second of
capture audio fed, beside what the host must minimally do: recognize the audio at bvrecog's rate
and synthesize the prompts it spoke with espeak-ng. README.md defines both references.

usage: run.py [--build BUILD] [--data DATA] [--work DIR] [--bvrecog PATH] [--pace real|fast]
              [--steps start,task,...] [--keep]
Writes into DIR (default BUILD/bench/session_walk): walk/ (bvsession's root, WAVs, scratch),
clips/ (the answers and training repetitions as fed, 11025 Hz WAVs), operator/ (the reference's
models), latency.tsv, cpu.tsv and result.json. Exit status: 0 both goals met, 1 a goal not met,
2 usage or set-up error or a walk step that failed.
"""
import argparse
import datetime
import fcntl
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "bvsession"))
# Nothing written into the source tree by the import.
sys.dont_write_bytecode = True
import bvsession  # noqa: E402

EXIT_MET, EXIT_NOT_MET, EXIT_ERROR = 0, 1, 2
LATENCY_GOAL_SECONDS = 0.8
CPU_GOAL_RATIO = 2.0
# A sample further than this from zero is speech for the end of the word (-40 dBFS), as bvrecog
# takes the end of a clip's word for its latency.
SILENCE_LEVEL = 328
# Recognition lines of the silence around a word, not its result: the task reports them too.
SILENCE_RESULTS = ("<sil>",)
# The steps whose answers are timed: each is followed by the task's recognition line.
TIMED_STEPS = ("work", "restart")
# The creation time the reference's models carry (the same model files on every run).
MODEL_TIME = "2000/01/01 00:00:00"
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
LOAD_SECONDS = 5


def last_loud_byte(pcm):
    """Byte offset of the last sample louder than the silence level; the length when none is."""
    for index in range(len(pcm) // 2 - 1, -1, -1):
        sample = int.from_bytes(pcm[2 * index:2 * index + 2], "little", signed=True)
        if abs(sample) > SILENCE_LEVEL:
            return 2 * index
    return len(pcm)


def clip_loud_seconds(path):
    """Seconds from a WAV clip's start to its last loud sample."""
    with wave.open(path, "rb") as handle:
        rate, pcm = handle.getframerate(), handle.readframes(handle.getnframes())
    return last_loud_byte(pcm) / 2.0 / rate


def time_of_day(epoch):
    """Local seconds since midnight, as the host log stamps its lines."""
    moment = datetime.datetime.fromtimestamp(epoch)
    return moment.hour * 3600 + moment.minute * 60 + moment.second + moment.microsecond / 1e6


def seconds_between(earlier, later):
    """later - earlier of two times of day, across midnight."""
    difference = (later - earlier) % 86400
    return difference - 86400 if difference > 43200 else difference


def process_cpu(pid):
    """User and system seconds of a live process and of the children it waited for (/proc)."""
    try:
        with open("/proc/%d/stat" % pid) as handle:
            fields = handle.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None
    # utime, stime, cutime, cstime: fields 14 to 17, the third to sixth after the name.
    return sum(int(value) for value in fields[11:15]) / CLOCK_TICKS


def run_measured(argv, what):
    """Runs argv to its end; (stdout, CPU seconds of it and its waited children, wall seconds)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        began = time.monotonic()
        process = subprocess.Popen(argv, stdout=out, stderr=err)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.monotonic() - began
        process.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        stdout, stderr = out.read().decode(), err.read().decode()
    if process.returncode != 0:
        raise SetupError("%s failed (exit %d):\n%s%s" % (what, process.returncode, stdout, stderr))
    return stdout, usage.ru_utime + usage.ru_stime, wall


class SetupError(Exception):
    pass


class TimedFeeder(bvsession.FifoFeeder):
    """The walk's microphone, keeping count of the audio it wrote and of when each utterance's
    first chunk and the chunk holding its last loud sample went into the FIFO (wall clock)."""

    def __init__(self, path, bed=b""):
        super().__init__(path, bed)
        self.fed_bytes = 0
        self.utterances = []
        self.by_event = {}
        # A read end that never reads: it tells how much audio waits unread in the FIFO.
        self.probe = os.open(path, os.O_RDONLY | os.O_NONBLOCK)

    def run(self):
        try:
            super().run()
        finally:
            os.close(self.probe)

    def unread_seconds(self):
        unread = struct.unpack("i", fcntl.ioctl(self.probe, termios.FIONREAD, b"\0\0\0\0"))[0]
        return unread / 2.0 / bvsession.CAPTURE_RATE

    def say(self, pcm):
        # As the base class queues it, with the utterance's record made under the same lock, so
        # that the feeding thread never meets an entry without one.
        written = threading.Event()
        utterance = {"bytes": len(pcm), "last_loud": last_loud_byte(pcm), "begun": None, "ended": None,
                     "queued_s": None}
        with self.lock:
            self.utterances.append(utterance)
            self.by_event[written] = utterance
            self.queue.append([pcm, 0, written])
        return written

    def next_chunk(self, size):
        with self.lock:
            entry = self.queue[0] if self.queue else None
            at = entry[1] if entry else 0
        chunk, written = super().next_chunk(size)
        now = time.time()
        self.fed_bytes += len(chunk)
        if entry is not None:
            utterance = self.by_event[entry[2]]
            if at == 0:
                utterance["begun"] = now
            if at <= utterance["last_loud"] < at + len(chunk):
                utterance["ended"] = now
                # The audio the host has still to read before this chunk.
                utterance["queued_s"] = self.unread_seconds()
        return chunk, written

    def fed_seconds(self):
        return self.fed_bytes / 2.0 / bvsession.CAPTURE_RATE


class TimedHost(bvsession.Host):
    """A host run that keeps each log event's time stamp and, once it ends, its CPU (wait4)."""

    def __init__(self, *arguments):
        self.times = []
        self.usage = None
        super().__init__(*arguments)

    def on_event(self, kind, value, seconds):
        # The condition's lock is reentrant: the event and its time go in together.
        with self.condition:
            super().on_event(kind, value, seconds)
            self.times.append(seconds)

    def cpu_now(self):
        """CPU seconds so far: from wait4 once ended, else from /proc."""
        if self.usage is not None:
            return self.usage.ru_utime + self.usage.ru_stime
        return process_cpu(self.process.pid)

    def reap(self, timeout):
        """Waits up to timeout for the host's end, keeping its resource use; the exit code."""
        deadline = time.monotonic() + timeout
        while self.process.returncode is None:
            pid, status, usage = os.wait4(self.process.pid, os.WNOHANG)
            if pid:
                self.usage = usage
                self.process.returncode = os.waitstatus_to_exitcode(status)
            elif time.monotonic() >= deadline:
                raise bvsession.StepFailed("the host did not end within %d s" % timeout)
            else:
                time.sleep(0.05)
        return self.process.returncode

    def terminate(self, timeout=bvsession.STEP_TIMEOUT):
        self.process.send_signal(signal.SIGTERM)
        try:
            return self.reap(timeout)
        finally:
            self.close()

    def close(self):
        if self.process.returncode is None:
            self.process.kill()
            self.reap(bvsession.STEP_TIMEOUT)
        super().close()


class BenchSession(bvsession.Session):
    """The walk's session with the timed feeder and hosts; every utterance said is kept with the
    step, the word, the clip and the host event index after which its result comes."""

    feeder_class = TimedFeeder
    host_class = TimedHost

    def __init__(self, build, data, work, pace, clips):
        super().__init__(build, data, work, pace)
        self.clips = clips
        self.step = None
        self.said = []
        self.steps = []
        # The machine's one-minute load average every LOAD_SECONDS over the walk.
        self.load = []
        self.load_stop = threading.Event()
        threading.Thread(target=self.sample_load, name="load", daemon=True).start()

    def sample_load(self):
        while True:
            self.load.append(os.getloadavg()[0])
            if self.load_stop.wait(LOAD_SECONDS):
                return

    def clip_file(self, word, voice):
        path = os.path.join(self.clips, "%s-%d-%d.wav" % (re.sub(r"[^a-z0-9]", "_", word.lower()), voice[0], voice[1]))
        if not os.path.exists(path):
            with wave.open(path, "wb") as handle:
                handle.setnchannels(1)
                handle.setsampwidth(2)
                handle.setframerate(bvsession.CAPTURE_RATE)
                handle.writeframes(self.speaker.clip(word, voice))
        return path

    def say(self, word, voice=bvsession.WORKING_VOICE):
        mark = self.host.mark()
        entry = {"step": self.step, "word": word, "voice": voice, "clip": self.clip_file(word, voice),
                 "run": len(self.runs) - 1, "mark": mark, "utterance": len(self.feeder.utterances),
                 "kind": self.kind_of_utterance(voice, mark)}
        self.said.append(entry)
        super().say(word, voice)

    def kind_of_utterance(self, voice, mark):
        """"training" (a repetition, in a training voice), "noise sample" (the number the noise
        sample's last prompt said) or "answer" (to the task, with a recognition line to come)."""
        if voice in bvsession.TRAINING_VOICES:
            return "training"
        with self.host.condition:
            prompts = [value for kind, value in self.host.events[:mark] if kind == "prompt"]
        if prompts and re.fullmatch(r"\d+", prompts[-1].strip()):
            return "noise sample"
        return "answer"

    def cpu_now(self):
        """CPU seconds of every host run so far (None when one cannot be read)."""
        values = [run.cpu_now() for run in self.runs]
        return None if any(value is None for value in values) else sum(values)

    def run_step(self, name, step=None):
        """Runs the walk's step (or step(), under that name), keeping its audio, wall and CPU."""
        self.step = name
        began = {"fed": self.feeder.fed_seconds(), "cpu": self.cpu_now(), "wall": time.monotonic()}
        try:
            (step or bvsession.STEPS[name])(self)
        finally:
            cpu = self.cpu_now()
            self.steps.append({
                "step": name,
                "audio_s": self.feeder.fed_seconds() - began["fed"],
                "wall_s": time.monotonic() - began["wall"],
                "cpu_s": None if cpu is None or began["cpu"] is None else cpu - began["cpu"],
            })

    def close(self):
        self.load_stop.set()
        super().close()

    def finish(self):
        """Ends the last host run by SIGTERM (a step of its own), so that its CPU is complete; the
        audio fed."""
        if self.runs and self.host.process.returncode is None:
            self.run_step("end", lambda session: session.host.terminate())
        return self.feeder.fed_seconds()


def answers(session):
    """Every utterance said, in order: the timed ones with their recognition line (word,
    disposition) and the latency from the end of the word to it, all with the time from the end of
    the word to the first prompt the host began after it (after the result, for the timed ones)."""
    rows = []
    for position, entry in enumerate(session.said):
        host = session.runs[entry["run"]]
        utterance = session.feeder.utterances[entry["utterance"]]
        following = [later for later in session.said[position + 1:] if later["run"] == entry["run"]]
        until = following[0]["mark"] if following else len(host.events)
        timed = entry["step"] in TIMED_STEPS and entry["kind"] == "answer"
        row = {"step": entry["step"], "word": entry["word"], "kind": entry["kind"], "clip": entry["clip"],
               "timed": timed,
               "heard": None, "disposition": None, "latency_s": None, "prompt_s": None,
               "word_ended": utterance["ended"], "queued_s": utterance["queued_s"]}
        ended = time_of_day(utterance["ended"]) if utterance["ended"] is not None else None
        with host.condition:
            for index in range(entry["mark"], min(until, len(host.events))):
                kind, value = host.events[index]
                stamp = host.times[index]
                if ended is None or stamp is None:
                    continue
                if kind == "word" and timed and row["heard"] is None and value[0] not in SILENCE_RESULTS:
                    row["heard"], row["disposition"] = value
                    row["latency_s"] = seconds_between(ended, stamp)
                elif kind == "prompt" and (row["heard"] is not None or not timed) and \
                        seconds_between(ended, stamp) >= 0:
                    row["prompt_s"] = seconds_between(ended, stamp)
                    break
        rows.append(row)
    return rows


def prompt_texts(session):
    """The texts of the prompts the host spoke, each time it spoke one."""
    return [text for run in session.runs for text in run.values("said") if text.strip()]


def reference(session, rows, bvrecog, folder):
    """bvrecog train on the walk's training repetitions, bvrecog recognize on the timed answers
    (at real time, and as fast as it goes for its CPU column), espeak-ng on the prompts."""
    # The task's words (the answers are among them; the training also asks for the system's own),
    # each with its first repetitions (bvrecog takes the same number of each word; a repetition
    # the host rejected is asked for again).
    training = {}
    for entry in session.said:
        if entry["kind"] == "training" and entry["word"] in session.words:
            clips = training.setdefault(entry["word"], [])
            if len(clips) < bvsession.REPETITIONS:
                clips.append(entry["clip"])
    clips = [row["clip"] for row in rows]
    result = {"trained_words": len(training)}
    if clips:
        if not training:
            raise SetupError("the walk trained no word: no reference operator")
        operator = os.path.join(folder, "operator")
        shutil.rmtree(operator, ignore_errors=True)
        os.makedirs(operator)
        run_measured([bvrecog, "train", "--operator", operator, "--model-time", MODEL_TIME] +
                     ["%s=%s" % (word, ",".join(files)) for word, files in sorted(training.items())],
                     "bvrecog train")
        for mode, extra in (("realtime", ["--realtime"]), ("fast", [])):
            stdout, cpu, wall = run_measured([bvrecog, "recognize", "--operator", operator] + extra + clips,
                                             "bvrecog recognize" + (" --realtime" if extra else ""))
            lines = [line.split("\t") for line in stdout.splitlines()]
            lines = [fields for fields in lines if len(fields) >= 4 + len(extra) and fields[0] in clips]
            if [fields[0] for fields in lines] != clips:
                raise SetupError("bvrecog recognize gave %d lines for %d clips" % (len(lines), len(clips)))
            result[mode] = {"cpu_s": cpu, "wall_s": wall, "lines": lines}
        for row, fields, fast in zip(rows, result["realtime"]["lines"], result["fast"]["lines"]):
            row["reference_word"] = fields[1]
            row["reference_latency_s"] = float(fields[4])
            row["reference_cpu_s"] = float(fast[3])
        # What the recognizer spends per second of audio it listens to at real time: each clip's
        # CPU column of the real-time run (the process's CPU from the clip's start to its result)
        # over those seconds (the clip up to its last loud sample, then the latency).
        # (A clip without a delivery time, latency -1, counts its own length.)
        listened = sum(clip_loud_seconds(row["clip"]) + row["reference_latency_s"] if row["reference_latency_s"] >= 0
                       else bvsession.wav_seconds(row["clip"]) for row in rows)
        result["realtime_cpu_column_s"] = sum(float(fields[3]) for fields in result["realtime"]["lines"])
        result["listened_s"] = listened
        result["recognition_rate"] = result["realtime_cpu_column_s"] / listened
        # recog_e2e's figure: the CPU column of the run as fast as it goes over the clips' seconds.
        result["clip_seconds"] = sum(bvsession.wav_seconds(clip) for clip in clips)
        result["cpu_column_s"] = sum(row["reference_cpu_s"] for row in rows)
        result["cpu_column_rate"] = result["cpu_column_s"] / result["clip_seconds"]
    texts = prompt_texts(session)
    listing = os.path.join(folder, "prompts.txt")
    with open(listing, "w", encoding="utf-8") as handle:
        handle.write("\n".join(texts) + "\n")
    synthesis = os.path.join(folder, "prompts.wav")
    _, cpu, _ = run_measured(["espeak-ng", "-v", "en-us", "-f", listing, "-w", synthesis], "espeak-ng")
    result.update({"prompts": len(texts), "synthesis_cpu_s": cpu,
                   "synthesis_audio_s": bvsession.wav_seconds(synthesis)})
    return result


def shown_disposition(row):
    """The recognition line's disposition; a word taken or, for the recognizer's own models
    ("<garbage00>"), the answer rejected."""
    if row["disposition"]:
        return row["disposition"].lstrip("< ")
    if row["heard"] is None:
        return "-"
    return "rejected" if row["heard"].startswith("<") else "taken"


def fmt(value, pattern="%.3f"):
    return "-" if value is None else pattern % value


def report(session, rows, said, audio_s, ref, folder, failure):
    cpu_s = session.cpu_now()
    host_rate = cpu_s / audio_s if cpu_s is not None and audio_s > 0 else None
    ref_rate = None
    if ref and "recognition_rate" in ref and audio_s > 0:
        ref_rate = ref["recognition_rate"] + ref["synthesis_cpu_s"] / audio_s

    print()
    print("%-8s %-9s %-10s %-12s %9s %9s   %-9s %9s" % ("step", "said", "heard", "disposition", "result s",
                                                          "prompt s", "bvrecog", "result s"))
    for row in rows:
        print("%-8s %-9s %-10s %-12s %9s %9s   %-9s %9s" % (
            row["step"], row["word"], row["heard"] or "-", shown_disposition(row)[:12],
            fmt(row["latency_s"]), fmt(row["prompt_s"]), row.get("reference_word", "-"),
            fmt(row.get("reference_latency_s"))))
    print()
    print("%-9s %9s %9s %9s %10s" % ("step", "wall s", "audio s", "CPU s", "CPU/audio"))
    for step in session.steps:
        rate = step["cpu_s"] / step["audio_s"] if step["cpu_s"] is not None and step["audio_s"] > 0 else None
        print("%-9s %9.1f %9.1f %9s %10s" % (step["step"], step["wall_s"], step["audio_s"], fmt(step["cpu_s"], "%.2f"),
                                             fmt(rate)))
    print("%-9s %9s %9.1f %9s %10s" % ("host", "", audio_s, fmt(cpu_s, "%.2f"), fmt(host_rate)))
    if ref and "recognition_rate" in ref:
        print("reference: bvrecog recognize --realtime on the %d answers: %.3f CPU s over %.1f s listened = "
              "%.4f per s (as fast as it goes: %.4f per s of clip); espeak-ng on %d prompts (%.1f s of "
              "speech): %.3f CPU s; %.4f + %.3f / %.1f = %.4f CPU s per s of audio" % (
                  len(rows), ref["realtime_cpu_column_s"], ref["listened_s"], ref["recognition_rate"],
                  ref["cpu_column_rate"], ref["prompts"], ref["synthesis_audio_s"], ref["synthesis_cpu_s"],
                  ref["recognition_rate"], ref["synthesis_cpu_s"], audio_s, ref_rate))

    goals = []
    latencies = [row["latency_s"] for row in rows]
    if rows and all(value is not None for value in latencies):
        worst = max(latencies)
        references = [row["reference_latency_s"] for row in rows if row.get("reference_latency_s") is not None]
        goals.append(("latency: the slowest of %d answers %.3f s after the end of its word (goal under %.1f s; "
                      "bvrecog's slowest %s s)" % (len(rows), worst, LATENCY_GOAL_SECONDS,
                                                   fmt(max(references) if references else None)),
                      worst < LATENCY_GOAL_SECONDS))
    else:
        goals.append(("latency: %d answers, %d without a recognition line" % (
            len(rows), sum(1 for value in latencies if value is None)), False))
    if host_rate is not None and ref_rate is not None:
        goals.append(("CPU: the host %.4f CPU s per s of audio, %.2fx the reference's %.4f (goal within %.0fx)" % (
            host_rate, host_rate / ref_rate, ref_rate, CPU_GOAL_RATIO), host_rate <= CPU_GOAL_RATIO * ref_rate))
    else:
        goals.append(("CPU: no figure (host %s, reference %s)" % (fmt(host_rate), fmt(ref_rate)), False))
    print("load average over the walk: mean %.1f, max %.1f of the last minute, on %d CPUs" % (
        sum(session.load) / max(1, len(session.load)), max(session.load or [0]), os.cpu_count()))
    print()
    for text, met in goals:
        print("%s: %s" % ("met" if met else "NOT MET", text))
    if failure:
        print("the walk failed: %s" % failure)

    with open(os.path.join(folder, "latency.tsv"), "w") as out:
        out.write("step\tword\theard\tdisposition\tlatency_s\tprompt_s\tqueued_s\treference_word\t"
                  "reference_latency_s\tclip\n")
        for row in rows:
            out.write("%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n" % (
                row["step"], row["word"], row["heard"] or "", row["disposition"] or "", fmt(row["latency_s"]),
                fmt(row["prompt_s"]), fmt(row["queued_s"]), row.get("reference_word", ""),
                fmt(row.get("reference_latency_s")),
                os.path.relpath(row["clip"], folder)))
    with open(os.path.join(folder, "cpu.tsv"), "w") as out:
        out.write("step\twall_s\taudio_s\tcpu_s\n")
        for step in session.steps:
            out.write("%s\t%.3f\t%.3f\t%s\n" % (step["step"], step["wall_s"], step["audio_s"],
                                                fmt(step["cpu_s"], "%.4f")))
        out.write("#host\t\t%.3f\t%s\n" % (audio_s, fmt(cpu_s, "%.4f")))
    summary = {
        "pace": session.pace, "failure": failure, "load_average": session.load,
        "cpus": os.cpu_count(), "audio_s": audio_s, "host_cpu_s": cpu_s,
        "host_cpu_per_audio_s": host_rate, "reference_cpu_per_audio_s": ref_rate,
        "host_runs": [{"cpu_s": run.cpu_now(), "exit": run.process.returncode} for run in session.runs],
        "steps": session.steps,
        "answers": [dict(row, clip=os.path.relpath(row["clip"], folder)) for row in rows],
        "utterances": [{"step": row["step"], "word": row["word"], "kind": row["kind"], "word_ended": row["word_ended"],
                        "prompt_s": row["prompt_s"]} for row in said],
        "reference": None if not ref else {key: value for key, value in ref.items() if key not in ("realtime", "fast")},
        "goals": [{"goal": text, "met": met} for text, met in goals],
    }
    if ref and "realtime" in ref:
        for mode in ("realtime", "fast"):
            summary["reference"]["bvrecog_" + mode] = {"cpu_s": ref[mode]["cpu_s"], "wall_s": ref[mode]["wall_s"]}
    with open(os.path.join(folder, "result.json"), "w") as out:
        json.dump(summary, out, indent=2)
        out.write("\n")
    print("results in %s" % folder)
    return all(met for _, met in goals)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="the build folder (bin/, data/)")
    parser.add_argument("--data", default=os.path.join(ROOT, "data"), help="the embedded default data root")
    parser.add_argument("--work", help="the results folder (emptied first; default BUILD/bench/session_walk)")
    parser.add_argument("--bvrecog", help="default BUILD/bin/bvrecog")
    parser.add_argument("--pace", choices=("real", "fast"), default="real",
                        help="the audio backend's pace (the capture is fed at real time either way); fast plays "
                             "the prompts at once, which checks the harness, not the shift")
    parser.add_argument("--steps", default=",".join(bvsession.STEPS), help="from: " + ",".join(bvsession.STEPS))
    arguments = parser.parse_args(argv)

    build = os.path.abspath(arguments.build)
    folder = os.path.abspath(arguments.work or os.path.join(build, "bench", "session_walk"))
    bvrecog = arguments.bvrecog or os.path.join(build, "bin", "bvrecog")
    steps = [step for step in arguments.steps.split(",") if step]
    if not steps or steps[0] != "start" or any(step not in bvsession.STEPS for step in steps):
        print("run: the steps start with 'start' and are among %s" % ",".join(bvsession.STEPS), file=sys.stderr)
        return EXIT_ERROR
    for tool in ("espeak-ng", "sox"):
        if shutil.which(tool) is None:
            print("run: %s is needed" % tool, file=sys.stderr)
            return EXIT_ERROR
    for program in (os.path.join(build, "bin", "BrontheimVoice"), bvrecog):
        if not os.access(program, os.X_OK):
            print("run: no %s (build it first)" % program, file=sys.stderr)
            return EXIT_ERROR
    shutil.rmtree(folder, ignore_errors=True)
    clips = os.path.join(folder, "clips")
    os.makedirs(clips)
    print("results folder %s, pace %s" % (folder, arguments.pace), flush=True)

    try:
        session = BenchSession(build, os.path.abspath(arguments.data), os.path.join(folder, "walk"), arguments.pace,
                               clips)
    except (OSError, subprocess.CalledProcessError, bvsession.StepFailed) as error:
        print("run: %s" % error, file=sys.stderr)
        return EXIT_ERROR
    failure = None
    try:
        for name in steps:
            print("[%s]" % name, flush=True)
            session.run_step(name)
        audio_s = session.finish()
    except bvsession.StepFailed as error:
        failure = "step %s: %s" % (session.step, error)
        audio_s = session.feeder.fed_seconds()
    finally:
        session.close()
    said = answers(session)
    rows = [row for row in said if row["timed"]]
    ref = None
    if failure is None:
        try:
            ref = reference(session, rows, bvrecog, folder)
        except SetupError as error:
            failure = "reference: %s" % error
    met = report(session, rows, said, audio_s, ref, folder, failure)
    if failure:
        return EXIT_ERROR
    return EXIT_MET if met else EXIT_NOT_MET


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
