#!/usr/bin/env python3
"""Decodes the benchmark's unseen clips with Debian's PocketSphinx, as the reference.

The clips (sets test and oov of the manifest made by make_speech.py) are brought to 16 kHz with
sox and decoded in one pocketsphinx_batch run over a grammar of the vocabulary words. Writes a
results table: file, result (the word, or <reject> for no hypothesis), and a last line "#cpu"
with the CPU seconds of the whole run and the seconds of audio decoded.

usage: pocketsphinx_decode.py SPEECH_DIR RESULTS_TSV
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import wave

MODEL = "/usr/share/pocketsphinx/model/en-us"


def read_manifest(folder):
    with open(os.path.join(folder, "manifest.tsv")) as manifest:
        header = manifest.readline().rstrip("\n").split("\t")
        return [dict(zip(header, line.rstrip("\n").split("\t"))) for line in manifest if line.strip()]


def seconds(path):
    with wave.open(path, "rb") as w:
        return w.getnframes() / float(w.getframerate())


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    speech, results = sys.argv[1], sys.argv[2]
    for tool in ("pocketsphinx_batch", "sox"):
        if shutil.which(tool) is None:
            sys.exit("pocketsphinx_decode: %s is not installed" % tool)
    if not os.path.isdir(os.path.join(MODEL, "en-us")):
        sys.exit("pocketsphinx_decode: no acoustic model in %s (package pocketsphinx-en-us)" % MODEL)
    rows = [r for r in read_manifest(speech) if r["set"] in ("test", "oov")]
    vocabulary = sorted({r["word"] for r in read_manifest(speech) if r["set"] == "train"})

    with tempfile.TemporaryDirectory() as scratch:
        clips = os.path.join(scratch, "clips")
        names = []
        audio = 0.0
        for n, row in enumerate(rows):
            name = "c%05d" % n
            target = os.path.join(clips, name + ".wav")
            os.makedirs(clips, exist_ok=True)
            subprocess.run(["sox", "-R", os.path.join(speech, row["file"]), "-r", "16000", target], check=True)
            audio += seconds(target)
            names.append(name)
        with open(os.path.join(scratch, "ctl"), "w") as ctl:
            ctl.write("\n".join(names) + "\n")
        with open(os.path.join(scratch, "words.jsgf"), "w") as grammar:
            grammar.write("#JSGF V1.0;\ngrammar words;\npublic <word> = %s;\n" % " | ".join(vocabulary))
        hyp = os.path.join(scratch, "out.hyp")
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run(["pocketsphinx_batch", "-adcin", "yes", "-adchdr", "44", "-cepdir", clips, "-cepext", ".wav",
                        "-ctl", os.path.join(scratch, "ctl"), "-hyp", hyp,
                        "-jsgf", os.path.join(scratch, "words.jsgf"), "-hmm", os.path.join(MODEL, "en-us"),
                        "-dict", os.path.join(MODEL, "cmudict-en-us.dict"), "-logfn", os.devnull], check=True)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        found = {}
        with open(hyp) as lines:
            for line in lines:
                # "<words> (<name> <score>)"
                text, _, rest = line.rpartition("(")
                found[rest.split()[0]] = text.strip()

    with open(results, "w") as out:
        out.write("file\tresult\n")
        for name, row in zip(names, rows):
            out.write("%s\t%s\n" % (row["file"], found.get(name) or "<reject>"))
        out.write("#cpu\t%.3f\t%.3f\n" % (cpu, audio))
    print("pocketsphinx_decode: %d clips, %.1f s of audio, %.2f CPU s" % (len(rows), audio, cpu))


if __name__ == "__main__":
    main()
