#!/usr/bin/env python3
"""Runs the end-to-end recognition benchmark: our recognizer beside PocketSphinx.

Makes the speech (make_speech.py), enrols one operator per speaker from the four training samples of
every word (bvrecog train), recognizes every unseen clip of that speaker, clean, at 20 dB and 10 dB
SNR, and the out-of-vocabulary clips (bvrecog recognize), decodes the same clips with PocketSphinx
(pocketsphinx_decode.py) and prints both side by side with the goals (report.py --goals). The
clean and out-of-vocabulary clips go in one run over a quiet bed; each noise set goes in its own run
over a bed of the set's noise (noise.tsv), so the recognizer hears the set's noise before, between
and within the clips, as in a place that is always that loud. A few
clean clips are recognized again at real time (--realtime) for the latency from the end of the
word to the result.

usage: run.py [--work DIR] [--bvrecog PATH] [--speakers N] [--quick] [--realtime-clips K]
              [--no-reference] [--jobs N] [--parameter NAME=VALUE]... [--noise-sample SECONDS] [--agc]
              [--no-site-tuning]
Writes into DIR (default build/bench/recog_e2e): speech/ (clips, manifest.tsv), operators/,
ours.tsv, pocketsphinx.tsv, latency.tsv. The exit status is report.py's: 0 when every goal is met.
"""
import argparse
import concurrent.futures
import csv
import os
import shutil
import subprocess
import sys
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
# bvrecog's result for a clip it does not take as a word.
REJECT = "<reject>"
# The site's configuration for places that can be loud, in every recognition run (--no-site-tuning
# leaves the defaults): speech found 2 dB above the background level instead of 4 (the template
# threshold's distance), and words accepted down to a confidence of -3 instead of 0 (noise lowers
# the confidence of the word spoken; outside the vocabulary the garbage model takes most words).
# The creation time every trained model carries, so that two runs of the benchmark write the same
# model files byte for byte (bvrecog train gives the same utterances from the same files).
MODEL_TIME = "2000/01/01 00:00:00"
SITE_PARAMETERS = [
    "GreyFalcon_SpeechDetect_MinimumTemplateToNoise=2",
    "GreyFalcon_Decode_Sensitivity=-3",
]


def read_manifest(folder):
    with open(os.path.join(folder, "manifest.tsv")) as manifest:
        return list(csv.DictReader(manifest, delimiter="\t"))


def seconds(path):
    with wave.open(path, "rb") as w:
        return w.getnframes() / float(w.getframerate())


def run(argv, what):
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("run: %s failed (exit %d):\n%s%s" % (what, result.returncode, result.stdout, result.stderr))
    return result.stdout


def read_noise(folder):
    """{(speaker, noise): sigma} of the noise sets."""
    with open(os.path.join(folder, "noise.tsv")) as noise:
        return {(r["speaker"], r["noise"]): float(r["sigma"]) for r in csv.DictReader(noise, delimiter="\t")}


