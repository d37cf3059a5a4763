#!/usr/bin/env python3
"""Builds the synthetic speech of the end-to-end recognition benchmark.

For each speaker (espeak-ng voices and variants, and flite voices as a second family) it writes
four training samples per word at varied speed and pitch, unseen samples of every word at other
speeds and pitches, noisy copies of the unseen samples at 20 dB and 10 dB SNR, and unseen
out-of-vocabulary words. Every clip is 16-bit mono at 11025 Hz with half a second of silence
before the word and a second after.

A noise set is the speaker heard in a constant noisy place: every clip of the set is the word
mixed into Gaussian white noise of one standard deviation, the speaker's mean word RMS over the
unseen clips less the set's SNR, so the set's SNR holds on average (louder words above it, softer
ones below). The recognizer plays the same noise between the clips (bvrecog recognize
--bed-noise SIGMA). The noise is seeded per clip: the same tools give the same bytes on every run.

usage: make_speech.py OUTPUT_DIR [--speakers N] [--quick]
Writes OUTPUT_DIR/manifest.tsv: file, speaker, word, set (train, test or oov), noise (clean, 20, 10),
and OUTPUT_DIR/noise.tsv: speaker, noise (20, 10), sigma (the noise's standard deviation in sample
units), mean_rms (the speaker's mean word RMS).
"""
import argparse
import array
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import wave

RATE = 11025
WORDS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
         "ready", "yes", "no", "repeat", "cancel"]
OOV_WORDS = ["apple", "window", "garden", "purple", "monkey", "table"]
# (family, voice) in order; the first ones are used when fewer speakers are asked for.
SPEAKERS = [("espeak", "en-us"), ("espeak", "en-gb"), ("flite", "slt"), ("espeak", "en-us+f2"),
            ("flite", "awb"), ("espeak", "en-us+m3"), ("flite", "rms"), ("espeak", "en-gb+f3")]
# espeak-ng (speed in words per minute, pitch 0-99); flite (duration stretch, mean f0 in Hz).
ESPEAK_TRAIN = [(150, 45), (165, 55), (180, 50), (195, 40)]
ESPEAK_TEST = [(140, 35), (158, 65), (172, 30), (188, 60), (205, 50)]
FLITE_TRAIN = [(1.10, 0), (1.00, 10), (0.92, -5), (0.85, 5)]
FLITE_TEST = [(1.18, -10), (1.04, 15), (0.96, -15), (0.88, 20), (0.80, 0)]
SNRS = [20, 10]


def run(argv):
    result = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.exit("make_speech: %s failed: %s" % (argv[0], result.stderr.decode(errors="replace").strip()))


def speak(family, voice, word, variant, raw):
    if family == "espeak":
        speed, pitch = variant
        run(["espeak-ng", "-v", voice, "-s", str(speed), "-p", str(pitch), "-a", "60", "-w", raw, word])
    else:
        stretch, f0shift = variant
        argv = ["flite", "-voice", voice, "--setf", "duration_stretch=%.2f" % stretch]
        if f0shift:
            # Mean pitch moved from the voice's own (about 100 Hz for male, 170 Hz for female voices).
            base = 170 if voice == "slt" else 100
            argv += ["--setf", "int_f0_target_mean=%d" % (base + f0shift)]
        run(argv + ["-t", word, "-o", raw])


def to_clip(raw, out):
    run(["sox", "-R", raw, "-r", str(RATE), "-b", "16", "-c", "1", out, "pad", "0.5", "1.0"])


def read_samples(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 1:
            sys.exit("make_speech: %s is not 16-bit mono" % path)
        data = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        data.byteswap()
    return data


def write_samples(path, samples):
    data = array.array("h", samples)
    if sys.byteorder == "big":
        data.byteswap()
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data.tobytes())


def speech_rms(samples):
    """RMS over the samples above 1/30 of the peak: the word, not its padding."""
    peak = max(1, max(abs(s) for s in samples))
    loud = [s for s in samples if abs(s) * 30 >= peak]
    return math.sqrt(sum(s * s for s in loud) / len(loud))


