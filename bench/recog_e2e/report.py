#!/usr/bin/env python3
"""Prints the end-to-end benchmark's table for one or more recognizers side by side.

Each results table (file, result; a last line "#cpu" with CPU seconds and audio seconds) is
scored against the manifest: the share of correct words on the clean unseen clips and at each
noise level, the share of out-of-vocabulary clips accepted as a word, and CPU seconds per second
of audio. With --goals the first table is held to the goals and the exit status says whether it
met them.

usage: report.py SPEECH_DIR NAME=RESULTS_TSV [NAME=RESULTS_TSV ...] [--goals]
"""
import os
import sys

SETS = [("clean", "clean unseen"), ("20", "20 dB SNR"), ("10", "10 dB SNR")]


def read_table(path):
    rows, cpu, audio = {}, None, None
    with open(path) as table:
        table.readline()
        for line in table:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "#cpu":
                cpu, audio = float(fields[1]), float(fields[2])
            elif len(fields) >= 2:
                rows[fields[0]] = fields[1]
    return rows, cpu, audio


def read_manifest(folder):
    with open(os.path.join(folder, "manifest.tsv")) as manifest:
        header = manifest.readline().rstrip("\n").split("\t")
        return [dict(zip(header, line.rstrip("\n").split("\t"))) for line in manifest if line.strip()]


def score(manifest, results):
    rows, cpu, audio = results
    figures = {}
    for key, _ in SETS:
        clips = [m for m in manifest if m["set"] == "test" and m["noise"] == key]
        if clips:
            right = sum(1 for m in clips if rows.get(m["file"]) == m["word"])
            figures[key] = (right, len(clips))
    oov = [m for m in manifest if m["set"] == "oov"]
    if oov:
        accepted = sum(1 for m in oov if rows.get(m["file"], "<reject>") != "<reject>")
        figures["oov"] = (accepted, len(oov))
    figures["cpu"] = cpu / audio if cpu is not None and audio else None
    return figures


def percent(pair):
    return "%6.2f %% (%d/%d)" % (100.0 * pair[0] / pair[1], pair[0], pair[1]) if pair else "-"


def main():
    args = [a for a in sys.argv[1:] if a != "--goals"]
    goals = "--goals" in sys.argv[1:]
    if len(args) < 2 or any("=" not in a for a in args[1:]):
        sys.exit(__doc__.strip().splitlines()[-1])
    manifest = read_manifest(args[0])
    systems = [(a.split("=", 1)[0], score(manifest, read_table(a.split("=", 1)[1]))) for a in args[1:]]

    width = 24
    print("%-28s" % "" + "".join("%-*s" % (width, name) for name, _ in systems))
    for key, label in SETS:
        print("%-28s" % ("correct, " + label) + "".join("%-*s" % (width, percent(f.get(key))) for _, f in systems))
    print("%-28s" % "false accepts, OOV" + "".join("%-*s" % (width, percent(f.get("oov"))) for _, f in systems))
    print("%-28s" % "CPU s per audio s" +
          "".join("%-*s" % (width, "%.5f" % f["cpu"] if f["cpu"] is not None else "-") for _, f in systems))

    if not goals:
        return 0
    ours, others = systems[0][1], [f for _, f in systems[1:]]
    failed = []
    for key, label in SETS:
        if key in ours:
            share = ours[key][0] / ours[key][1]
            for other in others:
                if key in other and share < other[key][0] / other[key][1]:
                    failed.append("%s below the reference" % label)
    if "clean" in ours and ours["clean"][0] / ours["clean"][1] < 0.995:
        failed.append("clean unseen below 99.5 %")
    if "10" in ours and ours["10"][0] / ours["10"][1] < 0.96:
        failed.append("10 dB below 96 %")
    for other in others:
        if ours["cpu"] is not None and other["cpu"] and ours["cpu"] > other["cpu"] / 10:
            failed.append("CPU above a tenth of the reference's")
    for line in failed:
        print("goal not met: " + line)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