def recognize(bvrecog, operator, paths, realtime=False, bed=None, parameters=(), sample=None, agc=False):
    """{path: fields after the file name} from bvrecog recognize's lines; bed: (sigma, seed) of a
    noise bed, or the quiet one; sample: (seconds, speech files) of the operator's noise sample
    before the first clip, or none."""
    argv = [bvrecog, "recognize", "--operator", operator] + (["--realtime"] if realtime else [])
    for parameter in parameters:
        argv += ["--parameter", parameter]
    if bed:
        argv += ["--bed-noise", "%.3f" % bed[0], "--bed-seed", str(bed[1])]
    if sample:
        argv += ["--noise-sample", str(sample[0]), "--noise-sample-speech", ",".join(sample[1])]
    if agc:
        argv += ["--agc"]
    argv += paths
    found = {}
    for line in run(argv, "bvrecog recognize").splitlines():
        fields = line.split("\t")
        if len(fields) >= 4 and fields[0] in paths:
            found[fields[0]] = fields[1:]
    missing = [p for p in paths if p not in found]
    if missing:
        sys.exit("run: bvrecog recognize gave no line for %d files, the first %s" % (len(missing), missing[0]))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench", "recog_e2e"))
    parser.add_argument("--bvrecog", default=os.path.join(ROOT, "build", "bin", "bvrecog"))
    parser.add_argument("--speakers", type=int, default=4)
    parser.add_argument("--quick", action="store_true", help="two unseen variants per word, clean only")
    parser.add_argument("--realtime-clips", type=int, default=5, help="clips recognized at real time")
    parser.add_argument("--no-reference", action="store_true", help="without PocketSphinx")
    parser.add_argument("--jobs", type=int, default=4, help="speakers enrolled and recognized at once")
    parser.add_argument("--parameter", action="append", default=[], metavar="NAME=VALUE",
                        help="a system parameter of every recognition run (bvrecog recognize --parameter), "
                             "to see what limits a figure; repeatable")
    parser.add_argument("--noise-sample", type=int, default=0, metavar="SECONDS",
                        help="before each noise set, the operator's noise sample as at a new place: SECONDS "
                             "(3..60) of the set's noise as the background, then three of the speaker's "
                             "training clips spoken in it (bvrecog recognize --noise-sample)")
    parser.add_argument("--agc", action="store_true",
                        help="the gain control may change the input gain in every recognition run "
                             "(bvrecog recognize --agc)")
    parser.add_argument("--no-site-tuning", action="store_true",
                        help="the engine's default parameters instead of the site's for loud places")
    args = parser.parse_args()
    if not args.no_site_tuning:
        args.parameter = SITE_PARAMETERS + args.parameter
    if not os.access(args.bvrecog, os.X_OK):
        sys.exit("run: no bvrecog at %s (build it: cmake --build build --target bvrecog)" % args.bvrecog)

    speech = os.path.join(args.work, "speech")
    operators = os.path.join(args.work, "operators")
    for folder in (speech, operators):
        shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(operators)
    argv = [sys.executable, os.path.join(HERE, "make_speech.py"), speech, "--speakers", str(args.speakers)]
    run(argv + (["--quick"] if args.quick else []), "make_speech.py")
    manifest = read_manifest(speech)
    noise = read_noise(speech)

    speakers = sorted({m["speaker"] for m in manifest}, key=[m["speaker"] for m in manifest].index)

    def enrol_and_recognize(speaker):
        """{file: result}, CPU seconds and audio seconds of the speaker's unseen clips."""
        rows = [m for m in manifest if m["speaker"] == speaker]
        operator = os.path.join(operators, speaker)
        os.makedirs(operator)
        words = {}
        for m in rows:
            if m["set"] == "train":
                words.setdefault(m["word"], []).append(os.path.join(speech, m["file"]))
        run([args.bvrecog, "train", "--operator", operator, "--model-time", MODEL_TIME] +
            ["%s=%s" % (w, ",".join(files)) for w, files in words.items()], "bvrecog train (%s)" % speaker)
        unseen = [m for m in rows if m["set"] in ("test", "oov")]
        # The noise sample's speech: the first training clip of three words.
        sample_speech = [files[0] for files in list(words.values())[:3]]
        results, cpu, audio = {}, 0.0, 0.0
        # One run per noise set, in the manifest's order: clean (with the out-of-vocabulary clips)
        # first.
        levels = sorted({m["noise"] for m in unseen}, key=[m["noise"] for m in unseen].index)
        for level in levels:
            clips = [m for m in unseen if m["noise"] == level]
            paths = [os.path.join(speech, m["file"]) for m in clips]
            bed = sample = None
            if level != "clean":
                bed = (noise[(speaker, level)], speakers.index(speaker) * 100 + int(level) + 1)
                if args.noise_sample:
                    sample = (args.noise_sample, sample_speech)
            found = recognize(args.bvrecog, operator, paths, bed=bed, parameters=args.parameter, sample=sample,
                              agc=args.agc)
            for m, path in zip(clips, paths):
                results[m["file"]] = found[path][0]
                cpu += float(found[path][2])
                audio += seconds(path)
        right = sum(1 for m in unseen if m["set"] == "test" and results[m["file"]] == m["word"])
        summary = "run: %s: %d words trained, %d of %d unseen word clips right" % (
            speaker, len(words), right, sum(1 for m in unseen if m["set"] == "test"))
        return results, cpu, audio, summary

    # The speakers side by side (each run's CPU is its own process's); the latency alone after.
    ours = {}
    cpu = audio = 0.0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for results, c, a, summary in pool.map(enrol_and_recognize, speakers):
            ours.update(results)
            cpu += c
            audio += a
            print(summary)
    latency = []
    if args.realtime_clips > 0:
        operator = os.path.join(operators, speakers[0])
        clean = [os.path.join(speech, m["file"]) for m in manifest
                 if m["speaker"] == speakers[0] and m["set"] == "test" and m["noise"] == "clean"]
        found = recognize(args.bvrecog, operator, clean[:args.realtime_clips], realtime=True,
                          parameters=args.parameter, agc=args.agc)
        for path, fields in found.items():
            latency.append((os.path.relpath(path, speech), fields[0], float(fields[3])))

    with open(os.path.join(args.work, "ours.tsv"), "w") as out:
        out.write("file\tresult\n")
        for m in manifest:
            if m["file"] in ours:
                out.write("%s\t%s\n" % (m["file"], ours[m["file"]]))
        out.write("#cpu\t%.6f\t%.3f\n" % (cpu, audio))
    with open(os.path.join(args.work, "latency.tsv"), "w") as out:
        out.write("file\tresult\tlatency_s\n")
        for row in latency:
            out.write("%s\t%s\t%.3f\n" % row)
    if latency:
        values = [l for _, _, l in latency]
        print("run: real-time latency after the end of the word: mean %.3f s, max %.3f s over %d clips "
              "(goal 0.8 s)" % (sum(values) / len(values), max(values), len(values)))

    tables = ["ours=" + os.path.join(args.work, "ours.tsv")]
    if not args.no_reference:
        reference = os.path.join(args.work, "pocketsphinx.tsv")
        print(run([sys.executable, os.path.join(HERE, "pocketsphinx_decode.py"), speech, reference],
                  "pocketsphinx_decode.py").strip())
        tables.append("pocketsphinx=" + reference)
    report = subprocess.run([sys.executable, os.path.join(HERE, "report.py"), speech] + tables + ["--goals"])
    return report.returncode


if __name__ == "__main__":
    sys.exit(main())