def noise_sigma(mean_rms, snr_db):
    return mean_rms / (10 ** (snr_db / 20.0))


def add_noise(samples, sigma, seed):
    generator = random.Random(seed)
    noisy = []
    for s in samples:
        v = int(round(s + generator.gauss(0.0, sigma)))
        noisy.append(max(-32768, min(32767, v)))
    return noisy


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--speakers", type=int, default=4, help="number of speakers (1-%d)" % len(SPEAKERS))
    parser.add_argument("--quick", action="store_true", help="two unseen variants per word, clean only")
    args = parser.parse_args()
    if not 1 <= args.speakers <= len(SPEAKERS):
        sys.exit("make_speech: --speakers must be 1 to %d" % len(SPEAKERS))
    for tool in ("espeak-ng", "flite", "sox"):
        if shutil.which(tool) is None:
            sys.exit("make_speech: %s is not installed" % tool)

    os.makedirs(args.output, exist_ok=True)
    rows = []
    noise_rows = []
    with tempfile.TemporaryDirectory() as scratch:
        raw = os.path.join(scratch, "raw.wav")
        for index, (family, voice) in enumerate(SPEAKERS[:args.speakers]):
            speaker = "%s-%s" % (family, voice.replace("+", "_"))
            folder = os.path.join(args.output, speaker)
            os.makedirs(folder, exist_ok=True)
            train = ESPEAK_TRAIN if family == "espeak" else FLITE_TRAIN
            test = ESPEAK_TEST if family == "espeak" else FLITE_TEST
            if args.quick:
                test = test[:2]
            jobs = [("train", w, v, n) for w in WORDS for n, v in enumerate(train)]
            jobs += [("test", w, v, n) for w in WORDS for n, v in enumerate(test)]
            jobs += [("oov", w, v, n) for w in OOV_WORDS for n, v in enumerate(test[:2])]
            unseen = []
            for kind, word, variant, n in jobs:
                name = "%s-%s-%d.wav" % (kind, word, n)
                path = os.path.join(folder, name)
                speak(family, voice, word, variant, raw)
                to_clip(raw, path)
                rows.append((os.path.join(speaker, name), speaker, word, kind, "clean"))
                if kind == "test":
                    unseen.append((word, n, read_samples(path)))
            if unseen and not args.quick:
                mean_rms = sum(speech_rms(samples) for _, _, samples in unseen) / len(unseen)
                for snr in SNRS:
                    sigma = noise_sigma(mean_rms, snr)
                    noise_rows.append((speaker, str(snr), "%.3f" % sigma, "%.3f" % mean_rms))
                    for word, n, samples in unseen:
                        noisy_name = "test-%s-%d-snr%d.wav" % (word, n, snr)
                        seed = hash_seed(speaker, noisy_name)
                        write_samples(os.path.join(folder, noisy_name), add_noise(samples, sigma, seed))
                        rows.append((os.path.join(speaker, noisy_name), speaker, word, "test", str(snr)))
            print("make_speech: %s: %d clips" % (speaker, sum(1 for r in rows if r[1] == speaker)))

    with open(os.path.join(args.output, "manifest.tsv"), "w") as manifest:
        manifest.write("file\tspeaker\tword\tset\tnoise\n")
        for row in rows:
            manifest.write("\t".join(row) + "\n")
    with open(os.path.join(args.output, "noise.tsv"), "w") as noise:
        noise.write("speaker\tnoise\tsigma\tmean_rms\n")
        for row in noise_rows:
            noise.write("\t".join(row) + "\n")
    print("make_speech: %d clips in %s" % (len(rows), args.output))


def hash_seed(*parts):
    """A seed from texts that does not change between runs (Python's own hash is salted)."""
    value = 0
    for text in parts:
        for byte in text.encode():
            value = (value * 131 + byte) % (1 << 61)
    return value


if __name__ == "__main__":
    main()
